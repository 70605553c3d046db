// tvtool book: replays an opening book file line by line, as the engine's
// loader reads it, and reports every line that would fail at start-up by its
// line number in the file, with the lines outside the usual length, repeated
// lines and the number of distinct book positions (position texts) it holds.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "genmov.h"
#include "learn.h"
#include "tvtool.h"
#include "utils.h"

namespace {

constexpr int MinPlies = 8;             // a shorter line is reported
constexpr int MaxPlies = 20;            // so is a longer one
constexpr int MaxLineBytes = 65533;     // the loader reads no more at once
constexpr const char* Separators = " !?#,;\r\n";

// Reads one text line without its newline; false at the end of the file.
bool ReadLine(FILE* file, std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') line.push_back(char(c));
    return c != EOF || !line.empty();
}

// A comment or empty line, which the loader skips without counting it.
bool IsSkipped(const std::string& line) {
    const size_t first = line.find_first_not_of(' ');
    return first == std::string::npos || line[first] == '#';
}

int RunBook(int argc, char** argv) {
    if (argc != 1) {
        std::fprintf(stderr, "book: need one book file\n");
        return 2;
    }
    FILE* file = std::fopen(argv[0], "r");
    if (!file) {
        std::fprintf(stderr, "book: cannot open %s\n", argv[0]);
        return 2;
    }
    ToolInit();

    std::set<std::string> positions;    // position texts, as the learning tree tells them apart
    std::set<std::vector<Move>> lines;
    int fileLine = 0, openingLine = 0, failed = 0, plies = 0;
    int shortest = MaxPlies + 1, longest = 0;
    std::string line;
    while (ReadLine(file, line)) {
        fileLine++;
        if (IsSkipped(line)) continue;
        openingLine++;
        if (line.size() > size_t(MaxLineBytes))
            std::printf("file line %d: longer than %d characters, read as two lines\n", fileLine,
                        MaxLineBytes);

        // play the line from the initial position, as the loader does
        SetInitialPosition();
        std::vector<Move> played;
        size_t start = line.find_first_not_of(Separators);
        while (start != std::string::npos) {
            const size_t end = line.find_first_of(Separators, start);
            const std::string token = line.substr(start, end == std::string::npos ? end : end - start);
            start = line.find_first_not_of(Separators, end);
            Move move = 0;
            if (!ParseMove(token.c_str(), &move) || !InsertMoveInGame(move, 0)) {
                std::printf("file line %d: #error: line %d, lexem %s\n", fileLine, openingLine,
                            token.c_str());
                failed++;
                break;
            }
            played.push_back(move);
            char positionText[256];
            positions.insert(PositionText(positionText));
        }

        const int n = int(played.size());
        plies += n;
        shortest = std::min(shortest, n);
        longest = std::max(longest, n);
        if (n < MinPlies || n > MaxPlies)
            std::printf("file line %d: %d plies, outside %d..%d\n", fileLine, n, MinPlies, MaxPlies);
        if (!lines.insert(played).second) std::printf("file line %d: repeats an earlier line\n", fileLine);
    }
    std::fclose(file);
    SetInitialPosition();

    std::printf("opening lines %d, failed %d, moves %d, plies per line %d..%d, distinct positions %zu\n",
                openingLine, failed, plies, openingLine ? shortest : 0, longest, positions.size());
    return failed ? 1 : 0;
}

const bool registered = RegisterToolCommand("book", "<book file>", RunBook);

}  // namespace
