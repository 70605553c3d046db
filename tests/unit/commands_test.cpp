// The command layer: the fuzz dictionary of the command stream holds every
// word of the console and xboard table, so that a new command is fuzzed
// too; the input rule both fronts keep during a search.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "cecp.h"
#include "tokens.h"

namespace {

// The entries of a libFuzzer dictionary: one quoted string a line, "#"
// lines and blank lines aside; only the escapes the file uses are read.
std::set<std::string> DictionaryEntries(const std::string& path) {
    std::set<std::string> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.front() != '"' || line.back() != '"') continue;
        entries.insert(line.substr(1, line.size() - 2));
    }
    return entries;
}

TEST(CommandTable, FuzzDictionaryHoldsEveryWord) {
    const auto entries = DictionaryEntries(std::string(TV_SOURCE_DIR) + "/tests/fuzz/command.dict");
    ASSERT_FALSE(entries.empty());
    for (const std::string& word : CommandWords()) {
        bool found = entries.count(word) > 0;
        for (const std::string& entry : entries) found = found || entry.rfind(word + " ", 0) == 0;
        EXPECT_TRUE(found) << "\"" << word << "\" is missing from tests/fuzz/command.dict";
    }
}

struct SearchInputCase {
    const char* line;
    int longest;
    const char* stopWord;
    int verdict;
};

TEST(SearchInput, SharedRule) {
    const SearchInputCase cases[] = {
        {"?", 1022, "?", LineTake},
        {" \t?\r", 1022, "?", LineTake},
        {"?x", 1022, "?", LineUnjudged},
        {"stop", 1022, "?", LineUnjudged},
        {"stop", 8192, "stop", LineTake},
        {"stop now", 8192, "stop", LineTake},
        {"stopped", 8192, "stop", LineUnjudged},
        {"quit", 1022, "?", LineStop},
        {"quit", 8192, "stop", LineStop},
        {"quitting", 1022, "?", LineUnjudged},
        {"ping 3", 1022, "?", LineUnjudged},
        // a line too long for the front waits its turn, whatever it starts with
        {"quit ...", 4, "?", LinePass},
        {"stop ...", 4, "stop", LinePass},
    };
    for (const SearchInputCase& c : cases) {
        const int length = int(std::string(c.line).size());
        EXPECT_EQ(JudgeSearchInput(c.line, length, c.longest, c.stopWord, LinePass), c.verdict) << c.line;
    }
}

}  // namespace
