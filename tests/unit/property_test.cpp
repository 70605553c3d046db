// The configuration store: line rules, shadowing and substring lookup.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "property.h"

namespace {

// Writes the given text to a file in the test temp directory and returns its path, which the tests
// pass to PropertyLoad before querying with PropertyGet. Mode "w" truncates, so leftovers from an
// earlier run under the same name cannot leak in.
std::string WriteConfig(const char* name, const char* text) {
    const std::string path = testing::TempDir() + name;
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
    return path;
}

TEST(Property, FileRules) {
    const std::string path = WriteConfig("props.cfg",
                                         "# comment=\"no\"\n"
                                         "pt later=\"first\"\n"
                                         "pt later=\"second\"\n"
                                         "pt spaced =\"yes\"\n"
                                         "pt bare=unquoted\n"
                                         " #pt hashed=\"entry\"\n"
                                         "pt onlykey\n"
                                         "\n"
                                         "pt default pt size=\"44\"\n"
                                         "pt gap= \"blank\"\n");
    ASSERT_EQ(PropertyLoad(path.c_str()), 1);
    EXPECT_STREQ(PropertyGet("pt later"), "second");
    EXPECT_STREQ(PropertyGet("pt spaced"), "yes");
    EXPECT_STREQ(PropertyGet("pt bare"), "unquoted\n");    // the newline stays
    EXPECT_STREQ(PropertyGet("#pt hashed"), "entry");      // only the first character comments
    EXPECT_STREQ(PropertyGet("pt onlykey"), "");
    EXPECT_STREQ(PropertyGet("pt size"), "44");             // found by substring
    EXPECT_STREQ(PropertyGet("pt gap"), " ");               // blanks before the quote are the value
    EXPECT_STREQ(PropertyGet("comment"), "");
    EXPECT_STREQ(PropertyGet("no such key at all"), "");
    // where each entry was read, and whether its value ended at a quote
    int closed = 0;
    EXPECT_EQ(PropertyLine("pt later", &closed), 3);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(PropertyLine("pt bare", &closed), 5);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(PropertyLine("no such key at all", &closed), 0);
    PropertySet("pt later", "set");
    EXPECT_EQ(PropertyLine("pt later", &closed), 0);
    EXPECT_EQ(closed, 1);
}

TEST(Property, LongLinesAreReadInPieces) {
    const std::string longKey(300, 'k');
    const std::string path = WriteConfig("long.cfg", (longKey + "=\"tail\"\n").c_str());
    ASSERT_EQ(PropertyLoad(path.c_str()), 1);
    // the piece after the first 254 characters is a line of its own, read
    // as part of the line it belongs to
    EXPECT_STREQ(PropertyGet(std::string(46, 'k').c_str()), "tail");
    int closed = 0;
    EXPECT_EQ(PropertyLine(std::string(46, 'k').c_str(), &closed), 1);
}

TEST(Property, SetShadowsAndMissingFile) {
    PropertySet("pt shadow", "old");
    PropertySet("pt shadow", "new");
    EXPECT_STREQ(PropertyGet("pt shadow"), "new");
    EXPECT_EQ(PropertyLoad((testing::TempDir() + "no-such-dir/none.cfg").c_str()), 0);
    // An empty file still loads with 1, so that result does not promise any entries.
    EXPECT_EQ(PropertyLoad(WriteConfig("empty.cfg", "").c_str()), 1);
}

}  // namespace
