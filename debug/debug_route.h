// The debug server's own input-route player: a short route built step by step over the debug
// connection and played on port 1 or 2 from a chosen frame (or after the next state load), and a
// route file preloaded before the first frame that plays from power-on under the route
// observer's audit. The controller path asks it for each poll's word
// (debug_server_get_input_override), which falls back to the overrides of debug_input.h.
// Emulation thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DigitalRouteStep {
    uint32_t frames;
    uint16_t port1, port2;
} DigitalRouteStep;
typedef struct DebugDualShockStep {
    uint32_t frames;
    uint16_t buttons;
    uint8_t sticks[4];  // in file order: left Y, left X, right Y, right X
    uint8_t analog_button;
} DebugDualShockStep;

// What a preloaded route needs of the layers above: the route-file reader and the route
// observer. Without a reader no file is admitted; an empty observer slot observes nothing
// (starting it succeeds, deliveries go nowhere).
typedef struct DebugRouteServices {
    int (*session_port_count)(void);
    // Reads a route file (PSXRTI1, 2 or 3) into steps: kind 0 digital, 1 DualShock, 2 two-pad;
    // returns the step count (0 with the reason in `why`) and the frame count in *frames.
    uint32_t (*read)(const char* path, int* kind, DigitalRouteStep* digital, DebugDualShockStep* dualshock,
                        uint32_t capacity, uint32_t* frames, char* why, size_t why_size);
    int (*observer_init)(uint32_t frames);
    int (*observer_dualshock_init)(uint32_t frames);
    int (*observer_two_digital_init)(uint32_t frames);
    void (*observer_input)(uint16_t word);
    void (*observer_port2_input)(uint16_t word);
    void (*observer_dualshock_input)(uint16_t word, const uint8_t sticks[4], uint8_t mode_button);
    void (*observer_source_frame)(uint32_t n);
    void (*observer_applied)(uint16_t word, int connected, int mode);
    void (*observer_port2_applied)(uint16_t word, int connected, int mode);
    void (*observer_dualshock_applied)(uint16_t word, const uint8_t sticks[4], int port_ok, int capable, int mode, int mode_button);
    void (*observer_boundary)(uint32_t consumed, uint64_t frame);
    uint32_t (*observer_terminal_frame)(void);
    void (*observer_resume)(uint32_t consumed);
    // A new file in the route capture folder (null when none can be made).
    void* (*observer_output)(const char* name);
} DebugRouteServices;
void debug_route_set_services(const DebugRouteServices* services);
const DebugRouteServices* debug_route_services(void);

// Per-poll words: port 1 from the playing route, else the override of debug_input.h; -1 none.
int debug_server_get_input_override(void);
int debug_server_get_input_override_port2(void);
// 1 and the current port 2 word of a preloaded two-pad route; else 0.
int debug_server_route_port2(uint16_t* out);
// With a preloaded DualShock route, puts its current sample and `slot` (the port 1 word) on
// controller port 1 and returns 1; else 0.
int debug_server_apply_dualshock_input(uint16_t slot);
// Admits a route file before the first frame; nonzero when it plays.
int debug_server_preload_input_route(const char* path);
// Repositions a preloaded digital or DualShock route at `consumed` deliveries; 0 when none plays.
int debug_server_seek_input_route(uint32_t consumed);
uint32_t debug_server_input_route_consumed(void);

// clear_input's stop of the debug route: any port (0), or only when it drives `port`.
void debug_route_stop_for_port(int port);
// A state load happened: a route waiting for one starts at step 0; 1 when one started.
int debug_route_note_state_loaded(void);

void debug_route_reset(void);
const PsxStateRecord* debug_route_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
