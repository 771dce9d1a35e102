// A mod's local mouse policy: when the host mouse is captured for the game and which of its
// events the mod gets, with every event time checked (stale, out-of-order or far-apart times end
// or suspend the capture), and the right-stick bytes the mod answers each frame. Knows nothing of
// SDL: the host hands in its snapshot, the times and the events, and gets capture changes,
// suppressed bindings and notices through callbacks. Main thread only.
#pragma once
#include <stdint.h>

#include "mods/mod_plugin_api.h"

namespace psx {

enum class MouseControl : uint32_t { None = 0, Left = 1, Middle = 2, Right = 3, X1 = 4, X2 = 5, Escape = 6, LeftAlt = 7 };

struct LocalMouseHost {
    uint32_t buttons = 0xFFFF;  // the pad's active-low word
    bool live = false;          // the host allows local mouse input this frame
    bool focused = false;       // the game window has focus and is shown
    bool valid = false;         // the pad record is valid
    bool analog = false;        // the pad is not digital
    bool right_stick_deflected = false;
    bool start_pressed = false;
    bool hold_bound = false;  // the hold control is also bound to one of player 1's inputs
};

struct LocalMouseCallbacks {
    void* context = nullptr;
    bool (*capture)(void* context, bool on) = nullptr;
    void (*suppress)(void* context, MouseControl control) = nullptr;
    void (*notice)(void* context, const char* text) = nullptr;
};

class LocalMousePolicy {
public:
    explicit LocalMousePolicy(LocalMouseCallbacks callbacks) : cb_(callbacks) {}

    bool install(const DAREruMousePolicy* policy);
    void clear();
    bool persistent_capture(bool on);
    bool capture_across_transitions(bool on);
    int dispatch(uint32_t kind, uint64_t time, double x, double y);
    void reset();
    MouseControl hold_control() const;
    bool allowed() const;
    bool capture_allowed() const;
    void suspend();
    void update(uint64_t now, const LocalMouseHost& host);
    bool valid_time(uint64_t time, uint64_t now);
    bool control(uint64_t time, uint64_t now, MouseControl control, bool pressed, bool repeat);
    void sync_left(uint64_t now, bool down);
    void motion(uint64_t time, uint64_t now, double dx, double dy);
    void sample(uint64_t now, uint8_t* right_x, uint8_t* right_y);
    bool wheel(uint64_t time, uint64_t now, double x, double y);

    bool installed() const { return registered_; }
    bool captured() const { return captured_; }
    bool suspended() const { return suspended_; }
    const LocalMouseHost& host() const { return host_; }
    void set_host(const LocalMouseHost& host) { host_ = host; }

private:
    void release();
    void reset_timing();
    void suspend_at(uint64_t epoch);
    void resume(uint64_t now);
    void left_released(uint64_t time, uint64_t now);
    void not_allowed_while_captured();
    // Ends a capture and starts the timing afresh before a setting changes.
    bool change_setting(bool& setting, bool on);

    LocalMouseCallbacks cb_;
    bool registered_ = false;
    DAREruMousePolicy policy_{};
    LocalMouseHost host_{};
    uint64_t last_update_ = 0;
    uint64_t last_event_ = 0;
    bool has_event_ = false;
    uint64_t epoch_ = 0;
    bool initialised_ = false, captured_ = false, suspended_ = false;
    bool left_latch_ = false, left_click_pending_ = false;
    bool hold_down_ = false, hold_cancelled_ = false, hold_active_ = false;
    bool persistent_ = false, across_ = false;
    bool hold_notice_shown_ = false, capture_notice_shown_ = false;
};

}  // namespace psx
