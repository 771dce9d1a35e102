// Least form of pad sampling, fast-forward and the audio update of the host frame.
#include "host/leastform_video_input.h"

#include <cstdint>

#include "host/sio.h"

extern "C" __attribute__((weak)) void sample_pad_into_sio(int override_word) {
    sio_set_pad_state_slot(0, override_word >= 0 ? static_cast<uint16_t>(override_word) : 0xFFFF);
}
extern "C" __attribute__((weak)) void fast_forward_toggle_flip(void) {}
extern "C" __attribute__((weak)) int fast_forward_key_held(void) { return 0; }
extern "C" __attribute__((weak)) void host_audio_frame_update(int, int) {}
