// Pad overrides the debug server holds for the controller path (button words per port, pad type,
// connection, sticks, triggers, a host-side layer, turbo), and the host services its input
// commands reach through a table the host fills at start-up. Emulation thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"
#include "debug/debug_route.h"  // the per-poll getters that fall back to these overrides

#ifdef __cplusplus
extern "C" {
#endif

// Host front-end services; an empty slot answers 0 (nothing queued, nothing pushed).
typedef struct DebugHostInput {
    int (*push_key)(const char* name, int pressed, uint16_t mods);
    int (*push_button)(const char* name, int pressed);
    int (*push_mouse)(float x, float y, int wheel);
    int (*pause_push)(const char* reason);
    void (*pause_pop)(void);
    int (*pause_depth)(void);
    int (*toggle_key)(const char* name, char* buffer, size_t size);
} DebugHostInput;
void debug_input_set_host(const DebugHostInput* host);

// Getters for the controller and frame paths; they need no running server.
int debug_server_get_axis_override(uint32_t* sticks);
int debug_server_get_host_pad(uint16_t* buttons, uint32_t* sticks, uint8_t* lt, uint8_t* rt);
int debug_server_get_pad_type_override(void);
int debug_server_get_pad_connected_override(int index);
int debug_server_get_trigger_override(int* lt, int* rt);
int debug_server_turbo_enabled(void);
// The override word of port 1 or 2 for this poll (-1: none); a press with n frames is reported
// on n calls. The per-poll getters (debug_route.h) fall back to it when no route supplies the word.
int debug_input_take_override(int port);
// What a starting route clears of port 1 or 2: the word, its frames and the connection, and for
// port 1 the sticks and, unless `keep_type`, the pad type.
void debug_input_clear_for_route(int port, int keep_type);

// PSX_DEBUG_INITIAL_PAD_TYPE at server start: 0, 1 or 2 sets the pad type from power-on with a
// held idle word and centred sticks; anything else is reported and ignored.
void debug_input_arm_from_env(void);
// Fresh-process values (tests, start-up); a machine reset keeps the overrides.
void debug_input_reset(void);
const PsxStateRecord* debug_input_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
