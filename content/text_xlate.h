// Text translation: TOML tables in the game's "translations" folder map Shift-JIS source strings
// to replacement text in a chosen language, and list fixed guest-RAM messages, labels, separators
// and VRAM glyph patches. While the game runs, records that guest code passes to its functions
// are replaced by translated copies on the guest stack, untranslated ones can be captured for
// table authors, fixed messages are overwritten in RAM and glyphs patched after font uploads.
// Start-up loads the tables; the interpreter calls the dispatch hook at every function call, the
// GPU core the upload hook; the debug server reads the JSON. One lock guards every table.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct CPUState;

#ifdef __cplusplus
extern "C" {
#endif

// base: the game's install folder ("translations" inside it); lang: the configured language.
// Both may be null. Loads the tables and, when they replace or capture, attaches the hook.
void text_xlate_init(const char* base, const char* lang);
// Reloads only when the language differs (PSX_LANG, when set, always wins).
void text_xlate_set_language(const char* lang);
void text_xlate_on_dispatch(CPUState* cpu, uint32_t pc);
void text_xlate_vram_upload(int x, int y, int w, int h);
// "reload", "stats", "vpatch", "glyph", "todo" or any other text (all captured records); null
// means "stats". Returns the characters written (the text may be cut at the buffer's end).
int text_xlate_debug_json(const char* cmd, char* buf, int size);

#ifdef __cplusplus
}
#endif

// Hex text to bytes: pairs of digits, high first; a single trailing digit is ignored and any other
// character empties the whole value. Halfwords join byte pairs little-endian (odd counts: empty).
std::vector<uint8_t> hex_to_bytes(const std::string& text);
std::vector<uint16_t> hex_to_halfwords(const std::string& text);
// FNV-1a 64 of the bytes: the key of the replacement table.
uint64_t text_xlate_hash(const uint8_t* bytes, size_t length);
// UTF-8 replacement text as full-width Shift-JIS (see the module for the mapping).
std::string text_xlate_transcode(const std::string& utf8);
// Forgets every table, record and switch (tests): as before the first init.
void text_xlate_reset_for_test(void);
