// A headset mod-surface record for tests of its validation: w x h pixels at x metres, with an
// orientation whose w component (and so squared length) the test picks.
#pragma once
#include <stdint.h>

#include "enhance/psx_openxr.h"

namespace psx_test {

inline PsxOpenXrSurface openxr_surface(uint32_t w, uint32_t h, float x, float qlen, const uint8_t* px) {
    PsxOpenXrSurface s{};
    s.size = sizeof s;
    s.width = w, s.height = h;
    s.position_m[0] = x;
    s.orientation_xyzw[3] = qlen;
    s.width_m = s.height_m = 1.0f;
    s.pixels = px;
    return s;
}

}  // namespace psx_test
