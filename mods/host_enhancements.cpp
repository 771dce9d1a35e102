// Host enhancement requests (see the header).
#include "mods/host_enhancements.h"

namespace {

PsxHostEnhRequests s_req;
struct Appliers {
    void (*live)(void);
    int (*resolution)(int32_t);
} s_appliers;

}  // namespace

void psx_host_enh_reset(void) { s_req = PsxHostEnhRequests{}; }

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

void psx_host_enh_request_resolution(int32_t value) {
    s_req.resolution_requested = 1;
    s_req.resolution = value;
}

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

int psx_host_enh_apply_resolution_live(int32_t value) {
    return s_appliers.resolution && s_appliers.resolution(value) ? 1 : 0;
}

const PsxStateRecord* psx_host_enh_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("host_enhancements.requests", s_req, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_enhancements.appliers", s_appliers, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
