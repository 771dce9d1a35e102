// What the debug server's disc, menu, mod, game-option and turbo commands need of the layers
// above it: the host fills this table at start-up. An empty slot is the least form of a service
// this program does not have (no roster swap, no menu, no mod counters, no overrides): the
// commands then answer as for an empty one.
#pragma once
#include <stddef.h>
#include <stdint.h>

typedef struct DebugTrayEvent {
    uint64_t sequence, cycle;
    int32_t origin, requested, before, after, result, history_discarded;
} DebugTrayEvent;
typedef struct DebugModCounter {
    char name[96];
    uint64_t count, last_frame;
} DebugModCounter;
typedef struct DebugFuncOverride {
    char name[64];
    uint32_t addr;
    uint64_t calls, guard_misses;
    int guarded;
    int64_t credit;  // cycles charged per call; negative: the function's own
} DebugFuncOverride;
typedef struct DebugLoadTransition {
    uint32_t frame, host_ms, read, load, turbo, load_run;
} DebugLoadTransition;

typedef struct DebugGameServices {
    // Disc tray: a swap (0 reinserts) with its origin code, 0 on success; the log of the last
    // 32 attempts; the mounted disc; the names of the codes.
    int (*tray_cycle)(int disc, int origin);
    uint64_t (*tray_log)(DebugTrayEvent* last32);
    int (*tray_mounted)(void);
    const char* (*tray_origin_name)(int code);
    const char* (*tray_result_name)(int code);
    // The runtime disc menu.
    int (*menu_open)(void);
    void (*menu_close)(void);
    int (*menu_select)(int n);
    int (*menu_insert)(void);
    void (*menu_input)(int button, int repeat);
    int (*menu_is_open)(void);
    int (*menu_selected)(void);
    // Mod runtime: counters (at most `max` copied; returns how many exist, *overflow the refused),
    // plug-in commands (-1 unknown), the resident packs and their events as JSON (the needed size
    // when it does not fit), host overrides of guest functions.
    size_t (*mod_counters)(DebugModCounter* out, size_t max, uint64_t* overflow);
    int (*mod_command)(const char* name, const char* args, char* reply, size_t size);
    size_t (*resident_status_json)(char* buf, size_t size);
    size_t (*resident_events_json)(int frame_lo, int frame_hi, int count, char* buf, size_t size);
    int (*func_override_count)(void);
    int (*func_override_get)(int index, DebugFuncOverride* out);
    // Persistent game options and the translation layer's diagnostics as JSON (length, -1 none).
    int (*game_options_json)(char* buf, int size);
    int (*xlate_json)(const char* sub, char* buf, int size);
    // The frame loop's turbo switches and load transitions.
    int (*turbo_loads)(void);
    void (*set_turbo_loads)(int on);
    uint64_t (*turbo_loads_frames)(void);
    int (*turbo_audio_sink)(void);
    void (*set_turbo_audio_sink)(int on);
    int (*turbo_audio_sink_active)(void);
    uint64_t (*turbo_audio_sink_frames)(void);
    uint64_t (*load_transition_total)(void);
    int (*load_transition_get)(uint64_t seq, DebugLoadTransition* out);
} DebugGameServices;

void debug_game_set_services(const DebugGameServices* services);
const DebugGameServices* debug_game_services(void);
