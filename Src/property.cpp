// Configuration store: a list of key/value entries, newest first.
#include "property.h"

#include <cstdio>
#include <cstring>

#include "fileio.h"

namespace {

constexpr int LineLimit = 255;   // one read takes at most 254 characters

struct PropertyEntry {
    char* key;
    char* value;
    PropertyEntry* next;
    int line = 0;          // line of the file it was read from; 0 when set by the program
    int closed = 1;        // 0: its value ran to the end of the line, no closing quote
};

PropertyEntry* propertyTable = nullptr;   // every entry read or set, newest first

// The copy is never freed in this file: entries stay in the list for good, so a pointer returned
// by PropertyGet stays valid after later sets.
char* CopyText(const char* text, size_t length) {
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

bool IsSeparator(char c) { return c == '=' || c == '"'; }

// The next token of a line; runs of '=' and '"' separate.
const char* NextToken(const char* c, size_t* length) {
    while (*c && IsSeparator(*c)) c++;
    if (!*c) return nullptr;
    const char* start = c;
    while (*c && !IsSeparator(*c)) c++;
    *length = size_t(c - start);
    return start;
}

}  // namespace

int PropertyLoad(const char* path) {
    std::FILE* f = OpenRegularFile(path);
    if (!f) return 0;
    char line[LineLimit];
    int number = 0, lineEnded = 1;
    while (std::fgets(line, sizeof line, f)) {
        // a piece of a longer line counts with the line it belongs to
        number += lineEnded;
        lineEnded = std::strchr(line, '\n') != nullptr;
        if (line[0] == '#') continue;
        size_t keyLength = 0, valueLength = 0;
        const char* key = NextToken(line, &keyLength);
        if (!key) continue;
        const char* value = NextToken(key + keyLength, &valueLength);
        if (!value) continue;
        propertyTable = new PropertyEntry{CopyText(key, keyLength), CopyText(value, valueLength), propertyTable,
                                          number, value[valueLength] == '"'};
    }
    std::fclose(f);
    return 1;
}

const char* PropertyGet(const char* name) {
    for (const PropertyEntry* e = propertyTable; e; e = e->next)
        if (std::strstr(e->key, name)) return e->value;
    return "";
}

int PropertyLine(const char* name, int* closedQuote) {
    for (const PropertyEntry* e = propertyTable; e; e = e->next)
        if (std::strstr(e->key, name)) {
            *closedQuote = e->closed;
            return e->line;
        }
    *closedQuote = 1;
    return 0;
}

void PropertySet(const char* key, const char* value) {
    // Both texts are copied, so the caller may reuse its buffers.
    propertyTable = new PropertyEntry{CopyText(key, std::strlen(key)), CopyText(value, std::strlen(value)),
                                      propertyTable};
}
