// The content layer's entry in the machine's state list: the texture-pack session registers its
// reset once at start-up (and in the test machines), so a machine reset drops what the tracking
// learnt from guest VRAM while the loaded pack stays.
#pragma once

// Idempotent: registering again replaces the entry.
void content_state_register(void);
// The pack session's entry in the host-side list.
void content_host_state_register(void);
