// Session set-up after the BIOS is active: the devices in their fixed order, the disc mount
// check, disc identity and video standard, memory cards, host audio and the host frame callback; then the
// guest CPU record, the BIOS boot plan and the record's registrations. The machine itself comes
// from machine_init (the devices' order lives there); the calls go through a table so tests can
// record the order; by default it holds the real modules.
#pragma once
#include <stddef.h>
#include "core/cpu_state.h"
#include "cdrom/cdrom.h"
#include "host/cards/memcard.h"
#include "host/startup/startup_session.h"
#include "machine/machine.h"

struct StartupDeviceOps {
    void (*machine_init)(const MachineConfig* config);
    const char* (*event_step_env_init)(void);
    int (*cdrom_has_disc)(void);
    void (*gpu_set_power_on_video_mode)(int pal);
    void (*memcard_init_slots)(const char* folder, const MemcardSlotSetting* slots);
    void (*audio_session_start)(bool headless, double target_fill_ms);
    void (*gpu_set_vblank_callback)(int (*fn)(void));
    void (*memory_set_sr_ptr)(uint32_t* sr);
    void (*psx_irq_set_cause_ptr)(uint32_t* cause);
    void (*input_config_session_start)(const char* argv0, bool headless);
};

// The table as it stands, a new one (tests record the order through it), and the real modules back.
const StartupDeviceOps* startup_device_ops_get(void);
void startup_device_ops_set(const StartupDeviceOps& ops);
void startup_device_ops_reset(void);

// Devices, disc and session services up to the host frame callback. -1 to go on, else the
// exit code (a disc that does not mount is refused).
int startup_init_devices(StartupSession& s);

// The session's host audio: the device (none when headless) with the ring's target fill taken
// from the player's audio buffer setting, and the SPU's mid-frame pump and output gate.
void startup_host_audio(void);

// The program's discs handed to the drive in set order, the mounted one selected (its position
// becomes the session's selected disc); nothing for a single-disc game.
void startup_register_disc_roster(StartupSession& s);
// The game's warm CD routes, in configuration order.
void startup_arm_warm_routes(const AmbertideV4::RuntimeConfig& rt);
// [runtime] disc_speed: "instant" 0, "4x" 4, "2x" 2, anything else 1.
int startup_disc_speed_divisor(const std::string& speed);
// The drive's speed divisor and instant budget, with the divisor line when it is not 1.
void startup_apply_disc_speed(const AmbertideV4::RuntimeConfig& rt);

// The CPU record's start: zeroed, no load in flight, instruction cache reset, accessors set.
void startup_cpu_record_create(CPUState* cpu);

// The BIOS boot plan, then the reset vector. -1 to go on, else the exit code.
int startup_bios_boot_plan(StartupSession& s, CPUState* cpu);

// The program the session runs: the disc's SYSTEM.CNF BOOT file, entered through the built-in
// BIOS backend (its minimal kernel when no BIOS image is in memory), or the BIOS ROM alone.
// -1 to go on, else the exit code (a boot file that is missing or malformed is refused).
int startup_boot_program(StartupSession& s, CPUState* cpu);

// The record's long-lived users, in order: memory map (SR), interrupts (Cause), netplay.
void startup_cpu_register(CPUState* cpu);

const struct PsxStateRecord* startup_device_ops_state_records(size_t* count);
