// Launch-timing scopes and their ring (see the header).
#include "mods/mod_launch_timing.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace AmbertideV4 {
namespace {

// Measures nested launch phases and keeps the results in a ring of 256 records. A scope takes an
// ID from the ring when it opens, notes the scope already open on its thread as its parent and
// becomes the current one; when it ends it puts the former scope back and writes its record.
// Records therefore appear in the order the phases end, a child before its parent. Scopes must end
// on the thread that opened them, in reverse order of opening. The ring's mutex guards the ID
// counter, the write count and the slots, and the snapshot reads under the same lock.
struct ThreadScope {
    HostLaunchTimingRing* ring = nullptr;
    uint64_t id = 0;
};
// The innermost open scope of this thread. A null ring means that none is open.
thread_local ThreadScope t_scope;

// Uses the steady clock, so a change of the system time cannot make a duration negative. The
// values are good for differences and ordering, not as a time of day.
uint64_t now_us() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count()) /
           1000;
}

// Copies a label cut to 63 bytes; true when it had to be cut.
bool put_label(char (&out)[64], const char* text) {
    // A null label leaves the field as it was, which in a fresh record is an empty string.
    if (!text) return false;
    const size_t n = std::strlen(text);
    const size_t k = std::min<size_t>(n, 63);
    std::memcpy(out, text, k);
    out[k] = 0;
    // A label of 63 bytes fits whole beside its terminator, and one of 64 is reported as cut.
    return n > 63;
}

}  // namespace

// The ring is built on first use, and C++ makes that construction safe when several threads arrive
// together, so a scope does not depend on the order of static initialisation.
HostLaunchTimingRing& host_launch_timing_ring() {
    static HostLaunchTimingRing ring;
    return ring;
}

// The thread's current scope is copied into the saved members first, because the last statement of
// the body replaces it and the destructor has to bring it back.
HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char* package, const char* feature,
                                             HostLaunchTimingRing& ring)
    : ring_(ring), saved_ring_(t_scope.ring), saved_id_(t_scope.id) {
    {
        // The lock covers just the counter, not the life of the scope, so phases on different
        // threads can overlap. IDs start at 1, which leaves 0 free to mean "no parent".
        std::lock_guard<std::mutex> lock(ring.mutex);
        rec_.scope_id = ++ring.next_id;
    }
    // IDs are counted per ring, so an enclosing scope that writes to another ring is not named as
    // parent: its number could belong to an unrelated record here.
    rec_.parent_id = saved_ring_ == &ring ? saved_id_ : 0;
    rec_.stage = stage;
    // The single | matters: with || a cut package label would end the test early and the feature
    // label would not be copied.
    rec_.labels_truncated = (put_label(rec_.package, package) | put_label(rec_.feature, feature)) ? 1u : 0u;
    // The start is read after the lock and the label copies, so neither counts towards the phase.
    rec_.start_us = now_us();
    t_scope = {&ring, rec_.scope_id};
}

HostLaunchTimingScope::~HostLaunchTimingScope() {
    // The duration is taken before the ring is locked, so waiting for another thread is not
    // counted in it.
    rec_.duration_us = now_us() - rec_.start_us;
    // The flag starts out false, so a phase left by an early return or an exception is recorded as
    // failed.
    rec_.ok = ok ? 1u : 0u;
    t_scope = {saved_ring_, saved_id_};
    std::lock_guard<std::mutex> lock(ring_.mutex);
    // Sequence numbers start at 1 and number n goes to slot (n - 1) % 256, so record 257 takes
    // slot 0 and replaces record 1.
    rec_.seq = ++ring_.written;
    ring_.slots[(rec_.seq - 1) % 256] = rec_;
}

}  // namespace AmbertideV4

extern "C" {

// The counts and the copies are taken under one lock, so they describe the same moment. A null out
// still fills both counts and returns 0, which lets a reader ask for the totals alone.
unsigned host_launch_timing_snapshot(AmbertideV4::HostLaunchTimingEntry* out, unsigned max, uint64_t* total,
                                     uint64_t* overwritten) {
    auto& ring = AmbertideV4::host_launch_timing_ring();
    std::lock_guard<std::mutex> lock(ring.mutex);
    const uint64_t w = ring.written;
    if (total) *total = w;
    // After 300 records this reports 44 as overwritten.
    if (overwritten) *overwritten = w > 256 ? w - 256 : 0;
    if (!out) return 0;
    const unsigned n = unsigned(std::min<uint64_t>({w, 256, max}));
    // With 300 written and room for 10, the copy starts at slot 290 % 256 = 34, which holds record
    // 291, and ends at slot 43 with record 300.
    for (unsigned i = 0; i < n; i++) out[i] = ring.slots[(w - n + i) % 256];
    return n;
}

// The names are found by position, so their order must follow HostLaunchStage. A stage added to
// the enum needs its name at the same place here.
const char* host_launch_timing_stage_name(unsigned stage) {
    static const char* const names[] = {
        "provider_commit", "runtime_commit",   "commit",        "disc_hash",         "prepare_resources",
        "media_provider",  "resolve",          "overlay_verify", "derived_disc",     "save_state",
        "build_disc_index", "overlay_worker",  "overlay_join",  "plugin_activation", "plugin_callback",
        "provider_netplay_commit",
    };
    // A number beyond the table gives "unknown" instead of reading past its end.
    return stage < sizeof names / sizeof names[0] ? names[stage] : "unknown";
}

}  // extern "C"
