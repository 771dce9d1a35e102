// Host enhancement requests: what plug-ins ask of the host's picture and sound for this session
// (a CRT look, image filtering, enhanced audio, rewind, an internal resolution), one record that
// the session-start step clears before plug-ins activate and the host frame loop reads at session
// start and in its live appliers. The built-in plug-ins that fill it are not in this build, so the
// record stays empty in a product run. Emulation thread only.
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
// The requests and appliers (settings of the session: the session-start step clears the requests,
// a machine reset keeps them).
const PsxStateRecord* psx_host_enh_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
