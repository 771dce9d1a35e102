// Tier holds: while a replay or netplay needs determinism, execution stays on the interpreter
// (native off, no module loaded, registered or published), and the witness proves afterwards
// that nothing native happened during the hold. Emulation thread only.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/psx_cycles.h"
#include "exec/overlay_internal.h"
#include "exec/text_out.h"

namespace ovl {

namespace {

// Saturates instead of wrapping; the overflow flag then says that the counts are no longer exact.
void witness_add(uint64_t& c) {
    if (c == ~0ull) L().tier.overflow = 1;
    else ++c;
}

// Compares the present state with the figures taken when the hold began and returns what differs:
// 1 native execution on, 2 candidate count, 4 module count, 8 native calls. With 40 candidates at
// the start and 41 now, bit 2 is returned. Without a hold the result is 0.
uint32_t evaluate(uint32_t pc) {
    Loader& g = L();
    TierWitness& t = g.tier;
    if (!tier_held()) return 0;
    uint32_t bits = 0;
    if (g.native_exec) bits |= 1;
    if (int32_t(g.cands.size()) != t.begin_candidates) bits |= 2;
    if (int32_t(g.owners.size()) != t.begin_dlls) bits |= 4;
    if (g.native_calls != t.begin_native_entries) bits |= 8;
    if (bits) {
        // Only the first violation gets its frame, cycle and pc noted; the bits themselves
        // accumulate, and a new hold does not clear them.
        if (!t.violations) {
            t.first_violation_frame = host_frame();
            t.first_violation_cycle = psx_get_cycle_count();
            t.first_violation_pc = pc;
        }
        t.violations |= bits;
    }
    return bits;
}


// The text goes into the JSON without escaping, so only characters that need none are accepted, up
// to 96 of them. An empty string passes.
bool measurement_ok(const char* v) {
    if (!v || std::strlen(v) > 96) return false;
    for (const char* p = v; *p; ++p) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_'))
            return false;
    }
    return true;
}

}  // namespace

int tier_held() { return L().tier.holders[0] > 0 || L().tier.holders[1] > 0; }
uint32_t tier_check(uint32_t pc) { return evaluate(pc); }
// During a hold the answer is 0 for every pc, and each refusal is counted in the witness. Without
// one, nothing is evaluated or counted.
int tier_native_allowed(uint32_t pc) {
    if (!tier_held()) return 1;
    evaluate(pc);
    witness_add(L().tier.dispatch_checks);
    witness_add(L().tier.blocked_dispatches);
    return 0;
}
void tier_note_admission() {
    evaluate(0);
    witness_add(L().tier.admission_checks);
    witness_add(L().tier.blocked_admissions);
}

}  // namespace ovl

using namespace ovl;

