// The presenters' frame stage trace records (see the header).
#include "diag/present_trace.h"

#include <atomic>

#include "diag/frame_trace.h"
#include "diag/host_span_ring.h"

namespace {

// End of the previous present, host microseconds (0: none yet). The presenting thread may change
// (the render thread starts or stops), never two at once.
std::atomic<uint64_t> s_last_end_us{0};

uint64_t trace_ms(void) { return host_clock_us() / 1000; }

uint32_t saturated(uint64_t us) { return us > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(us); }

}  // namespace

uint64_t present_trace_begin(void) {
    if (!psx_frame_trace_enabled()) return 0;
    const uint64_t now = host_clock_us();
    return now ? now : 1;
}

void present_trace_end(uint64_t begun_us, const char* presenter, uint64_t guest_frame, uint64_t guest_cycle, int shown,
                       uint32_t prims, uint32_t tex_prims) {
    if (!begun_us) return;
    static std::atomic<bool> clock_set{false};
    if (!clock_set.exchange(true)) psx_frame_trace_set_clock(trace_ms);
    const uint64_t now = host_clock_us();
    const uint64_t last = s_last_end_us.exchange(now);
    psx_frame_trace_session(presenter, 0);
    if (!psx_frame_trace_open()) return;
    psx_frame_trace_ids(guest_frame, guest_cycle);
    if (last && begun_us > last) psx_frame_trace_add(FT_STAGE_GUEST_SIM, saturated(begun_us - last));
    psx_frame_trace_add(FT_STAGE_PAIR_TOTAL, saturated(now > begun_us ? now - begun_us : 0));
    psx_frame_trace_draw(0, prims, tex_prims);
    psx_frame_trace_result(shown, guest_frame, -1, nullptr);
    psx_frame_trace_commit();
}
