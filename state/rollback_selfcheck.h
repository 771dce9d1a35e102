// Rollback self-check (PSX_RB_SELFCHECK=1): proves on a running game that re-simulation is
// deterministic. At intervals it snapshots the machine, records a window of frames (pad input and
// fine state digests), restores the snapshot and re-simulates the window with the recorded input
// several times, comparing each pass with the previous one; each window ends with PASS or FAIL on
// standard error. It can mash buttons (PSX_RB_SELFCHECK_MASH) and inject a fault into a window's
// reference (PSX_RB_SELFCHECK_FAULT) to show the comparison works. What it needs of the machine
// comes through SelfCheckHost; snapshots and loads are asked for and taken when the save-state
// machinery has them ready.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
#include <string>

namespace psx {

// The fine digest of one frame: the parts compared, in report order.
constexpr int kSelfCheckParts = 14;  // cpu clk tim ram dirty av aux cd spad dma sioR sioP sioM sioT
struct SelfCheckPad {
    uint16_t buttons = 0xFFFF;
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    uint8_t type = 0, valid = 0;
};

// What the report lines tell of the machine as a frame ends, beside the compared parts.
struct SelfCheckMachine {
    uint32_t gpr[32] = {};
    uint32_t pc = 0, core = 0, cycles_since_vblank = 0;
    uint64_t cycle = 0, host_frame = 0;
    int overlay = 0, frozen = 0;  // a compiled module loading (1), compiled-code loading frozen (1)
};

struct SelfCheckHost {
    int (*request_snapshot)();                          // 1 asked
    int (*take_snapshot)(uint8_t** image, size_t* n);   // 0 pending, <0 failed, >0 taken (malloc'd)
    int (*load_snapshot)(const uint8_t* image, size_t n);  // 1 asked
    int (*take_load_result)();                          // 0 pending, 1 loaded, -1 failed
    void (*digest)(uint32_t parts[kSelfCheckParts]);
    void (*apply_pad)(int slot, const SelfCheckPad& pad);
    int (*game_started)();
    int (*savestate_pending)();
    int (*netplay_active)();
    int (*depth24)();
    // Freezes (1) or unfreezes (0) the loading of compiled code for the windows, so that every
    // pass runs the code the snapshot ran. May be null.
    void (*load_freeze)(int on);
    // Fills the machine's state; 0 when there is no CPU record, which a load refuses. May be null:
    // the lines then show zeros.
    int (*machine)(SelfCheckMachine* out);
};

struct SelfCheckSettings {
    uint32_t interval = 600, span = 32, prime = 1, mash_rate = 75, mash_seed = 12648430;
    bool fault = false, mash = false;
    uint32_t first_window = 900;
};
// The settings from the environment, clamped into their ranges.
SelfCheckSettings selfcheck_settings_from_env();

// Starts the check with `host` (copied); null turns it off.
void selfcheck_start(const SelfCheckHost* host, const SelfCheckSettings& settings);
struct SelfCheckTotals {
    uint32_t passed = 0, failed = 0, aborted = 0, cold_mismatches = 0;
    std::string last_verdict;
};
SelfCheckTotals selfcheck_totals();
int selfcheck_phase();

}  // namespace psx

extern "C" {
#endif
// Once per presented frame after the frame's input went to the ports; hold = 1 while a window
// must not start (a multitap expected but not attached).
void psx_selfcheck_finish_frame(int hold);
int psx_selfcheck_enabled(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_input_locked(void);
int psx_selfcheck_replay_input(void);
int psx_selfcheck_mash_override(uint16_t* word);
void psx_selfcheck_note_pad(int player, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry,
                            uint8_t type);
#ifdef __cplusplus
}
#endif
