// Smooth-motion notices (see smooth_motion_notice.h). The renderer's counters are compared every
// two seconds of VBlanks; a window in which the game drew pictures and none was generated names
// the guard that stopped the most present steps.
#include "host/frame/smooth_motion_notice.h"

#include <cstdio>

#include "enhance/fg_schedule.h"
#include "host/frame/frame_state.h"
#include "host/osd/host_osd.h"
#include "render_gl/gl_frame_generation.h"

namespace {

constexpr int kWindowVblanks = 120;
constexpr uint64_t kMinFlips = 8;  // fewer new pictures than this tell nothing about the schedule

struct Notice {
    FgActivity mark;
    int vblanks = 0;
    unsigned said = 0;  // bit per reason
};
Notice s_notice;

const char* log_reason(FgIdleReason r, double display_hz, double picture_hz, char* buf, size_t size) {
    switch (r) {
        case kFgIdleNoSlot:
            snprintf(buf, size,
                     "the display refreshes at %.0f Hz and the game draws up to %.0f pictures a second, so no "
                     "refresh lies between two of them",
                     display_hz, picture_hz);
            return buf;
        case kFgIdleNoTime: return "no time to spare: the render thread needs each frame's whole time for the game's own pictures";
        case kFgIdleHeldBack: return "held back while the game or the render thread runs late";
        case kFgIdleUnmatched: return "the camera between the game's pictures could not be matched";
        default: return "";
    }
}

const char* osd_reason(FgIdleReason r) {
    switch (r) {
        case kFgIdleNoSlot: return "Smooth motion: no in-between frames (display refresh too low)";
        case kFgIdleNoTime: return "Smooth motion: no in-between frames (no time to spare)";
        case kFgIdleHeldBack: return "Smooth motion: no in-between frames (the game runs late)";
        case kFgIdleUnmatched: return "Smooth motion: no in-between frames (scene cannot be matched)";
        default: return "";
    }
}

}  // namespace

void host_frame_smooth_motion_notice_step(double display_hz, double guest_hz) {
    Notice& n = s_notice;
    if (++n.vblanks < kWindowVblanks) return;
    n.vblanks = 0;
    FgActivity now;
    gl_renderer_frame_gen_activity(&now);
    const FgIdleReason why = fg_idle_reason(n.mark, now, kMinFlips);
    n.mark = now;
    if (why == kFgIdleNone || (n.said & (1u << why))) return;
    n.said |= 1u << why;
    char buf[200];
    // A display that reports no rate is planned for as 60 Hz (gl_renderer_frame_gen_configure).
    printf("ambertide: Smooth motion (frame generation) makes no in-between frames: %s\n",
           log_reason(why, display_hz > 0.0 ? display_hz : 60.0, guest_hz > 1.0 ? guest_hz : 59.94, buf, sizeof buf));
    fflush(stdout);
    host_osd_push(osd_reason(why), 5000);
}

void host_frame_smooth_motion_notice_reset(void) { psx_record_reset(s_notice); }

const PsxStateRecord* host_frame_smooth_motion_notice_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("smooth_motion_notice", s_notice, PSX_STATE_SCRATCH)};
    *count = 1;
    return kRecords;
}
