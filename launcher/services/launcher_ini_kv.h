// Changes one "key = value" line of one section of a hand-edited INI file and keeps every other
// line (comments, blank lines, order, other sections). Each call reads, edits and rewrites the
// whole file. A file that exists but cannot be read, or is read-only, is left untouched.
#pragma once
#include <string>

// True when the file now holds the setting; otherwise `*error` (when given) says why.
bool launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value,
                           std::string* error = nullptr);
