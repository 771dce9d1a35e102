// The HD movie source of the OpenGL presentation: every present of a 24-bit picture asks the HD
// movie module (content/gpu_fmv_hd.h) for a frame, with the guest clock, the host frame, the
// drive's stream position and the motion decoder's count; a loaded save state starts a new
// movie timeline epoch. Presenting thread only.
#pragma once

void video_fmv_hd_source_attach(void);
void video_fmv_hd_source_note_state_loaded(void);
void video_fmv_hd_source_shutdown(void);
