// The BIOS thread-switch, guest-restore and saved-register trace rings: fixed records in static
// rings (present whether or not the debug server runs; a ring's block is allocated at its first
// record), each stored at slot sequence mod capacity under a 64-bit sequence. Read by the debug server's BIOS trace commands and by the
// freeze-dump sections. Emulation thread: one writer, readers on the same thread (the freeze
// dump reads them as they are).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"
#include "platform/lazy_memory.h"

struct ThreadTraceRecord {
    uint64_t seq;
    uint32_t kind;
    uint32_t current_tcb, target_tcb, current_state, target_state, current_ptr, target_pc, func, store_pc, ra, sp;
    uint32_t a0, a1, a2, a3, s0, s1, s2, s3, sr, epc;
    uint32_t saved_a0, saved_a1, saved_a2, saved_a3, saved_s0, saved_s1, saved_s2, saved_s3;
    uint32_t saved_sp, saved_ra, saved_pc, saved_sr;
    uint32_t task_ptr, task_state, task_mode, task_submode, istat, imask, frame;
    uint8_t in_exc;
};

struct RestoreTraceRecord {
    uint64_t seq;
    uint32_t kind;
    uint32_t jmp, target, cpu_pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3, s0, s1, sr, epc, istat, imask, frame;
    uint8_t in_exc;
};

struct SregTraceRecord {
    uint64_t seq;
    uint32_t tcb, func, ra, sp, s0, s1, s2, s3, s4, s5, s6, s7, prev_s0, prev_s1, prev_s2, prev_s3, a0, a1, a2, a3;
    uint32_t stk10, stk14, stk18, stk1c, stk20, stk28, stk40, task_ptr, task_state, task_mode, task_submode, frame;
    uint8_t reason;
};

constexpr uint64_t kThreadTraceCap = 65536, kRestoreTraceCap = 65536, kSregTraceCap = 262144;

// Records appended so far (the next sequence); a ring keeps the last Cap of them.
uint64_t thread_trace_seq(void);
uint64_t restore_trace_seq(void);
uint64_t sreg_trace_seq(void);
// The latest saved-register record appended; cleared with its ring.
const SregTraceRecord& sreg_trace_last(void);

// Store a copy of `r` under the next sequence (the copy's seq is that sequence).
void thread_trace_append(const ThreadTraceRecord& r);
void restore_trace_append(const RestoreTraceRecord& r);
void sreg_trace_append(const SregTraceRecord& r);

// Zero the records held and the sequence (and the latest saved-register record with its ring).
void thread_trace_clear(void);
void restore_trace_clear(void);
void sreg_trace_clear(void);

// The slot that sequence s maps to; null while the ring has no block (nothing recorded yet, or
// its allocation failed).
const ThreadTraceRecord* thread_trace_slot(uint64_t s);
const RestoreTraceRecord* restore_trace_slot(uint64_t s);
const SregTraceRecord* sreg_trace_slot(uint64_t s);

// The event kind's name; "unknown" for a kind the tables do not list.
const char* thread_kind_name(uint32_t kind);
const char* restore_kind_name(uint32_t kind);

// All three cleared (part of the debug recorders' reset); the sequences and the latest
// saved-register record as diagnostic records.
void bios_trace_rings_reset(void);
const PsxStateRecord* bios_trace_rings_state_records(size_t* count);
