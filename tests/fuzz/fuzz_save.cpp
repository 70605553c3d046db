// Save-game files through "load": a refused file leaves the record and the
// save-game name as they were; an accepted one is the record the file holds
// (the entries above the redo moves aside), sound, saves back to the same bytes,
// and its game can be taken back to the start and replayed to the end.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "cecp.h"
#include "game.h"
#include "play.h"
#include "savegame.h"
#include "utils.h"

namespace {

Position before, loaded;
GameRecord gameBefore, loadedGame;
char nameBefore[sizeof SaveGameName];

// A game with moves played and moves kept for redo, in force mode so that
// no command below makes the engine move.
void SetBaseRecord() {
    ply = 0;
    SetInitialPosition();
    for (const char* line : {"force", "d2d4", "g8f6", "c2c4", "e7e6", "undo"}) RunCommand(line);
    std::snprintf(SaveGameName, sizeof SaveGameName, "%s", FuzzPath("base.dat").c_str());
}

// Saves the game and requires the file to hold the loaded image.
void RequireSavesAsLoaded(const char* name) {
    const std::string path = FuzzPath(name);
    RunCommand(("save " + path).c_str());
    Require(std::strcmp(SaveGameName, path.c_str()) == 0, "a loaded game can be saved");
    Require(FuzzReadFile(path) == SavedGameImage(loaded, loadedGame), "a loaded game saves back to the same bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetBaseRecord();
    const std::string path = FuzzWriteFile("input.dat", data, size);
    before = pos;
    gameBefore = gameRecord;
    std::memcpy(nameBefore, SaveGameName, sizeof nameBefore);
    RunCommand(("load " + path).c_str());
    if (std::strcmp(SaveGameName, path.c_str()) != 0) {
        Require(std::memcmp(&pos, &before, sizeof pos) == 0, "a refused load leaves the record byte for byte");
        Require(std::memcmp(&gameRecord, &gameBefore, sizeof gameBefore) == 0, "a refused load leaves the game record");
        Require(std::memcmp(SaveGameName, nameBefore, sizeof nameBefore) == 0, "a refused load keeps the name");
        return 0;
    }

    // accepted: the file's first 17176 bytes, nothing kept above the redo moves
    loaded = pos;
    loadedGame = gameRecord;
    static Position image;
    static GameRecord imageGame;
    Require(SavedGameToGame(data, size, image, imageGame), "only a whole record is accepted");
    Require(std::string(reinterpret_cast<const char*>(data), SavedGameBytes) == SavedGameImage(image, imageGame),
            "an accepted file holds nothing beside its record's fields");
    // a redo list ends at its first 0 entry (a load may cut it there)
    for (int i = image.gameTop; i < imageGame.length; i++)
        if (imageGame.redo[i] == 0) imageGame.length = i;
    for (int i = imageGame.length; i < GameSlots; i++) imageGame.redo[i] = 0;
    Require(std::memcmp(&image, &loaded, sizeof image) == 0, "an accepted load is the file's board");
    Require(imageGame.length == loadedGame.length &&
                std::memcmp(imageGame.redo, loadedGame.redo, sizeof imageGame.redo) == 0 &&
                std::memcmp(imageGame.scores, loadedGame.scores, sizeof imageGame.scores) == 0 &&
                loadedGame.setAside.plies == 0,
            "an accepted load is the file's game record, nothing set aside");
    RequireSoundRecord();
    RequireSavesAsLoaded("saved.dat");
    RequireLegalMovesRoundTrip();

    // back to the set-up position, on to the last redo move, back to gameTop
    const int top = pos.gameTop, length = gameRecord.length;
    for (int i = 0; i < top; i++) RunCommand("undo");
    Require(pos.gameTop == 0 && pos.hashKey == pos.startKey, "undo goes back to the set-up position");
    RequireSoundRecord();
    for (int i = 0; i < length; i++) RunCommand("redo");
    Require(pos.gameTop == length, "redo replays every kept move");
    RequireSoundRecord();
    for (int i = top; i < length; i++) RunCommand("undo");
    Require(pos.gameTop == top, "undo comes back to the loaded move");
    RequireSavesAsLoaded("replayed.dat");
    return 0;
}
