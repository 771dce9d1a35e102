// Whole-file reading and writing for the binding files the launcher shares with the runtime
// (keybinds.ini, input.ini, config.ini), plus the small text helpers their parsers share. A file
// that exists but cannot be read, or that the user made read-only, is never rewritten: the
// caller gets an error text to show instead.
#pragma once
#include <string>
#include <string_view>
#include <vector>

enum class BindFileRead { Missing, Ok, Unreadable };

// Reads `path` whole into `*out`; on Unreadable `*error` says why.
BindFileRead bind_file_read(const std::string& path, std::string* out, std::string* error);
// Replaces `path` with `contents` through a temporary file, fsync and rename. Refuses a target
// without any write permission bit (a rename would otherwise replace it behind the user's back).
bool bind_file_write(const std::string& path, std::string_view contents, std::string* error);

// Lines split at line feeds, a carriage return before one dropped; the text after the last line
// feed is a line only when non-empty.
std::vector<std::string> bind_split_lines(std::string_view text);
std::string bind_trim(std::string_view s);
std::string bind_lower(std::string_view s);
bool bind_ieq(std::string_view a, std::string_view b);
// Copies at most size-1 bytes and terminates; nothing for a null or zero-size buffer.
void bind_copy(char* dst, size_t size, std::string_view src);
