// Configuration files: any file that opens is read to its end, and every
// key of it is then found with the value of the latest line whose key
// contains it. The play-style selection takes whatever the store gives.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "property.h"
#include "search.h"

namespace {

constexpr const char* StyleNames[] = {"attack low", "attack mid", "attack high", "norm", "min max"};

// Key and value of every line as the file lays them out: pieces of at most
// 254 characters read as lines, "#" first makes a comment, runs of '=' and
// '"' separate the tokens, the first two tokens are key and value.
std::vector<std::pair<std::string, std::string>> FileEntries(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::FILE* file = std::fopen(path.c_str(), "r");
    Require(file != nullptr, "the input file opens");
    char line[255];
    while (std::fgets(line, sizeof line, file)) {
        if (line[0] == '#') continue;
        std::string tokens[2];
        int n = 0;
        for (const char* c = line; *c && n < 2;) {
            while (*c == '=' || *c == '"') c++;
            const char* start = c;
            while (*c && *c != '=' && *c != '"') c++;
            if (c > start) tokens[n++] = std::string(start, size_t(c - start));
        }
        if (n == 2) entries.emplace_back(tokens[0], tokens[1]);
    }
    std::fclose(file);
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // entries of earlier inputs stay in the store, behind this input's; a
    // fresh "play style" entry keeps the style lookup from walking them all
    PropertySet("play style", "");
    const std::string path = FuzzWriteFile("input.cfg", data, size);
    Require(PropertyLoad(path.c_str()) == 1, "a configuration file that opens is read");
    const auto entries = FileEntries(path);
    for (const auto& [key, value] : entries) {
        // the latest line whose key holds this key answers it
        const std::string* expected = nullptr;
        for (const auto& [otherKey, otherValue] : entries)
            if (otherKey.find(key) != std::string::npos) expected = &otherValue;
        Require(*expected == PropertyGet(key.c_str()), "PropertyGet gives the value of the latest matching key");
    }

    // a known style name selects that style; any other text keeps the style
    Search& search = SessionSearch();
    const int styleBefore = search.playStyle;
    const char* style = PropertyGet("play style");
    search.limits.playStyle = PlayStyleFromText(style);
    SelectPlayStyle(search);
    int named = -1;
    for (int i = 0; i < 5; i++)
        if (std::strcmp(style, StyleNames[i]) == 0) named = i;
    Require(search.playStyle == (named >= 0 ? named : styleBefore), "the play style is the one named, or the one in force");
    return 0;
}
