// Configuration store: key="value" lines of tolvarn.cfg.
#pragma once

// Reads the file; 1 when read to its end, 0 when it cannot be opened.
int PropertyLoad(const char* path);
// Value of the newest entry whose key contains name; "" when none.
const char* PropertyGet(const char* name);
// The line of the file the entry of PropertyGet(name) was read from (0
// for none, or one set by PropertySet), and in closedQuote 1 when its value
// ended at a quote, 0 when it ran to the end of the line.
int PropertyLine(const char* name, int* closedQuote);
// Adds an entry in front, shadowing older ones with the same key.
void PropertySet(const char* key, const char* value);
