// Host enhancement requests: what plug-ins ask of the host's picture and sound for this session
// (a CRT look, image filtering, enhanced audio, rewind, an internal resolution), one record that
// the session-start step clears before plug-ins activate and the host frame loop reads at session
// start and in its live appliers; the option-text parsers the built-in plug-ins read their options
// with; and the internal resolution a plug-in asks for as a line count. Emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// -1 in a value asks the host to keep the player's own setting for that item.
typedef struct PsxHostEnhRequests {
    int32_t crt_requested, screen_kind, scanlines, scanline_strength;
    int32_t image_requested, smoothing, texture_filter, movie_filter;
    int32_t audio_requested;
    int32_t rewind_requested, rewind_depth, rewind_interval;
    int32_t resolution_requested, resolution;
} PsxHostEnhRequests;

void psx_host_enh_reset(void);
void psx_host_enh_request_crt(int32_t screen_kind, int32_t scanlines, int32_t strength);
void psx_host_enh_request_image(int32_t smoothing, int32_t texture_filter, int32_t movie_filter);
void psx_host_enh_request_audio(void);
void psx_host_enh_request_rewind(int32_t depth, int32_t interval);
void psx_host_enh_request_resolution(int32_t value);
void psx_host_enh_requests(PsxHostEnhRequests* out);
void psx_host_enh_set_live_applier(void (*fn)(void));
void psx_host_enh_set_resolution_applier(int (*fn)(int32_t value));
// 1 after calling the live applier; 0 when none is installed.
int psx_host_enh_apply_live(void);
// 1 when the resolution applier is installed and took the value.
int psx_host_enh_apply_resolution_live(int32_t value);
// Option texts (null allowed) to request values; each falls back to its default on anything else.
// Integers follow the C library's base-10 conversion and must take the whole text.
int32_t psx_host_enh_parse_screen_kind(const char* text);         // "crt" 1, "composite" 2, "aperture" 3, else -1
int32_t psx_host_enh_parse_tristate(const char* text);            // "on" 1, "off" 0, else -1
int32_t psx_host_enh_parse_strength(const char* text);            // 1..100, else 50
int32_t psx_host_enh_parse_smoothing(const char* text);           // "smooth" 1, "sharp" 0, else -1
int32_t psx_host_enh_parse_texture_filter(const char* text);      // "nearest" 0, "bilinear" 1, "xbr" 3, else -1
int32_t psx_host_enh_parse_fmv_filter(const char* text);          // nearest 0, bilinear 1, sharp 2, bicubic 3, else -1
int32_t psx_host_enh_parse_rewind_depth(const char* text);        // 50, 100, 150 or 200, else 50
int32_t psx_host_enh_parse_rewind_interval(const char* text);     // 1, 4, 8 or 12, else 15
int32_t psx_host_enh_parse_internal_resolution(const char* text); // "default" 0, a preset key (exact), else -104

// A plug-in's internal resolution as a line count: 0 (none) or 120..8192 is kept (1); anything
// else is refused (0) and the old value stays.
int psx_mod_set_internal_resolution(uint32_t lines);
uint32_t psx_mod_internal_resolution_request(void);
void psx_mod_internal_resolution_reset(void);

// The requests and appliers (settings of the session: the session-start step clears the requests,
// a machine reset keeps them).
const PsxStateRecord* psx_host_enh_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
