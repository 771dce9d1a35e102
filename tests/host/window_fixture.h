// The game-window suites' common start: every video, pacing, frame and on-screen-display state
// back to its first value, the built-in key map, no pacing wait, and the exits the frame loop
// asks for handed to `on_exit`; and a key pressed into the open window.
#pragma once
#include <gtest/gtest.h>

#include <SDL.h>

#include "host/frame/host_overlay.h"
#include "host/input/host_keymap.h"
#include "host/osd/host_osd.h"
#include "host/video/frame_pacing.h"
#include "host/video/present_sdl_internal.h"
#include "host/video/video_settings_internal.h"
#include "host/video/video_resolution.h"
#include "host/video/video_startup.h"

namespace window_test {

inline void reset_window_state(void (*on_exit)(int)) {
    video_startup_reset();
    video_resolution_reset();
    frame_pacing_reset();
    host_frame_reset();
    host_osd_reset();
    host_keymap_load(nullptr);
    host_frame_set_pacing(0);
    host_frame_set_exit(on_exit);
}

// A key-down event for the game window, through SDL's queue as a real press arrives.
inline void push_key(SDL_Keycode key) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = key;
    ev.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    ev.key.windowID = SDL_GetWindowID(g_video_window.sdl_window);
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
}

}  // namespace window_test
