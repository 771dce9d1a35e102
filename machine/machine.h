// The machine assembly: fills the core's device tables (I/O ports, clock events, DMA endpoints,
// the frame clock's probes, the interrupt delivery hooks) with the real devices and exec's
// delivery, brings the devices up in the session's order, and resets every module. Start-up,
// the test machines and the benchmarks build their machine here.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// What the machine starts with: a BIOS file, or else a ROM image in memory (null: no ROM), and a
// disc image path (null: the drive starts empty).
typedef struct MachineConfig {
    const char* bios_path;
    const uint8_t* bios_image;
    size_t bios_size;
    const char* disc_path;
} MachineConfig;

// Every registration into the core's tables; touches no device state, safe to repeat.
void machine_register_devices(void);
// Guest memory with the bus wired: the registrations, then the memory map from the BIOS file
// (or the image). The first step of machine_init.
void machine_init_memory(const MachineConfig* config);
// Session set-up order: guest memory, GPU, DMA, MDEC, timers, interrupts, SIO, SPU, CD-ROM drive
// (told how to ask whether a handler runs). Null config: no ROM, no disc.
void machine_init(const MachineConfig* config);

// One module's mutable state as the machine enumerates it: its reset, and the records its state
// lives in (records null: the module lists none).
typedef struct MachineStateEntry {
    const char* name;
    void (*reset)(void);
    const PsxStateRecord* (*records)(size_t* count);
} MachineStateEntry;
// The machine's modules in reset order, then the layers registered above the machine.
const MachineStateEntry* machine_state_entries(size_t* count);
// For layers above the machine (enhancements, content tracking, renderers): their entry joins the
// list and machine_reset runs its reset after the machine's own. Registering a name again
// replaces its entry; a full table stops the run. Returns 0 for an entry without a name or a reset.
int machine_state_register(const MachineStateEntry* entry);
// Runs every entry's reset in table order (the clock first, then memory and the devices in
// set-up order with the coprocessors' runtime state, then the core's other modules and exec,
// then the registered layers): a clean machine with no ROM, no disc. Settings records stay.
void machine_reset(void);

// The host side's list beside the machine's: the renderers, the host's parts, the in-game menu
// and the launcher register their modules' state here, in the same kinds and the session's own
// (PSX_STATE_SESSION, which only this list holds). No record may be listed in both lists.
const MachineStateEntry* machine_host_state_entries(size_t* count);
// Registering a name again replaces its entry; a full table (192 entries) stops the run. Returns
// 0 for an entry without a name or a reset.
int machine_host_state_register(const MachineStateEntry* entry);
// Runs every host entry's reset in registration order: each module as a fresh process has it,
// its settings and session kept. The machine's own reset is separate (machine_reset).
void machine_host_reset(void);

#ifdef __cplusplus
}
#endif
