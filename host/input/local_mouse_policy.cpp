// Local mouse policy (see the header).
#include "host/input/local_mouse_policy.h"

#include <cmath>

namespace psx {

namespace {
// Drives a mod's mouse policy as a state machine over times the host passes in. update() stores
// the frame's host snapshot and ends, suspends or resumes a capture; control(), motion() and
// wheel() turn host input into policy events, and sample() asks the policy for stick bytes. A left
// click starts a capture and release() ends it through the host callback. Two marks order the
// events: epoch_, the earliest time still accepted, and last_event_, the newest time accepted so
// far.
constexpr uint64_t kWindowNs = 250'000'000;  // events and updates further apart than this are stale
}

// The weaker test: it leaves out Start and the mod's own answer, so a capture can outlast both as
// a suspension.
bool LocalMousePolicy::capture_allowed() const {
    return registered_ && host_.live && host_.focused && host_.valid && host_.analog && !host_.right_stick_deflected;
}

// capture_allowed() comes first because it checks registered_; before an install the policy's
// function pointer is null.
bool LocalMousePolicy::allowed() const {
    return capture_allowed() && !host_.start_pressed && policy_.allowed(host_.buttons) != 0;
}

MouseControl LocalMousePolicy::hold_control() const {
    if (!registered_) return MouseControl::None;
    return policy_.hold_mode == 1 ? MouseControl::Right : policy_.hold_mode == 2 ? MouseControl::LeftAlt : MouseControl::None;
}

// The event lives on the stack for this call, so a policy must copy what it wants to keep.
int LocalMousePolicy::dispatch(uint32_t kind, uint64_t time, double x, double y) {
    if (!registered_) return 0;
    const DAREruMouseEvent e{sizeof(DAREruMouseEvent), kind, time, x, y};
    return policy_.event(&e);
}

// Does not call the capture callback, so a caller that drops a live capture must do that first.
// The left button's latch and pending click survive, so its release can still be matched.
void LocalMousePolicy::reset_timing() {
    epoch_ = last_update_;
    has_event_ = false;
    captured_ = suspended_ = hold_active_ = false;
    // A hold key still down from before must be let go before it can start another hold.
    hold_cancelled_ = hold_down_;
    dispatch(DARERU_MOUSE_NEUTRAL, 0, 0, 0);
}

void LocalMousePolicy::release() {
    if (captured_ && cb_.capture) cb_.capture(cb_.context, false);
    reset_timing();
}

// Keeps the host capture and sends the neutral event only on entry; repeated calls just move the
// epoch.
void LocalMousePolicy::suspend_at(uint64_t epoch) {
    epoch_ = epoch;
    has_event_ = false;
    hold_active_ = false;
    hold_cancelled_ = hold_down_;
    if (!suspended_) dispatch(DARERU_MOUSE_NEUTRAL, 0, 0, 0);
    suspended_ = true;
}

void LocalMousePolicy::suspend() { suspend_at(last_update_); }

void LocalMousePolicy::resume(uint64_t now) {
    if (!suspended_) return;
    // Events stamped during the suspension are now older than the epoch.
    epoch_ = now;
    has_event_ = false;
    suspended_ = false;
}

void LocalMousePolicy::reset() { release(); }

// Accepting a time also advances last_event_, so callers test this last, once nothing else can
// refuse the event. With now at 1,000,000,000, a time of 750,000,000 passes and 749,999,999 does
// not; equal times in a row pass.
bool LocalMousePolicy::valid_time(uint64_t t, uint64_t now) {
    if (t > now || t < epoch_ || now - t > kWindowNs || (has_event_ && t < last_event_)) return false;
    last_event_ = t;
    has_event_ = true;
    return true;
}

void LocalMousePolicy::not_allowed_while_captured() {
    if (persistent_ && across_ && capture_allowed()) suspend();
    else release();
}

void LocalMousePolicy::update(uint64_t now, const LocalMouseHost& host) {
    // A clock that steps back counts as a gap too; the first update has nothing to compare with.
    const bool gap = initialised_ && (now < last_update_ || now - last_update_ > kWindowNs);
    last_update_ = now;
    initialised_ = true;
    host_ = host;
    // Unless both settings are on, losing permission ends the capture outright.
    if (!(persistent_ && across_)) {
        if (!allowed()) release();
    } else if (!captured_) {
        if (registered_) {
            if (!allowed()) release();
        } else {
            epoch_ = now;
        }
    } else if (!capture_allowed()) {
        release();
    } else if (gap || host_.start_pressed) {
        suspend_at(now);
    } else if (!policy_.allowed(host_.buttons)) {
        suspend();
    } else {
        resume(now);
    }
    if (host_.hold_bound && hold_control() != MouseControl::None) {
        if (!hold_notice_shown_ && cb_.notice) cb_.notice(cb_.context, "Mouse hold disabled: control is bound to P1");
        hold_notice_shown_ = true;
        // The key now belongs to the pad, so a running hold is ended and stays cancelled until the
        // key is released.
        if (captured_ && !hold_cancelled_) {
            hold_cancelled_ = true;
            if (hold_active_) {
                hold_active_ = false;
                dispatch(DARERU_MOUSE_HOLD_RELEASED, 0, 0, 0);
            }
            last_event_ = now;
            has_event_ = true;
        }
    } else {
        hold_notice_shown_ = false;
    }
}

void LocalMousePolicy::left_released(uint64_t t, uint64_t now) {
    left_latch_ = false;
    if (captured_) {
        // Without persistent capture, the capture lasts only as long as the button is held.
        if (!persistent_) {
            release();
        } else {
            const bool keep = allowed() || (across_ && capture_allowed());
            if (!keep || !valid_time(t, now)) release();
        }
    }
    if (left_click_pending_) {
        left_click_pending_ = false;
        if (!captured_) reset_timing();
    }
}

bool LocalMousePolicy::control(uint64_t t, uint64_t now, MouseControl c, bool pressed, bool repeat) {
    if (!registered_) return false;
    if (c == MouseControl::Left) {
        if (!pressed) {
            // Read before left_released() clears it: the release is taken only if its press was
            // taken and no capture remains.
            const bool pending = left_click_pending_;
            left_released(t, now);
            return pending && !captured_;
        }
        if (repeat || left_latch_) return false;
        // Latched even when the click is then refused, so a button held until input is allowed
        // does not capture late.
        left_latch_ = true;
        if (captured_ || !allowed() || !valid_time(t, now)) return false;
        if (cb_.suppress) cb_.suppress(cb_.context, c);
        left_click_pending_ = true;
        if (!cb_.capture || !cb_.capture(cb_.context, true)) {
            // release() skips the callback here because captured_ is still false, so a half-made
            // capture is undone directly.
            if (cb_.capture) cb_.capture(cb_.context, false);
            release();
            if (!capture_notice_shown_ && cb_.notice) cb_.notice(cb_.context, "Mouse capture failed; native controls remain active");
            capture_notice_shown_ = true;
            return true;
        }
        captured_ = true;
        hold_cancelled_ = hold_down_;
        dispatch(DARERU_MOUSE_CAPTURED, t, 0, 0);
        return true;
    }
    if (c == MouseControl::Escape && c != hold_control()) {
        if (!pressed || !captured_) return false;
        if (cb_.suppress) cb_.suppress(cb_.context, c);
        release();
        return true;
    }
    // With no hold mode hold_control() is None, which would otherwise match a None control.
    if (c != hold_control() || c == MouseControl::None) return false;
    if (pressed) {
        const bool before = hold_down_;
        hold_down_ = true;
        if (captured_ && allowed() && !repeat && !before && !host_.hold_bound && !hold_cancelled_ && valid_time(t, now)) {
            hold_active_ = true;
            dispatch(DARERU_MOUSE_HOLD, t, 0, 0);
        }
        return false;
    }
    hold_down_ = hold_cancelled_ = false;
    if (captured_ && hold_active_) {
        hold_active_ = false;
        dispatch(DARERU_MOUSE_HOLD_RELEASED, 0, 0, 0);
        // The release is sent even with a bad time; only its stamp falls back to the last update.
        // Testing t > now first keeps the unsigned subtraction from wrapping.
        const uint64_t stamp = (t > now || now - t > kWindowNs) ? last_update_ : t;
        if (!has_event_ || stamp > last_event_) last_event_ = stamp;
        has_event_ = true;
    }
    return false;
}

void LocalMousePolicy::sync_left(uint64_t now, bool down) {
    // Makes up for a release event that never arrived.
    if (left_latch_ && !down) left_released(now, now);
}

void LocalMousePolicy::motion(uint64_t t, uint64_t now, double dx, double dy) {
    if (!captured_) return;
    if (!allowed()) {
        not_allowed_while_captured();
        return;
    }
    // Old motion is dropped quietly here; valid_time() would refuse it and end the capture.
    if (across_ && t < epoch_) return;
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > 1e9 || std::fabs(dy) > 1e9 || !valid_time(t, now)) {
        release();
        return;
    }
    if (dx != 0 || dy != 0) dispatch(DARERU_MOUSE_MOTION, t, dx, dy);
}

