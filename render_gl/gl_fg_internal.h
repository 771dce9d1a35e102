// Frame generation's record, shared by the renderer's files that capture, plan, draw and present
// generated frames (render thread and emulation thread as gl_fg.h says of each field).
#pragma once
#include "render_gl/gl_fg.h"

extern FgState g_fg;
