// The debug server's request readers and the escaping of outside texts for its replies. A
// request is one line of loose JSON; arguments are found by their quoted key, with no further
// parsing, so every command reads the same way. Pure functions, any thread.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The integer after "key": (a quoted number is read too; 0x hexadecimal, leading 0 octal, else
// decimal; saturates at the 32-bit limits); `def` when the key is absent or holds no number.
int json_get_int(const char* line, const char* key, int def);
// The text after "key": into out (size - 1 characters at most); null when the key is absent.
// A quoted value is copied to its closing quote, backslashes as they are; a bare token to the
// first ",", "}", space or line end, and a bare decimal number becomes "0x<hex>" of its value, so
// bare numbers always read as decimal where hexadecimal text is expected.
char* json_get_str(const char* line, const char* key, char* out, size_t size);
// 1 when `line` is exactly one well-formed JSON value (blanks around it allowed), nested at most
// 32 deep; a line cut short or with text after its value gives 0.
int json_is_whole(const char* line);
// `text` as the inside of a JSON string: quote and backslash escaped, control bytes as \u00XX;
// stops before a unit that would not fit with the NUL (escapes are never cut). Null text: "".
void json_escape_string(char* out, size_t size, const char* text);

#ifdef __cplusplus
}
#endif
