// Least form of the host input and audio services the host frame calls: pad sampling leaves
// the port idle, no fast-forward, no audio to pump. Weak, so the real modules win at link time.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void sample_pad_into_sio(int override_word);
void fast_forward_toggle_flip(void);
int fast_forward_key_held(void);
void host_audio_frame_update(int turbo, int fast_forward);

#ifdef __cplusplus
}
#endif
