// Command streams: the input is cut into lines as the command loop reads
// standard input and each line goes to RunCommand. After every line the
// record must be sound; after the whole stream the game must survive a save
// and a load unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "game.h"
#include "learn.h"
#include "cecp.h"
#include "play.h"
#include "savegame.h"
#include "search.h"
#include "tokens.h"
#include "utils.h"

namespace {

// The command loop refuses a line of more than 1022 characters, but
// RunCommand takes any length itself: lines reach it whole up to this.
constexpr size_t LinePiece = 4096;

// A perft deeper than the fuzzed search counts millions of leaves: a depth
// above FuzzPerftDepth is cut to it; every other argument stays as it came.
constexpr long FuzzPerftDepth = 3;
std::string BoundedPerftLine(const std::string& line, size_t commandEnd) {
    if (commandEnd == std::string::npos) return line;
    const char* argument = line.c_str() + commandEnd;
    char* after = nullptr;
    const long depth = std::strtol(argument, &after, 10);
    if (after == argument || depth <= FuzzPerftDepth) return line;
    return line.substr(0, commandEnd) + " " + std::to_string(FuzzPerftDepth) + after;
}

// Also gives "save" and "load" names inside the private directory, so that no
// input can write a file anywhere else: a name keeps its characters, with
// each '/' made a '_'.
std::string PrivateFileLine(const std::string& line) {
    // the separators of the engine's own token reader
    size_t start = line.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return line;
    size_t end = line.find_first_of(" \t\r\n", start);
    const std::string command = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (command == "perft") return BoundedPerftLine(line, end);
    if (command != "save" && command != "load") return line;
    size_t nameStart = end == std::string::npos ? std::string::npos : line.find_first_not_of(" \t\r\n", end);
    if (nameStart == std::string::npos) return line;
    size_t nameEnd = line.find_first_of(" \t\r\n", nameStart);
    std::string name = line.substr(nameStart, nameEnd == std::string::npos ? std::string::npos : nameEnd - nameStart);
    for (char& c : name)
        if (c == '/') c = '_';
    return command + " " + FuzzPath("cmd_" + name);
}

// "bench" searches for seconds in a child process of its own: the
// end-to-end tests run it, the fuzzed stream leaves it out.
bool IsBench(const std::string& line) {
    static char word[TokenSize];
    const char* cursor = line.c_str();
    return NextToken(cursor, word) && std::strcmp(word, "bench") == 0;
}

// The fuzzed search's depth limit as a command.
std::string DepthLimit() { return "sd " + std::to_string(FuzzSearchDepth); }

// Every input starts from the same state: the initial position, playing
// mode, the fuzzed search's budget, an empty learning tree, no kept search line and
// no file saved by an earlier input.
void ResetEngine() {
    std::error_code ignored;
    for (const auto& file : std::filesystem::directory_iterator(FuzzPath("."), ignored))
        if (file.path().filename().string().rfind("cmd_", 0) == 0) std::filesystem::remove(file.path(), ignored);
    ply = 0;
    SetInitialPosition();
    forceMode = 0;
    timePerMove = SearchBudget;
    timeControl = TimeControl{};
    RunCommand("exit");  // out of analysis mode
    RunCommand(DepthLimit().c_str());
    ForgetSearches();
    std::snprintf(SaveGameName, sizeof SaveGameName, "%s", FuzzPath("tolvarn_save_game.dat").c_str());
}

// A save of the game and its load give back the same record.
void RequireSaveLoadRoundTrip() {
    const std::string path = FuzzPath("roundtrip.dat");
    RunCommand(("save " + path).c_str());
    Require(std::strcmp(SaveGameName, path.c_str()) == 0, "the game can be saved");
    static Position saved;
    saved = pos;
    Require(FuzzReadFile(path) == SavedGameImage(pos, gameRecord), "the save file is the record's saved-game image");
    std::snprintf(SaveGameName, sizeof SaveGameName, "%s", "none");
    RunCommand(("load " + path).c_str());
    Require(std::strcmp(SaveGameName, path.c_str()) == 0, "a saved game loads");
    Require(std::memcmp(&pos, &saved, sizeof pos) == 0, "a saved game loads as it was");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetEngine();
    const char* text = reinterpret_cast<const char*>(data);
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && end - at < LinePiece && text[end] != '\n') end++;
        if (end < size && text[end] == '\n' && end - at < LinePiece) end++;
        const std::string line = PrivateFileLine(std::string(text + at, end - at));
        at = end;
        if (IsBench(line)) continue;
        const int quit = RunCommand(line.c_str());
        RequireSoundRecord();
        // "st", "time" and "level" may set any budget; a fuzzed search keeps
        // to its own. A clock told by "time" or "level" is told again, so
        // that the budget of the engine's next move comes from it too.
        if (line.rfind("time", 0) == 0 || line.rfind("level", 0) == 0) RunCommand("time 20");
        if (timePerMove > SearchBudget) timePerMove = SearchBudget;
        // "new" and "sd" may lift the depth limit
        if (line.find("new") != std::string::npos || line.find("sd") != std::string::npos)
            RunCommand(DepthLimit().c_str());
        if (quit) break;
    }
    RequireSaveLoadRoundTrip();
    RequireLegalMovesRoundTrip();
    return 0;
}
