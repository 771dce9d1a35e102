// The memory the motion pass reads and writes guest words through, for the pass's own file and its
// tests, which substitute a scripted memory; other folders use render_pass_motion.h.
#pragma once
#include "enhance/render_pass_motion.h"

extern PsxMotionMemory g_psx_motion_memory;
