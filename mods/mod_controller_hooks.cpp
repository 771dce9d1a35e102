// Mod controller sources and pad transforms (see the header).
#include "mods/mod_controller_hooks.h"

#include <cstdio>

namespace {

// Holds one controller source and one pad transform, runs their callbacks and replaces an invalid
// answer with a neutral record. mod_controller_source_sample caches its answer until
// mod_controller_source_begin_frame or a new registration drops it, while the transform runs
// afresh on each mod_pad_transform_run call. Both halves live in the static s, and both turn a
// removal or reset into a release_pending flag that the next sample or run spends on one neutral
// answer.
struct Source {
    DAREruControllerSourceFn fn;
    bool connected, release_pending;
    bool cache_valid;
    int cache_answer;
    DAREruControllerState cache_state;
    int cache_released;
};

struct Transform {
    bool active, release_pending;
    DAREruPadTransform registration;
    DAREruPadTransformFn fn;
};

// Both halves sit in one object so that the single settings record at the end covers them
// together.
struct State {
    Source source;
    Transform transform;
};
State s;

struct Counters {
    uint32_t bad_states, bad_frames;
} s_counts;

constexpr uint32_t kBadLineEvery = 600;

// True for counts 1, 601, 1201 and so on, so callers raise the counter before asking; a count of 0
// gives false.
bool complain_now(uint32_t count) { return count % kBadLineEvery == 1; }

// The size must match exactly, so a longer record is refused just like a shorter one.
bool valid_state(const DAREruControllerState& st) {
    return st.struct_size == sizeof(DAREruControllerState) && st.buttons <= 0xFFFF && st.left_x <= 255 &&
           st.left_y <= 255 && st.right_x <= 255 && st.right_y <= 255 && st.analog <= 1;
}

// `allowed` holds one bit per pad type: 5 (binary 0101) admits types 0 and 2. Testing pad_type
// against 3 first keeps the shift count small.
bool valid_output(const DAREruPadOutput& o, uint32_t allowed) {
    if (o.struct_size != sizeof(DAREruPadOutput) || o.buttons > 0xFFFF || o.pad_type > 3 || !(allowed >> o.pad_type & 1))
        return false;
    for (uint32_t v : o.values)
        if (v > 255) return false;
    return true;
}

// Stores and delivers the answer in one step, so a second sample in the same frame gets the same
// state, released flag and result without running the source again.
int cache(const DAREruControllerState& state, int released, int answer, DAREruControllerState* out, int* out_released) {
    s.source.cache_valid = true;
    s.source.cache_answer = answer;
    s.source.cache_state = state;
    s.source.cache_released = released;
    *out = state;
    if (out_released) *out_released = released;
    return answer;
}

}  // namespace

