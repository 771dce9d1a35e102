// Start-input diagnostics (see netplay_start_diag.h). Main thread; the counters are plain
// process-wide values.
#include "host/input/netplay_start_diag.h"
#include "core/state_record.h"
#include "host/input/input_state.h"
#include "host/input/player_devices.h"
#include "host/input/psx_stick.h"

#include <SDL.h>

#include "platform/host_time.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Traces the Start button to standard error behind environment switches that are read on first
// use. The bisect log prints one numbered line per sample handed to it, while the consumer note
// compares each sample with the slot's previous one and prints the change. Switch values, line
// counters, the offline frame counter and the slot notes are shared state that lasts until
// psx_start_diag_reset(). netplay_sdl_start_held() stands apart and reads the input device
// whatever the switches say.
struct StartSwitch {
    const char* name;
    const char* message;  // null: none
    int value = -1;       // -1 not read yet
};

// The accessors below pick entries by position, so a new switch goes at the end with its own
// index; inserting one in the middle would shift the others.
StartSwitch s_switches[] = {
    {"PSX_START_BISECT", "ambertide: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio "
                         "Start sample; hold Start 1s offline + online; compare streams)"},
    {"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT", "ambertide: start-bisect NO GameControllerUpdate in admit spin"},
    {"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", "ambertide: start-bisect NO TipHold capture refresh"},
    {"PSX_START_BISECT_NO_CATCHUP", "ambertide: start-bisect NO catch-up budget"},
    {"PSX_START_BISECT_NO_REPLAY_PRODUCE", "ambertide: start-bisect NO Replay tip produce"},
    {"PSX_START_BISECT_SPIN", nullptr},
    {"PSX_START_CONSUMER", "ambertide: start-consumer ON (PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at "
                           "SIO apply; hold Start offline + online; compare game-visible timelines)"},
};

uint32_t s_bisect_n = 0, s_consumer_n = 0, s_offline_frame = 0;
struct SlotNote {
    bool seen = false;
    uint32_t sim = 0;
    int start = 0;
} s_slots[2];

int start_switch(int i) {
    StartSwitch& s = s_switches[i];
    // A variable changed after the first call goes unnoticed until the reset sets the value back
    // to -1, after which the message can print again.
    if (s.value < 0) {
        const char* v = std::getenv(s.name);
        s.value = (v && std::strcmp(v, "1") == 0) ? 1 : 0;
        if (s.value && s.message) std::fprintf(stderr, "%s\n", s.message);
    }
    return s.value;
}

const char* sample_text(int v) { return v < 0 ? "na" : v ? "1" : "0"; }

}  // namespace

int psx_start_bisect_enabled(void) { return start_switch(0); }
int psx_start_bisect_no_gc_update_in_admit(void) { return start_switch(1); }
int psx_start_bisect_no_tiphold_capture(void) { return start_switch(2); }
int psx_start_bisect_no_catchup(void) { return start_switch(3); }
int psx_start_bisect_no_replay_produce(void) { return start_switch(4); }
int psx_start_bisect_spin_log(void) { return start_switch(5); }
int psx_start_consumer_enabled(void) { return start_switch(6); }

void psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio,
                          int latch, int tip_hold, int resim) {
    // Tested before counting, so n numbers the printed lines without holes.
    if (!psx_start_bisect_enabled()) return;
    ++s_bisect_n;
    std::fprintf(stderr,
                 "ambertide: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s "
                 "deb=%s sio=%s latch=%d tip_hold=%d resim=%d\n",
                 s_bisect_n, "offline", path ? path : "?", (uint32_t)psx_host_mono_ms(), sim,
                 sample_text(sdl), sample_text(cap), sample_text(deb), sample_text(sio), latch ? 1 : 0,
                 tip_hold ? 1 : 0, resim ? 1 : 0);
    std::fflush(stderr);
}

int netplay_sdl_start_held(int player) {
    if (player != 0) return 0;
    const PlayerInput& p = input_player_input();
    if (p.kind == PLAYER_DEVICE_GAMEPAD)
        return p.gamepad && SDL_GameControllerGetButton(p.gamepad, SDL_CONTROLLER_BUTTON_START) ? 1 : 0;
    // The keyboard word is active-low: 0xFFF7 has bit 3 clear and gives 1, 0xFFFF gives 0.
    if (p.kind == PLAYER_DEVICE_KEYBOARD) return (pad_from_keyboard(1) & 0x0008) == 0 ? 1 : 0;
    return 0;
}

uint32_t psx_start_consumer_offline_frame(void) {
    // Frames that pass while the switch is off are not counted.
    return psx_start_consumer_enabled() ? ++s_offline_frame : 0;
}

void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons) {
    if (!psx_start_consumer_enabled() || slot < 0 || slot > 1) return;
    // A clear bit means pressed, so buttons of 0xFFF7 give start 1.
    const int start = (buttons & 0x0008u) == 0;
    SlotNote& n = s_slots[slot];
    const char* edge;
    // The first note of a slot has nothing to compare with, so it shows no edge whatever the
    // button does.
    if (!n.seen) edge = "-";
    else if (n.sim == sim) {
        // The same tick may be noted repeatedly; it prints again only if Start changed. For
        // example, tick 5 noted as 0, 0, 1 prints two lines.
        if (n.start == start) return;
        edge = start ? "\xE2\x86\x93" : "\xE2\x86\x91";
    } else {
        // A new tick prints a line even without a change, so the trace has no missing ticks among
        // those noted. The first string marks a press, the second a release.
        edge = n.start == start ? "-" : start ? "\xE2\x86\x93" : "\xE2\x86\x91";
    }
    ++s_consumer_n;
    std::fprintf(stderr,
                 "ambertide: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s "
                 "buttons=%04x wall_ms=%u resim=%d\n",
                 s_consumer_n, "offline", sim, slot, start, edge, buttons,
                 (uint32_t)psx_host_mono_ms(), 0);
    // Stored after printing, because the edge above is worked out from the old values.
    n.seen = true;
    n.sim = sim;
    n.start = start;
}

void psx_start_diag_reset(void) {
    // Only the cached values are forgotten; names and messages stay, and the environment is read
    // afresh on the next query.
    for (StartSwitch& s : s_switches) s.value = -1;
    s_bisect_n = s_consumer_n = s_offline_frame = 0;
    for (SlotNote& n : s_slots) n = SlotNote{};
}

const PsxStateRecord* input_netplay_start_diag_state_records(size_t* count) {
    // The table is static, so the returned pointer stays valid and must not be freed; count is
    // written without a null test. It lists each of this file's five state objects, so a new one
    // needs a record here.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("netplay_start_diag.switches", s_switches, PSX_STATE_CACHE),
        PSX_STATE_RECORD("netplay_start_diag.bisect_n", s_bisect_n, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("netplay_start_diag.consumer_n", s_consumer_n, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("netplay_start_diag.offline_frame", s_offline_frame, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("netplay_start_diag.slots", s_slots, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
