// Host enhancement requests (see the header).
#include "mods/host_enhancements.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "config/runtime_config.h"

namespace {

// Holds what plug-ins have asked for until the host collects it. A request call raises its group's
// flag and overwrites the values that go with it, so the last call for a group wins. Requests are
// stored unchecked; limits on option text are applied by the parsers, which touch none of this
// state. The host takes a copy of the record and installs two callbacks, through which the apply
// functions reach it.
PsxHostEnhRequests s_req;
// Kept outside the record, so psx_host_enh_reset does not clear it; it has its own reset.
uint32_t s_requested_lines;
// Both pointers start null, which the apply functions take as not installed. Neither reset
// function clears them.
struct Appliers {
    void (*live)(void);
    int (*resolution)(int32_t);
} s_appliers;

struct Word {
    const char* text;
    int32_t value;
};

// The match is exact and case-sensitive, so "CRT" gives the fallback just as null does.
int32_t word_value(const char* text, std::initializer_list<Word> words, int32_t otherwise) {
    if (text)
        for (const Word& w : words)
            if (std::strcmp(text, w.text) == 0) return w.value;
    return otherwise;
}

// The whole text as a base-10 integer within int32, or `otherwise`.
int32_t whole_int(const char* text, int32_t otherwise) {
    if (!text || !*text) return otherwise;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // Rejects text without digits, anything after the number and values too large for int32 where
    // long is wider. "50%" and "50 " fall back, while " 50" is 50 because strtol skips leading
    // spaces.
    if (end == text || *end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return otherwise;
    return static_cast<int32_t>(v);
}

// The fallback need not be in the list: for the rewind interval, "abc" parses to 15, matches
// nothing and returns 15 all the same.
int32_t one_of(const char* text, std::initializer_list<int32_t> allowed, int32_t otherwise) {
    const int32_t v = whole_int(text, otherwise);
    for (int32_t a : allowed)
        if (v == a) return v;
    return otherwise;
}

}  // namespace

int32_t psx_host_enh_parse_screen_kind(const char* t) { return word_value(t, {{"crt", 1}, {"composite", 2}, {"aperture", 3}}, -1); }
int32_t psx_host_enh_parse_tristate(const char* t) { return word_value(t, {{"on", 1}, {"off", 0}}, -1); }
int32_t psx_host_enh_parse_smoothing(const char* t) { return word_value(t, {{"smooth", 1}, {"sharp", 0}}, -1); }
int32_t psx_host_enh_parse_texture_filter(const char* t) {
    return word_value(t, {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}}, -1);
}
int32_t psx_host_enh_parse_fmv_filter(const char* t) {
    return word_value(t, {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}}, -1);
}

int32_t psx_host_enh_parse_strength(const char* t) {
    // Unreadable text becomes 50 here and passes the range test, while "0" and "101" are caught by
    // it.
    const int32_t v = whole_int(t, 50);
    return v >= 1 && v <= 100 ? v : 50;
}

int32_t psx_host_enh_parse_rewind_depth(const char* t) { return one_of(t, {50, 100, 150, 200}, 50); }
int32_t psx_host_enh_parse_rewind_interval(const char* t) { return one_of(t, {1, 4, 8, 12}, 15); }

int32_t psx_host_enh_parse_internal_resolution(const char* t) {
    if (!t) return -104;
    if (std::strcmp(t, "default") == 0) return 0;
    // The names come from the shared preset table, so a new row there is accepted here without a
    // change.
    for (const PsxIrPreset& row : k_psx_ir_presets)
        if (std::strcmp(t, row.name) == 0) return row.value;
    return -104;
}

int psx_mod_set_internal_resolution(uint32_t lines) {
    if (lines != 0 && (lines < 120 || lines > 8192)) return 0;
    s_requested_lines = lines;
    return 1;
}

uint32_t psx_mod_internal_resolution_request(void) { return s_requested_lines; }
void psx_mod_internal_resolution_reset(void) { s_requested_lines = 0; }

// Sets the values to 0, not -1, and 0 is a real choice for several of them, so a reader has to
// test the group's flag before using its values.
void psx_host_enh_reset(void) { s_req = PsxHostEnhRequests{}; }

// Replaces all three values together. A -1 is stored like any other value and does not keep what
// an earlier request set.
void psx_host_enh_request_crt(int32_t screen_kind, int32_t scanlines, int32_t strength) {
    s_req.crt_requested = 1;
    s_req.screen_kind = screen_kind, s_req.scanlines = scanlines, s_req.scanline_strength = strength;
}

void psx_host_enh_request_image(int32_t smoothing, int32_t texture_filter, int32_t movie_filter) {
    s_req.image_requested = 1;
    s_req.smoothing = smoothing, s_req.texture_filter = texture_filter, s_req.movie_filter = movie_filter;
}

void psx_host_enh_request_audio(void) { s_req.audio_requested = 1; }

void psx_host_enh_request_rewind(int32_t depth, int32_t interval) {
    s_req.rewind_requested = 1;
    s_req.rewind_depth = depth, s_req.rewind_interval = interval;
}

// Separate from the line count kept by psx_mod_set_internal_resolution; neither call changes the
// other's value.
void psx_host_enh_request_resolution(int32_t value) {
    s_req.resolution_requested = 1;
    s_req.resolution = value;
}

// The caller gets a snapshot that later requests do not alter.
void psx_host_enh_requests(PsxHostEnhRequests* out) {
    if (out) *out = s_req;
}

void psx_host_enh_set_live_applier(void (*fn)(void)) { s_appliers.live = fn; }
void psx_host_enh_set_resolution_applier(int (*fn)(int32_t value)) { s_appliers.resolution = fn; }

int psx_host_enh_apply_live(void) {
    if (!s_appliers.live) return 0;
    s_appliers.live();
    return 1;
}

// Any nonzero answer becomes 1. A result of 0 does not tell a missing applier from one that
// refused the value.
int psx_host_enh_apply_resolution_live(int32_t value) {
    return s_appliers.resolution && s_appliers.resolution(value) ? 1 : 0;
}

// Returns a static table that stays valid for the whole run, one record for each static variable
// above. `count` is written without a test and must not be null.
const PsxStateRecord* psx_host_enh_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("host_enhancements.requests", s_req, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_enhancements.appliers", s_appliers, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_enhancements.requested_lines", s_requested_lines, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
