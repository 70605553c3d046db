#!/usr/bin/env node
// A match runner for benchmarks by hand (never a timed test): two engines,
// each over UCI or xboard, play games side by side under a clock that this
// script keeps, with chess.js as the rules referee. It prints every game,
// the score of the first engine with its error bar, the games lost on time
// or by an illegal move, and the lowest clock each engine reached.
//
//   cd tools/match && npm install      (once: chess.js)
//   node tools/match/match.mjs --a 'build/tolvarn' --a-proto xboard \
//       --b '/usr/games/hoichess' --b-proto xboard --games 40 --jobs 7 --tc 10+0.1
//
// Options:
//   --a CMD, --b CMD            the engines (a command line split at blanks)
//   --a-proto, --b-proto        uci or xboard (default xboard)
//   --a-ponder, --b-ponder      think on the opponent's time (xboard: "hard";
//                               UCI: the Ponder option, "go ponder", "ponderhit")
//   --a-option, --b-option      "Name=value", a UCI option (repeatable)
//   --tc BASE+INC               seconds, sudden death with increment
//   --moves N                   N moves in BASE, repeating (with --tc BASE+0)
//   --resend-level              xboard: send "level" with the moves left before
//                               every move, as python-chess does
//   --games N, --jobs K         games in all, games at a time
//   --max-plies N               a game this long is drawn (default 400)
// Each engine starts in a fresh directory of its own, with the files that
// lie beside its command (tolvarn.cfg, tolvarn.bk) copied there.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { Chess } from "chess.js";

function parseArgs(argv) {
    const o = { a: null, b: null, aProto: "xboard", bProto: "xboard", aPonder: false, bPonder: false,
                aOptions: [], bOptions: [], tc: "10+0.1", moves: 0, resendLevel: false, games: 2, jobs: 1,
                maxPlies: 400 };
    for (let i = 2; i < argv.length; i++) {
        const k = argv[i], v = () => argv[++i];
        switch (k) {
        case "--a": o.a = v(); break;
        case "--b": o.b = v(); break;
        case "--a-proto": o.aProto = v(); break;
        case "--b-proto": o.bProto = v(); break;
        case "--a-ponder": o.aPonder = true; break;
        case "--b-ponder": o.bPonder = true; break;
        case "--a-option": o.aOptions.push(v()); break;
        case "--b-option": o.bOptions.push(v()); break;
        case "--tc": o.tc = v(); break;
        case "--moves": o.moves = Number(v()); break;
        case "--resend-level": o.resendLevel = true; break;
        case "--games": o.games = Number(v()); break;
        case "--jobs": o.jobs = Number(v()); break;
        case "--max-plies": o.maxPlies = Number(v()); break;
        default: throw new Error("unknown option " + k);
        }
    }
    if (!o.a || !o.b) throw new Error("need --a and --b");
    const [base, inc] = o.tc.split("+");
    o.baseMs = Math.round(Number(base) * 1000);
    o.incMs = Math.round(Number(inc || 0) * 1000);
    return o;
}

const now = () => Number(process.hrtime.bigint() / 1000000n);

