// The recorder's wiring and the frame-cost switch, shared by the recorder, the render-thread
// control that fills them and frame generation's replay.
#pragma once
#include <atomic>

#include "render_gl/gl_rec.h"

extern GlRecLink g_rec;
extern std::atomic<int> g_rec_meas_want;  // switched by the emulation thread
