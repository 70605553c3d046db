// Drives the engine through node-uci, a UCI client for node.js written
// elsewhere: go depth 5 at MultiPV 1 and at MultiPV 3, each from a fresh
// engine (the seed comes from the environment), and checks the lines it
// parsed. Usage: node node_uci_client.js ENGINE. Exit 0 when every check
// holds, 1 otherwise; one line per check.
"use strict";
const { Engine } = require("node-uci");

const OPENING = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
const DEPTH = 5;
let failures = 0;

function check(name, ok, detail) {
    console.log((ok ? "ok   " : "FAIL ") + name + ": " + detail);
    if (!ok) failures++;
}

async function search(path, lines) {
    const engine = new Engine(path);
    await engine.init();
    await engine.setoption("MultiPV", String(lines));
    await engine.isready();
    await engine.position(OPENING);
    const result = await engine.go({ depth: DEPTH });
    await engine.quit();
    return result;
}

// The last line of each index at each depth: byDepth[depth][multipv].
function byDepth(result) {
    const depths = {};
    for (const info of result.info) {
        if (info.depth === undefined || info.pv === undefined) continue;
        const index = info.multipv === undefined ? 1 : info.multipv;
        (depths[info.depth] = depths[info.depth] || {})[index] = info;
    }
    return depths;
}

const text = (info) => `${info.score.unit} ${info.score.value} ${info.pv}`;

(async () => {
    const path = process.argv[2];
    const single = byDepth(await search(path, 1));
    const threeResult = await search(path, 3);
    const three = byDepth(threeResult);
    check("depths", Object.keys(three).join() === Object.keys(single).join() && Object.keys(three).length > 0,
          `single ${Object.keys(single)} three ${Object.keys(three)}`);
    for (const depth of Object.keys(three)) {
        const lines = three[depth];
        const moves = Object.keys(lines).map((k) => lines[k].pv.split(" ")[0]);
        const one = single[depth] && single[depth][1];
        check(`depth ${depth}`,
              Object.keys(lines).join() === "1,2,3" && new Set(moves).size === 3 && one !== undefined &&
                  moves[0] === one.pv.split(" ")[0] && lines[1].score.unit === one.score.unit &&
                  lines[1].score.value === one.score.value,
              `three [${Object.keys(lines).map((k) => text(lines[k])).join(" | ")}] single ${one ? text(one) : "none"}`);
    }
    const deepest = Math.max(...Object.keys(three).map(Number));
    const best = three[deepest] && three[deepest][1] ? three[deepest][1].pv.split(" ")[0] : "none";
    check("bestmove", threeResult.bestmove === best, `bestmove ${threeResult.bestmove} line 1 ${best}`);
})().catch((error) => {
    check("session", false, String(error));
}).finally(() => process.exit(failures ? 1 : 0));
