// Configuration store: key="value" lines of tolvarn.cfg.
#pragma once

// Reads the file; 1 when read to its end, 0 when it cannot be opened.
int PropertyLoad(const char* path);
// Value of the newest entry whose key contains name; "" when none.
const char* PropertyGet(const char* name);
// Adds an entry in front, shadowing older ones with the same key.
void PropertySet(const char* key, const char* value);
