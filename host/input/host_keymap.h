// Host hotkey map: the [KeyMap] section of config.ini, its 18 actions with their default keys,
// and the matchers the host frame and the blocking loops ask whether a key event or the keyboard
// state triggers an action. Loaded by the input configuration; read on the emulation thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum HostKeymapAction {
    HOST_KEY_FULLSCREEN = 0,
    HOST_KEY_TURBO,
    HOST_KEY_VOLUME_UP,
    HOST_KEY_VOLUME_DOWN,
    HOST_KEY_DISPLAY_PERF,
    HOST_KEY_REWIND,
    HOST_KEY_SAVE_STATE_MENU,
    HOST_KEY_SCANLINES,
    HOST_KEY_TURBO_TOGGLE,
    HOST_KEY_CAPTURE_MARK,
    HOST_KEY_OPEN_LAUNCHER,
    HOST_KEY_MOUSE_CAPTURE,
    HOST_KEY_REPLAY_RECORD,
    HOST_KEY_RUNTIME_MENU,
    HOST_KEY_SWAP_CONTROLLER_PORTS,
    HOST_KEY_ANALOG_MODE,
    HOST_KEY_QUICK_SAVE,
    HOST_KEY_QUICK_LOAD,
    HOST_KEY_ACTION_COUNT
} HostKeymapAction;

void host_keymap_load(const char* path);
int host_keymap_match_event(int action, int32_t keycode, int32_t scancode, uint32_t modifiers);
int host_keymap_match(int action, int32_t keycode, uint32_t modifiers);
int host_keymap_down(int action, const uint8_t* key_state, uint32_t modifiers);
const char* host_keymap_label(int action, char* buffer, size_t size);
// Bindings of an action (tests and the settings writer): count, and each binding's values.
int host_keymap_binding_count(int action);
int host_keymap_binding(int action, int index, int32_t* keycode, int32_t* scancode, uint32_t* modifiers);
// Back to the empty table a process starts with, before any load: no action has a key (tests).
void host_keymap_reset(void);

#ifdef __cplusplus
}
#endif