// A running engine: its lines, and a wait for the first line that matches.
class Process {
    constructor(command, name) {
        const words = command.split(/\s+/).filter(Boolean);
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tvmatch."));
        const home = path.dirname(path.resolve(words[0]));
        for (const f of ["tolvarn.cfg", "tolvarn.bk"]) {
            if (fs.existsSync(path.join(home, f))) fs.copyFileSync(path.join(home, f), path.join(dir, f));
        }
        let program = words[0];
        if (fs.existsSync(path.join(dir, "tolvarn.cfg"))) {
            // started from its own directory, so that it finds its files there
            fs.symlinkSync(path.resolve(words[0]), path.join(dir, path.basename(words[0])));
            program = path.join(dir, path.basename(words[0]));
        }
        this.dir = dir;
        this.name = name;
        this.child = spawn(program, words.slice(1), { cwd: dir, stdio: ["pipe", "pipe", "ignore"] });
        this.queue = [];
        this.waiters = [];
        this.ended = false;
        this.child.stdin.on("error", () => {});
        readline.createInterface({ input: this.child.stdout }).on("line", (line) => this.take(line));
        this.child.on("exit", () => {
            this.ended = true;
            for (const w of this.waiters) w.resolve(null);
            this.waiters = [];
        });
    }
    take(line) {
        const i = this.waiters.findIndex((w) => w.test(line));
        if (i >= 0) {
            const [w] = this.waiters.splice(i, 1);
            clearTimeout(w.timer);
            w.resolve(line);
        }
    }
    send(text) {
        if (!this.ended) this.child.stdin.write(text + "\n");
    }
    // the first line from now on that passes test, or null after ms
    wait(test, ms) {
        return new Promise((resolve) => {
            if (this.ended) return resolve(null);
            const w = { test, resolve };
            w.timer = setTimeout(() => {
                this.waiters = this.waiters.filter((x) => x !== w);
                resolve(null);
            }, ms);
            this.waiters.push(w);
        });
    }
    async quit() {
        this.send("quit");
        await new Promise((r) => { if (this.ended) r(); else { this.child.on("exit", r); setTimeout(r, 3000); } });
        if (!this.ended) this.child.kill("SIGKILL");
        fs.rmSync(this.dir, { recursive: true, force: true });
    }
}

const moveText = (m) => m.from + m.to + (m.promotion || "");

// xboard: the engine keeps the game itself; it is told the opponent's moves
class XboardEngine {
    constructor(command, name, options) {
        this.p = new Process(command, name);
        this.o = options;
        this.name = name;
    }
    async init() {
        this.p.send("xboard");
        this.p.send("protover 2");
        await this.p.wait((l) => /feature.*done=1/.test(l), 2000);
    }
    async newGame(colour, o) {
        this.colour = colour;
        this.started = false;
        this.p.send("new");
        this.p.send(o.ponder ? "hard" : "easy");
        this.p.send(this.level(0));
        this.p.send("post");
    }
    level(played) {
        const o = this.o;
        const secs = Math.round(o.baseMs / 1000);
        const base = `${Math.floor(secs / 60)}:${String(secs % 60).padStart(2, "0")}`;
        if (!o.moves) return `level 0 ${base} ${o.incMs / 1000}`;
        const left = o.resendLevel ? o.moves - (played % o.moves) : o.moves;
        return `level ${left} ${base} ${o.incMs / 1000}`;
    }
    // the engine's move: after the opponent's last move (or "go" to start)
    async move(chess, lastMove, ownClock, otherClock, ownMoves, limitMs) {
        if (this.o.resendLevel) this.p.send(this.level(ownMoves));
        this.p.send(`time ${Math.max(0, Math.round(ownClock / 10))}`);
        this.p.send(`otim ${Math.max(0, Math.round(otherClock / 10))}`);
        const start = now();
        const reply = this.p.wait((l) => /^move /.test(l) || /^resign/.test(l) || /^Illegal move/.test(l), limitMs);
        if (!this.started && !lastMove) this.p.send("go");
        else this.p.send(moveText(lastMove));
        this.started = true;
        const line = await reply;
        return { line, ms: now() - start, move: line && line.startsWith("move ") ? line.slice(5).trim() : null };
    }
    opponentMoved() {}
    async endGame(result) {
        this.p.send(`result ${result}`);
        this.p.send("force");
    }
}