extern "C" {

DAREruControllerState mod_neutral_controller_state(void) {
    return {sizeof(DAREruControllerState), 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1};
}

// The first four values are left x, left y, right x and right y, the order mod_pad_transform_run
// uses too; the last three rest at 0.
DAREruPadOutput mod_neutral_pad_output(uint32_t pad_type) {
    return {sizeof(DAREruPadOutput), 0xFFFF, pad_type, {0x80, 0x80, 0x80, 0x80, 0, 0, 0}};
}

int psx_mod_set_controller_source(uint32_t player, DAREruControllerSourceFn source) {
    if (player != 0) return 0;
    // A new source cancels a release still owed. A null one owes a release only if a source was
    // installed, and clearing twice leaves the first release pending.
    if (source) s.source.release_pending = false;
    else if (s.source.fn) s.source.release_pending = true;
    s.source.fn = source;
    s.source.cache_valid = false;
    s_counts.bad_states = 0;
    // Installing also marks the source connected, so a mod that wants it to start unplugged must
    // call psx_mod_set_controller_source_connected afterwards.
    s.source.connected = source != nullptr;
    return 1;
}

int psx_mod_set_controller_source_connected(uint32_t player, int connected) {
    if (player != 0 || (connected != 0 && connected != 1)) return 0;
    s.source.connected = connected == 1;
    return 1;
}

int mod_controller_source_connected(int player) { return player == 0 && s.source.connected; }
int mod_controller_source_present(int player) { return player == 0 && s.source.fn != nullptr; }

void mod_controller_source_reset(void) {
    // Read before the wipe below, which would lose it: a pad the source was holding still has to
    // be released once.
    const bool pending = s.source.fn != nullptr || s.source.release_pending;
    s.source = Source{};
    s.source.release_pending = pending;
    s_counts.bad_states = 0;
}

void mod_controller_source_begin_frame(void) { s.source.cache_valid = false; }

int mod_controller_source_sample(int player, DAREruControllerState* state, int* released) {
    if (player != 0 || !state) return 0;
    if (released) *released = 0;
    if (s.source.cache_valid) {
        *state = s.source.cache_state;
        if (released) *released = s.source.cache_released;
        return s.source.cache_answer;
    }
    const DAREruControllerState neutral = mod_neutral_controller_state();
    if (s.source.release_pending) {
        // The flag is spent here, but later calls in this frame still see released as 1 through
        // the cache.
        s.source.release_pending = false;
        return cache(neutral, 1, 1, state, released);
    }
    if (!s.source.fn) return cache(neutral, 0, 0, state, released);
    // The source starts from a neutral record with the size filled in, so fields it leaves alone
    // stay valid.
    DAREruControllerState st = neutral;
    // A source that declines still speaks for the player: the answer is 1 with a neutral pad, not
    // the 0 given when there is no source.
    if (!s.source.fn(&st)) return cache(neutral, 0, 1, state, released);
    if (!valid_state(st)) {
        if (complain_now(++s_counts.bad_states))
            std::fprintf(stderr,
                         "ambertide: mod controller source (player %u) returned an invalid state (struct_size %u, "
                         "expected %u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so far)\n",
                         0u, st.struct_size, unsigned(sizeof(DAREruControllerState)), st.buttons, st.left_x, st.left_y,
                         st.right_x, st.right_y, st.analog, s_counts.bad_states);
        return cache(neutral, 0, 1, state, released);
    }
    // With analog off the stick values carry no meaning, so whatever the source left there is
    // centred.
    if (st.analog == 0) st.left_x = st.left_y = st.right_x = st.right_y = 0x80;
    return cache(st, 0, 1, state, released);
}

int psx_mod_set_pad_transform(uint32_t player, const DAREruPadTransform* t) {
    if (player != 0) return 0;
    if (!t) {
        if (s.transform.active) s.transform.release_pending = true;
        s.transform.active = false;
        s.transform.fn = nullptr;
        return 1;
    }
    // Example: allowed_types 6 admits types 1 and 2, so initial_type 0 is refused. A refusal
    // returns before any state changes, and a transform already installed keeps running.
    if (t->struct_size != sizeof(DAREruPadTransform) || !t->callback || t->allowed_types < 1 || t->allowed_types > 15 ||
        t->initial_type > 3 || !(t->allowed_types >> t->initial_type & 1)) {
        std::fprintf(stderr,
                     "ambertide: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
                     "allowed_types 0x%x, initial_type %u\n",
                     player, t->struct_size, unsigned(sizeof(DAREruPadTransform)), t->callback ? "set" : "NULL",
                     t->allowed_types, t->initial_type);
        return 0;
    }
    // The record is copied, so the caller's may go away after the call; the callback itself must
    // stay callable.
    s.transform.registration = *t;
    s.transform.fn = t->callback;
    s.transform.active = true;
    s.transform.release_pending = false;
    s_counts.bad_frames = 0;
    return 1;
}

void mod_pad_transform_reset(void) {
    const bool pending = s.transform.active || s.transform.release_pending;
    s.transform = Transform{};
    s.transform.release_pending = pending;
    s_counts.bad_frames = 0;
}

int mod_pad_transform_initial_type(int player) {
    return player == 0 && s.transform.active ? static_cast<int>(s.transform.registration.initial_type) : -1;
}

int mod_pad_transform_run(int player, const DAREruPadFrame* frame, const DAREruPadOutput* base, DAREruPadOutput* out) {
    if (player != 0 || !frame || !out) return 0;
    if (!s.transform.active) {
        if (!s.transform.release_pending) return 0;
        s.transform.release_pending = false;
        *out = mod_neutral_pad_output(frame->pad_type);
        return 1;
    }
    DAREruPadOutput work = base ? *base
                                : DAREruPadOutput{sizeof(DAREruPadOutput), frame->buttons, frame->pad_type,
                                                  {frame->left_x, frame->left_y, frame->right_x, frame->right_y, 0, 0, 0}};
    // Kept because the callback may have altered `work` before declining.
    const DAREruPadOutput before = work;
    if (!s.transform.fn(*frame, &work)) {
        *out = before;
        return 1;
    }
    // The mask comes from the registration, so a transform may change the pad type from frame to
    // frame, but only among the types it declared.
    if (valid_output(work, s.transform.registration.allowed_types)) {
        *out = work;
        return 1;
    }
    if (complain_now(++s_counts.bad_frames))
        std::fprintf(stderr,
                     "ambertide: mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, "
                     "buttons 0x%x); delivering neutral (%u so far)\n",
                     0u, work.struct_size, work.pad_type, work.buttons, s_counts.bad_frames);
    *out = mod_neutral_pad_output(frame->pad_type);
    return 1;
}

const PsxStateRecord* mod_controller_hooks_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("mod_controller_hooks.state", s, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("mod_controller_hooks.counters", s_counts, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // extern "C"
