// The comparison clocks' selection and state as the frame clock and the interrupt records reach
// them (psx_video_timing.cpp, interrupt_state.cpp).
#pragma once
#include "core/video_compare_clock.h"

#ifdef __cplusplus
extern "C" {
#endif

extern VideoCompareState g_video_compare;

#ifdef __cplusplus
}
#endif
