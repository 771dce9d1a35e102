// The audio part's entry in the host-side state list (audio_state.h).
#include "host/audio/audio_state.h"

#include "machine/machine.h"

void audio_state_register(void) {
    static const MachineStateEntry kEntry = {"audio_output", audio_output_state_reset, audio_output_state_records};
    machine_host_state_register(&kEntry);
}