extern "C" {

int overlay_loader_tier_hold(int holder) {
    Loader& g = L();
    TierWitness& t = g.tier;
    if (holder != 0 && holder != 1) return 0;
    // Refused rather than wrapped, since a count that turned negative would no longer read as
    // held.
    if (t.holders[holder] == 0x7FFFFFFF) {
        t.overflow = 1;
        return 0;
    }
    // Only the first hold of either holder opens an interval. A nested one would save the
    // native_exec already forced to 0, and the last release would then restore the wrong value.
    if (!tier_held()) {
        t.saved_native_exec = g.native_exec;
        t.begin_frame = host_frame();
        t.begin_cycle = psx_get_cycle_count();
        t.begin_candidates = int32_t(g.cands.size());
        t.begin_dlls = int32_t(g.owners.size());
        t.begin_native_entries = g.native_calls;
        witness_add(t.intervals);
        g.native_exec = 0;
    }
    ++t.holders[holder];
    // Has to follow the increment, because evaluate does nothing while no holder is counted.
    evaluate(0);
    return 1;
}

void overlay_loader_tier_release(int holder) {
    Loader& g = L();
    TierWitness& t = g.tier;
    // A release without a matching hold is ignored, so it cannot end the other holder's interval.
    if ((holder != 0 && holder != 1) || t.holders[holder] == 0) return;
    // The last look at the interval, taken before the count drops and evaluate goes quiet.
    evaluate(0);
    // Holds nest: two by holder 0 and one by holder 1 take three releases, and only the last
    // restores native_exec.
    if (--t.holders[holder] == 0 && t.holders[1 - holder] == 0) {
        t.end_frame = host_frame();
        t.end_cycle = psx_get_cycle_count();
        t.end_candidates = int32_t(g.cands.size());
        t.end_dlls = int32_t(g.owners.size());
        t.end_native_entries = g.native_calls;
        g.native_exec = t.saved_native_exec;
    }
}

void overlay_loader_set_load_freeze(int on) {
    Loader& g = L();
    // The flag is stored even during a hold, but loading stays frozen until the hold ends, so the
    // attempt to lift it is counted as blocked.
    if (!on && tier_held()) witness_add(g.tier.blocked_flag_changes);
    g.tier.load_freeze = on ? 1 : 0;
}
int overlay_loader_load_frozen(void) { return tier_held() || L().tier.load_freeze; }

void overlay_loader_tier_witness(OverlayTierWitness* out) {
    Loader& g = L();
    // Brings the violation bits up to date before they are copied.
    evaluate(0);
    const TierWitness& t = g.tier;
    OverlayTierWitness w{};
    w.holders[0] = t.holders[0], w.holders[1] = t.holders[1];
    w.native_exec = g.native_exec;
    const bool held = tier_held();
    w.load_frozen = held ? 1 : t.load_freeze;
    w.candidates = int32_t(g.cands.size());
    w.dlls = int32_t(g.owners.size());
    w.native_entries = g.native_calls;
    w.intervals = t.intervals, w.admission_checks = t.admission_checks, w.blocked_admissions = t.blocked_admissions;
    w.dispatch_checks = t.dispatch_checks, w.blocked_dispatches = t.blocked_dispatches, w.blocked_flag_changes = t.blocked_flag_changes;
    w.begin_frame = t.begin_frame, w.begin_cycle = t.begin_cycle, w.begin_candidates = t.begin_candidates, w.begin_dlls = t.begin_dlls,
    w.begin_native_entries = t.begin_native_entries;
    // An open interval has no end yet, so the present figures stand in for it; otherwise those
    // stored by the last release are reported.
    if (held) {
        w.end_frame = host_frame(), w.end_cycle = psx_get_cycle_count(), w.end_candidates = w.candidates, w.end_dlls = w.dlls,
        w.end_native_entries = w.native_entries;
    } else {
        w.end_frame = t.end_frame, w.end_cycle = t.end_cycle, w.end_candidates = t.end_candidates, w.end_dlls = t.end_dlls,
        w.end_native_entries = t.end_native_entries;
    }
    w.violations = t.violations;
    w.first_violation_frame = t.first_violation_frame, w.first_violation_cycle = t.first_violation_cycle;
    w.first_violation_pc = t.first_violation_pc;
    w.overflow = t.overflow;
    *out = w;
}

int overlay_loader_tier_witness_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    OverlayTierWitness w;
    overlay_loader_tier_witness(&w);
    const char* id = std::getenv("PSX_TIER_WITNESS_ID");
    typedef unsigned long long ull;
    TextOut o(buf, size);
    o.add("{\"schema\":\"overlay-tier-witness-v1\",\"source\":\"\",\"tree\":\"\",\"measurement\":\"%s\",", measurement_ok(id) ? id : "");
    o.add("\"holders\":{\"replay\":%d,\"netplay\":%d},\"native_exec\":%d,\"load_frozen\":%d,\"candidates\":%d,\"dlls\":%d,", w.holders[0],
          w.holders[1], w.native_exec, w.load_frozen, w.candidates, w.dlls);
    o.add("\"native_entries\":%llu,\"intervals\":%llu,\"admission_checks\":%llu,\"blocked_admissions\":%llu,\"dispatch_checks\":%llu,",
          ull(w.native_entries), ull(w.intervals), ull(w.admission_checks), ull(w.blocked_admissions), ull(w.dispatch_checks));
    o.add("\"blocked_dispatches\":%llu,\"blocked_flag_changes\":%llu,", ull(w.blocked_dispatches), ull(w.blocked_flag_changes));
    o.add("\"begin\":{\"frame\":%llu,\"cycle\":%llu,\"candidates\":%d,\"dlls\":%d,\"native_entries\":%llu},", ull(w.begin_frame),
          ull(w.begin_cycle), w.begin_candidates, w.begin_dlls, ull(w.begin_native_entries));
    o.add("\"end\":{\"frame\":%llu,\"cycle\":%llu,\"candidates\":%d,\"dlls\":%d,\"native_entries\":%llu},", ull(w.end_frame),
          ull(w.end_cycle), w.end_candidates, w.end_dlls, ull(w.end_native_entries));
    o.add("\"violations\":%u,\"first_violation\":{\"frame\":%llu,\"cycle\":%llu,\"pc\":%u},\"overflow\":%d}", w.violations,
          ull(w.first_violation_frame), ull(w.first_violation_cycle), w.first_violation_pc, w.overflow);
    // Cut-off JSON would be unreadable, so a buffer that is too small gets an empty string and a
    // result of 0.
    if (!o.fits()) {
        buf[0] = 0;
        return 0;
    }
    return o.len;
}

}  // extern "C"