// UCI: the engine is given the whole game each time
class UciEngine {
    constructor(command, name, options, uciOptions) {
        this.p = new Process(command, name);
        this.o = options;
        this.name = name;
        this.uciOptions = uciOptions;
    }
    async init() {
        this.p.send("uci");
        await this.p.wait((l) => l === "uciok", 5000);
        for (const opt of this.uciOptions) {
            const [n, v] = opt.split("=");
            this.p.send(`setoption name ${n} value ${v}`);
        }
    }
    async ready() {
        this.p.send("isready");
        await this.p.wait((l) => l === "readyok", 5000);
    }
    async newGame(colour, o) {
        this.colour = colour;
        this.ponder = o.ponder;
        this.pondering = null;
        if (o.ponder) this.p.send("setoption name Ponder value true");
        this.p.send("ucinewgame");
        await this.ready();
    }
    goFields(chess, ownClock, otherClock, ownMoves) {
        const white = this.colour === "w";
        const [w, b] = white ? [ownClock, otherClock] : [otherClock, ownClock];
        let text = `wtime ${Math.max(1, Math.round(w))} btime ${Math.max(1, Math.round(b))} winc ${this.o.incMs} binc ${this.o.incMs}`;
        if (this.o.moves) text += ` movestogo ${this.o.moves - (ownMoves % this.o.moves)}`;
        return text;
    }
    positionOf(history) {
        return "position startpos" + (history.length ? " moves " + history.join(" ") : "");
    }
    async move(chess, lastMove, ownClock, otherClock, ownMoves, limitMs) {
        const history = chess.history({ verbose: true }).map(moveText);
        const isBest = (l) => /^bestmove /.test(l);
        let start = now();
        let reply;
        if (this.pondering) {
            const hit = lastMove && moveText(lastMove) === this.pondering;
            this.pondering = null;
            if (hit) {
                reply = this.p.wait(isBest, limitMs);
                start = now();
                this.p.send("ponderhit");
            } else {
                const stopped = this.p.wait(isBest, 5000);
                this.p.send("stop");
                await stopped;
            }
        }
        if (!reply) {
            this.p.send(this.positionOf(history));
            reply = this.p.wait(isBest, limitMs);
            start = now();
            this.p.send("go " + this.goFields(chess, ownClock, otherClock, ownMoves));
        }
        const line = await reply;
        const ms = now() - start;
        const words = line ? line.split(/\s+/) : [];
        const move = words[1] && words[1] !== "0000" ? words[1] : null;
        if (move && this.ponder && words[2] === "ponder" && words[3]) {
            // think on the reply the engine expects, on the clocks as they will be
            this.pondering = words[3];
            this.pendingPonder = { history: [...history, move, words[3]], ownMoves };
        }
        return { line, ms, move };
    }
    // called once the engine's move is on the board and the clocks are set
    startPondering(ownClock, otherClock) {
        if (!this.pondering) return;
        const { history, ownMoves } = this.pendingPonder;
        this.p.send(this.positionOf(history));
        this.p.send("go ponder " + this.goFields(null, ownClock, otherClock, ownMoves + 1));
    }
    opponentMoved() {}
    async endGame() {
        if (this.pondering) {
            const stopped = this.p.wait((l) => /^bestmove /.test(l), 3000);
            this.p.send("stop");
            await stopped;
            this.pondering = null;
        }
    }
}

function makeEngine(o, which) {
    const command = o[which], proto = o[which + "Proto"];
    const name = which + ":" + path.basename(command.split(/\s+/)[0]);
    return proto === "uci" ? new UciEngine(command, name, o, o[which + "Options"]) : new XboardEngine(command, name, o);
}

