// The host side's state in the host-side list beside the machine's: every part of the host, the
// in-game menu, the launcher and the renderers register their modules' records (see
// machine_host_state_entries). Start-up runs it with the machine's own registrations; the test
// machines run it too, so the reset tests walk the same lists as the product.
#pragma once

// Idempotent: registering again replaces the entries.
void startup_state_register(void);
