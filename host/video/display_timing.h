// Display-timing report: the video standard, the pacer's and the display's rates, the vsync and
// swap decisions, fast-forward, the enhanced-audio mix and the OpenGL swap gaps, as the members of
// one JSON object for a player's bug report and the debug server. Main thread.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The members without braces; the length written (never more than size - 1).
int psx_display_timing_json(char* buf, int size);

#ifdef __cplusplus
}
#endif
