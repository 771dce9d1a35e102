// Content state entry (content_state.h): the texture-pack session is the one content module that
// holds state a machine reset must touch; the packs themselves are its settings.
#include "content/content_state.h"

#include "content/hd_textures.h"
#include "machine/machine.h"

void content_state_register(void) {
    static const MachineStateEntry kEntry = {"hd_textures", hd_textures_reset_tracking, hd_textures_state_records};
    machine_state_register(&kEntry);
}