async function playGame(o, number) {
    const aWhite = number % 2 === 1;
    const a = makeEngine(o, "a"), b = makeEngine(o, "b");
    const byColour = aWhite ? { w: a, b: b } : { w: b, b: a };
    const ponder = { a: o.aPonder, b: o.bPonder };
    await Promise.all([a.init(), b.init()]);
    if (a.ready) await a.ready();
    if (b.ready) await b.ready();
    await byColour.w.newGame("w", { ponder: byColour.w === a ? ponder.a : ponder.b });
    await byColour.b.newGame("b", { ponder: byColour.b === a ? ponder.a : ponder.b });
    const chess = new Chess();
    const clock = { w: o.baseMs, b: o.baseMs };
    const lowest = { w: o.baseMs, b: o.baseMs };
    const moves = { w: 0, b: 0 };
    let lastMove = null, result = null, reason = "";
    while (!result) {
        const side = chess.turn(), other = side === "w" ? "b" : "w";
        const e = byColour[side];
        if (chess.isGameOver() || chess.history().length >= o.maxPlies) break;
        const limit = clock[side] + 5000;
        const r = await e.move(chess, lastMove, clock[side], clock[other], moves[side], limit);
        clock[side] -= r.ms;
        lowest[side] = Math.min(lowest[side], clock[side]);
        const loses = side === "w" ? "0-1" : "1-0";
        if (!r.line) { result = loses; reason = `${e.name} gave no move in time`; break; }
        if (r.line.startsWith("resign")) { result = loses; reason = `${e.name} resigns`; break; }
        if (!r.move) { result = loses; reason = `${e.name} answered ${r.line}`; break; }
        let played = null;
        try {
            played = chess.move({ from: r.move.slice(0, 2), to: r.move.slice(2, 4), promotion: r.move[4] });
        } catch { played = null; }
        if (!played) { result = loses; reason = `${e.name} played the illegal move ${r.move}`; break; }
        if (clock[side] < 0) { result = loses; reason = `${e.name} lost on time`; break; }
        clock[side] += o.incMs;
        moves[side]++;
        if (o.moves && moves[side] % o.moves === 0) clock[side] += o.baseMs;
        lastMove = played;
        if (e.startPondering) e.startPondering(clock[side], clock[other]);
    }
    if (!result) {
        if (chess.isCheckmate()) { result = chess.turn() === "w" ? "0-1" : "1-0"; reason = "checkmate"; }
        else { result = "1/2-1/2"; reason = chess.isStalemate() ? "stalemate" : chess.isThreefoldRepetition() ? "repetition"
                : chess.isInsufficientMaterial() ? "insufficient material" : chess.isDraw() ? "fifty moves" : "move limit"; }
    }
    await Promise.all([a.endGame(result), b.endGame(result)]);
    await Promise.all([a.p.quit(), b.p.quit()]);
    const aScore = result === "1/2-1/2" ? 0.5 : (result === "1-0") === aWhite ? 1 : 0;
    const aColour = aWhite ? "w" : "b", bColour = aWhite ? "b" : "w";
    return { number, aWhite, result, reason, aScore, plies: chess.history().length,
             lowestA: lowest[aColour], lowestB: lowest[bColour], timeLoss: /on time|no move in time/.test(reason),
             illegal: /illegal/.test(reason), loser: reason.split(" ")[0] };
}

async function main() {
    const o = parseArgs(process.argv);
    const results = [];
    let next = 1;
    async function worker() {
        while (next <= o.games) {
            const n = next++;
            const g = await playGame(o, n);
            results.push(g);
            console.log(`game ${String(n).padStart(3)}: a ${g.aWhite ? "white" : "black"} ${g.result} {${g.reason}} ` +
                        `${g.plies} plies, lowest clock a ${(g.lowestA / 1000).toFixed(2)} s, b ${(g.lowestB / 1000).toFixed(2)} s`);
        }
    }
    await Promise.all(Array.from({ length: o.jobs }, worker));
    const n = results.length;
    const score = results.reduce((s, g) => s + g.aScore, 0);
    const mean = score / n;
    const variance = results.reduce((s, g) => s + (g.aScore - mean) ** 2, 0) / Math.max(1, n - 1);
    const error = 1.96 * Math.sqrt(variance / n);
    const elo = (p) => (p <= 0 || p >= 1 ? NaN : -400 * Math.log10(1 / p - 1));
    const wins = results.filter((g) => g.aScore === 1).length, losses = results.filter((g) => g.aScore === 0).length;
    console.log(`a scores ${score}/${n} (+${wins} =${n - wins - losses} -${losses}), ${(100 * mean).toFixed(1)} % ` +
                `± ${(100 * error).toFixed(1)} % (95 %), Elo ${elo(mean).toFixed(0)} [${elo(mean - error).toFixed(0)}, ${elo(mean + error).toFixed(0)}]`);
    for (const who of ["a", "b"]) {
        const lost = results.filter((g) => g.timeLoss && g.loser.startsWith(who + ":")).length;
        const illegal = results.filter((g) => g.illegal && g.loser.startsWith(who + ":")).length;
        const low = Math.min(...results.map((g) => (who === "a" ? g.lowestA : g.lowestB)));
        console.log(`${who}: ${lost} time losses, ${illegal} illegal moves, lowest clock ${(low / 1000).toFixed(3)} s`);
    }
}

main().catch((e) => {
    console.error("match: " + e.message);
    process.exit(2);
});
