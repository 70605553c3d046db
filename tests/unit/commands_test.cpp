// The console and xboard command table: the fuzz dictionary of the command
// stream holds every word of it, so that a new command is fuzzed too.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "cecp.h"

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

}  // namespace