bool LocalMousePolicy::wheel(uint64_t t, uint64_t now, double x, double y) {
    if (!captured_ || !allowed()) return false;
    // Unlike motion, a bad wheel amount is ignored and the capture goes on.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6 || std::fabs(y) > 1e6 || (x == 0 && y == 0))
        return false;
    if (!valid_time(t, now)) {
        release();
        return false;
    }
    dispatch(DARERU_MOUSE_WHEEL, t, x, y);
    return true;
}

void LocalMousePolicy::sample(uint64_t now, uint8_t* rx, uint8_t* ry) {
    if (!captured_) return;
    if (allowed()) {
        DAREruMouseStick stick{sizeof(DAREruMouseStick), 0, 0x80, 0x80};
        policy_.sample(now, &stick);
        // An inactive answer leaves the pad's own bytes alone; a malformed one is handled like
        // lost permission.
        if (stick.struct_size == sizeof(DAREruMouseStick) && stick.active <= 1 && stick.x <= 255 && stick.y <= 255) {
            if (stick.active) *rx = static_cast<uint8_t>(stick.x), *ry = static_cast<uint8_t>(stick.y);
            return;
        }
    }
    not_allowed_while_captured();
}

bool LocalMousePolicy::install(const DAREruMousePolicy* p) {
    if (registered_ || !p || p->struct_size != sizeof(DAREruMousePolicy) || p->hold_mode > 2 || !p->allowed ||
        !p->event || !p->sample)
        return false;
    // The record is copied, but its functions and whatever they use must stay valid until clear().
    policy_ = *p;
    registered_ = true;
    if (captured_ && cb_.capture) cb_.capture(cb_.context, false);
    reset_timing();
    return true;
}

void LocalMousePolicy::clear() {
    // Ends the capture while the old policy can still be told; afterwards only the callbacks are
    // kept.
    release();
    const LocalMouseCallbacks cb = cb_;
    *this = LocalMousePolicy(cb);
}

bool LocalMousePolicy::change_setting(bool& setting, bool on) {
    if (!registered_) return false;
    // The capture ends under the old setting, so no capture spans a change.
    if (captured_ && cb_.capture) cb_.capture(cb_.context, false);
    reset_timing();
    setting = on;
    return true;
}

bool LocalMousePolicy::persistent_capture(bool on) { return change_setting(persistent_, on); }
bool LocalMousePolicy::capture_across_transitions(bool on) { return change_setting(across_, on); }

}  // namespace psx
