// The presentation settings and swap count shared by the present (gl_present.cpp) and the
// settings and swap (gl_present_settings.cpp). Internal to render_gl/.
#pragma once
#include <atomic>
#include <stdint.h>

namespace gl_pres {

// Settings kept across contexts.
struct PresentSettings {
    int aspect_num = 4, aspect_den = 3;
    int scanline_on = 0;
    float scanline_strength = 0.5f;
    int swap_interval = 1;
    int fmv_filter = 1;
    int fmv_chroma = 0;
    int present_d24 = 0;
};
extern PresentSettings s_set;

// Swaps issued, for the whole run (read by any thread).
extern std::atomic<uint64_t> s_swaps_total;

bool have_ctx();

}  // namespace gl_pres
