// BIOS trace rings (see the header).
#include "diag/bios_trace_rings.h"

#include "core/state_contents.h"

namespace {

// Keeps three independent diagnostic histories, each a fixed ring paired with a 64-bit counter
// that is both the next sequence number and, modulo the capacity, the next slot. The templates
// hold the whole mechanism, and the public functions bind them to one ring and its counter. A ring
// and its counter must change together, or the sequence stored in a slot no longer leads back to
// it. Nothing here locks.
PsxLazyArray<ThreadTraceRecord, kThreadTraceCap> s_thread_trace;
PsxLazyArray<RestoreTraceRecord, kRestoreTraceCap> s_restore_trace;
PsxLazyArray<SregTraceRecord, kSregTraceCap> s_sreg_trace;
SregTraceRecord s_sreg_last;
uint64_t s_thread_trace_seq, s_restore_trace_seq, s_sreg_trace_seq;

// Only the index wraps, not the counter: with a capacity of 65536, sequence 65537 lands in slot 1
// and overwrites sequence 1.
template <class Record, size_t Cap>
Record& append(PsxLazyArray<Record, Cap>& ring, uint64_t& seq, const Record& r) {
    Record& slot = ring.slot(size_t(seq % Cap));
    slot = r;
    // Set after the copy, which brought the caller's own seq along.
    slot.seq = seq++;
    return slot;
}

// Numbering restarts at 0, so a sequence noted before a clear can name a different record
// afterwards.
template <class Record, size_t Cap>
void clear(PsxLazyArray<Record, Cap>& ring, uint64_t& seq) {
    ring.clear();
    seq = 0;
}

// Does not check that s is still held: after 65537 appends to a ring of 65536, sequence 0 yields
// the record numbered 65536. A caller has to compare the record's seq with s, and keep s below the
// counter because a zeroed slot also reads as seq 0.
template <class Record, size_t Cap>
const Record* slot_of(const PsxLazyArray<Record, Cap>& ring, uint64_t s) {
    const Record* block = ring.data();
    return block ? &block[s % Cap] : nullptr;
}

}  // namespace

void thread_trace_append(const ThreadTraceRecord& r) { append(s_thread_trace, s_thread_trace_seq, r); }
void restore_trace_append(const RestoreTraceRecord& r) { append(s_restore_trace, s_restore_trace_seq, r); }
// Copies the stored slot rather than r, so the latest record carries its assigned sequence.
void sreg_trace_append(const SregTraceRecord& r) { s_sreg_last = append(s_sreg_trace, s_sreg_trace_seq, r); }

void thread_trace_clear(void) { clear(s_thread_trace, s_thread_trace_seq); }
void restore_trace_clear(void) { clear(s_restore_trace, s_restore_trace_seq); }
void sreg_trace_clear(void) {
    clear(s_sreg_trace, s_sreg_trace_seq);
    // The latest record is a separate copy that clearing the ring does not touch.
    s_sreg_last = SregTraceRecord{};
}

const ThreadTraceRecord* thread_trace_slot(uint64_t s) { return slot_of(s_thread_trace, s); }
const RestoreTraceRecord* restore_trace_slot(uint64_t s) { return slot_of(s_restore_trace, s); }
const SregTraceRecord* sreg_trace_slot(uint64_t s) { return slot_of(s_sreg_trace, s); }

uint64_t thread_trace_seq(void) { return s_thread_trace_seq; }
uint64_t restore_trace_seq(void) { return s_restore_trace_seq; }
uint64_t sreg_trace_seq(void) { return s_sreg_trace_seq; }
const SregTraceRecord& sreg_trace_last(void) { return s_sreg_last; }

const char* thread_kind_name(uint32_t kind) {
    // The numbering has gaps: 14 to 19, for example, fall through to the default, so the result is
    // never null.
    switch (kind) {
    case 1: return "save";
    case 2: return "restore";
    case 3: return "change_enter";
    case 4: return "invalid";
    case 5: return "same";
    case 6: return "inactive_current";
    case 7: return "target_missing";
    case 8: return "switch_to";
    case 9: return "switch_back";
    case 10: return "fiber_entry";
    case 11: return "fiber_done";
    case 12: return "fiber_return_restore";
    case 13: return "fiber_dispatch_exit";
    case 20: return "syscall3_enter";
    case 24: return "syscall3_enter_in_exc";
    case 26: return "fiber_dispatch_exit_in_exc";
    case 30: return "inexc_switch_escape";
    case 31: return "inexc_switch_defer";
    case 32: return "deferred_switch_escape";
    case 33: return "deferred_switch_stale";
    case 34: return "syscall3_in_exc_switch";
    default: return "unknown";
    }
}

const char* restore_kind_name(uint32_t kind) {
    switch (kind) {
    case 1: return "restore_escape";
    case 2: return "rfe_escape";
    case 3: return "restore_resume";
    case 4: return "rfe_resume";
    default: return "unknown";
    }
}

void bios_trace_rings_reset(void) {
    thread_trace_clear();
    restore_trace_clear();
    sreg_trace_clear();
}

const PsxStateRecord* bios_trace_rings_state_records(size_t* count) {
    // Static, so the returned pointer stays valid after the call.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("bios_trace.thread_ring", s_thread_trace, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("bios_trace.restore_ring", s_restore_trace, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("bios_trace.sreg_ring", s_sreg_trace, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("bios_trace.thread_seq", s_thread_trace_seq, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("bios_trace.restore_seq", s_restore_trace_seq, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("bios_trace.sreg_seq", s_sreg_trace_seq, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("bios_trace.sreg_last", s_sreg_last, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
