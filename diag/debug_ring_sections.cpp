// Debug ring sections (see the header): formatted printing straight into the caller's file.
#include "diag/debug_ring_sections.h"

#include "core/dma.h"
#include "diag/bios_trace_rings.h"
#include "diag/debug_recorders.h"
#include "diag/debug_recorders_internal.h"
#include "diag/debug_write_traces_internal.h"
#include "exec/interp_debug_logs.h"

namespace {

using ull = unsigned long long;

// The record keeps its kind as a character code; a code outside the three still gives a word, so
// the JSON string is never empty.
const char* dma_kind(uint32_t k) { return k == 'S' ? "start" : k == 'W' ? "write" : k == 'C' ? "complete" : "unknown"; }

// The slots of the last min(total, capacity, max) entries of a ring with a head, oldest first:
// before it wrapped they are total - n .. total - 1, after it the n slots before the head.
template <class Each>
void last_of_headed_ring(uint64_t total, uint32_t head, uint32_t capacity, int max, Each each) {
    // Until the ring has wrapped, total is also the number of slots in use; after that the
    // capacity is.
    uint64_t n = total < capacity ? total : capacity;
    // A negative max has to become 0 before the cast, because uint64_t(-1) is the largest value
    // and would select the whole ring.
    if (max < 0) n = 0;
    else if (uint64_t(max) < n) n = uint64_t(max);
    // One past the newest slot, before the modulus. With capacity 8, total 20 and head 4, end is
    // 12; for n = 3 the loop visits 9, 10 and 11, which are slots 1, 2 and 3. Adding the capacity
    // keeps end - n from going below zero when head is small.
    const uint64_t end = total <= capacity ? total : uint64_t(head) + capacity;
    for (uint64_t i = 0; i < n; ++i) each((end - n + i) % capacity, i == 0 ? "" : ",");
}

}  // namespace

// Prints the short records of the all-writes ring. Addresses and values become hexadecimal
// strings, since JSON has no hexadecimal numbers; seq, frame and width stay plain numbers.
extern "C" void debug_server_freeze_dump_wtrace_all_json(FILE* f, int max) {
    if (!f) return;
    std::fputc('[', f);
    const DebugTraceState& t = g_debug_traces;
    // The opening bracket is already out here, so a ring without storage skips the loop and leaves
    // an empty array.
    if (const WtraceAllRecord* ring = g_wtrace_all_ring.data())
        last_of_headed_ring(t.all_seq, t.all_head, kWtraceAllCap, max, [&](uint64_t slot, const char* sep) {
            const WtraceAllRecord& w = ring[slot];
            std::fprintf(f, "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                         sep, (ull)w.seq, w.addr, w.new_value, w.pc, w.ra, w.frame, unsigned(w.w));
        });
    std::fputc(']', f);
}

// Uses the same slot walk as the all-writes dump, but on the ring whose records also carry the old
// value and the registers at the store.
extern "C" void debug_server_freeze_dump_wtrace_json(FILE* f, int max) {
    if (!f) return;
    std::fputc('[', f);
    const DebugTraceState& t = g_debug_traces;
    if (const WtraceRecord* ring = g_wtrace_ring.data())
        last_of_headed_ring(t.wtrace_seq, t.wtrace_head, kWtraceCap, max, [&](uint64_t slot, const char* sep) {
            const WtraceRecord& w = ring[slot];
            std::fprintf(f,
                         "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\",\"func\":\"0x%08X\","
                         "\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
                         "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                         sep, (ull)w.seq, w.addr, w.old_value, w.new_value, w.ra, w.func, w.pc, w.cpu_pc, w.sp, w.v0, w.v1,
                         w.a0, w.a1, w.a2, w.a3, w.t0, w.t1, w.frame, unsigned(w.w));
        });
    std::fputc(']', f);
}

extern "C" void debug_server_freeze_dump_frame_history_json(FILE* f, int max) {
    if (!f) return;
    std::fputc('[', f);
    const uint64_t count = g_debug_rec.history_count;
    // Frames are numbered from 0 and count is the next number, so the frames that can still be
    // held are oldest to count - 1.
    const uint64_t oldest = count > kFrameHistory ? count - kFrameHistory : 0;
    const uint64_t want = max < 0 ? 0 : uint64_t(max);
    const char* sep = "";
    // Starts at the later of the two limits. With count 100, oldest 0 and max 10 it starts at 90;
    // with max 0 it starts at count, and the loop does not run. Comparing count - oldest with want
    // first means that count - want cannot wrap below zero.
    for (uint64_t fr = count - oldest > want ? count - want : oldest; fr < count; ++fr) {
        const FrameHistoryRecord* h = debug_frame_history_get(fr);
        // A frame whose record is not held is left out, so the array can be shorter than max.
        if (!h) continue;
        std::fprintf(f,
                     "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
                     "\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,"
                     "\"total_dispatches\":%llu,\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                     sep, h->frame, h->verify, h->sr, h->cause, h->epc, h->i_stat, h->i_mask, h->pad_word, h->sio_stat,
                     h->sio_ctrl, h->dispatch_count, (ull)h->host_frame, h->disp_x, h->disp_y, h->disp_w, h->disp_h,
                     unsigned(h->disp_off), h->last_func);
        // Set after a record was printed, not per loop step, so a skipped frame leaves no stray
        // comma.
        sep = ",";
    }
    std::fputc(']', f);
}

// The last min(total, capacity, max) sequences of a ring without a head, oldest first.
template <class Each>
void last_of_ring(uint64_t total, uint64_t capacity, int max, Each each) {
    // Unlike the headed version this one works out sequence numbers, not slots; the callback turns
    // a sequence into its record.
    uint64_t n = total < capacity ? total : capacity;
    if (max < 0) n = 0;
    else if (uint64_t(max) < n) n = uint64_t(max);
    // With total 10 and n = 3 this hands out 7, 8 and 9. With n = 0 it starts at total and calls
    // nothing.
    for (uint64_t s = total - n; s < total; ++s) each(s, s == total - n ? "" : ",");
}

extern "C" void debug_server_freeze_dump_thread_trace_json(FILE* f, int max) {
    if (!f) return;
    std::fputc('[', f);
    // thread_trace_slot looks the record up by its sequence number, so the ring's layout stays out
    // of this file.
    last_of_ring(thread_trace_seq(), kThreadTraceCap, max, [&](uint64_t s, const char* sep) {
        const ThreadTraceRecord* held = thread_trace_slot(s);
        if (!held) return;
        const ThreadTraceRecord& r = *held;
        std::fprintf(f,
                     "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
                     "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"target_pc\":\"0x%08X\",\"func\":\"0x%08X\","
                     "\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                     "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                     sep, (ull)r.seq, r.kind, thread_kind_name(r.kind), r.current_tcb, r.target_tcb, r.current_state,
                     r.target_state, r.target_pc, r.func, r.store_pc, r.ra, r.sp, r.a0, r.a1, r.sr, r.epc, r.istat, r.imask,
                     r.frame, unsigned(r.in_exc));
    });
    std::fputc(']', f);
}

extern "C" void debug_server_freeze_dump_restore_trace_json(FILE* f, int max) {
    if (!f) return;
    std::fputc('[', f);
    // Same walk as the thread trace, with the restore trace's own counter, capacity and lookup.
    last_of_ring(restore_trace_seq(), kRestoreTraceCap, max, [&](uint64_t s, const char* sep) {
        const RestoreTraceRecord* held = restore_trace_slot(s);
        if (!held) return;
        const RestoreTraceRecord& r = *held;
        std::fprintf(f,
                     "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                     "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                     sep, (ull)r.seq, r.kind, restore_kind_name(r.kind), r.jmp, r.target, r.cpu_pc, r.func, r.store_pc,
                     r.byte_seq, r.ra, r.sp, r.sr, r.epc, r.istat, r.imask, r.frame, unsigned(r.in_exc));
    });
    std::fputc(']', f);
}

// No recorder fills the function-entry ring in this program (its hook does nothing).
extern "C" void debug_server_freeze_dump_fn_entry_json(FILE* f, int) {
    // The maximum is unnamed because it cannot matter; a null file is still accepted.
    if (f) std::fputs("[]", f);
}

extern "C" void debug_server_freeze_dump_dirty_block_json(FILE* f, int max) {
    if (!f) return;
    std::fputc('[', f);
    const uint64_t count = interp_debug_logs()->g_dirty_ram_block_log_seq;
    const DirtyRamBlockLog& b = interp_debug_logs()->g_dirty_ram_block_log;
    // The counter is one ahead of the newest record, so after 5 blocks the record must carry seq
    // 4. Testing count first matters: with count 0 the subtraction would wrap. One record is the
    // most there is, so a max of 1 and a max of 100 give the same output.
    if (count && max > 0 && b.seq == count - 1)
        std::fprintf(f,
                     "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                     "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                     (ull)b.seq, b.target, b.ra, b.a0, b.a1, b.a2, b.a3, b.t0, b.t1, b.sp, b.frame);
    std::fputc(']', f);
}

// Writes an object instead of a bare array, so that a reader can tell from total and oldest how
// much of the trace had already been overwritten.
extern "C" void debug_server_freeze_dump_dma_trace_json(FILE* f, int max) {
    if (!f) return;
    const DmaTraceEntry* ring = nullptr;
    // Hands back the ring's address through the argument and the number of records ever written as
    // the result.
    const uint64_t total = dma_debug_get_trace(&ring);
    const uint64_t oldest = total > DMA_TRACE_ENTRIES ? total - DMA_TRACE_ENTRIES : 0;
    const uint64_t n = max < 0 ? 0 : uint64_t(max) < DMA_TRACE_ENTRIES ? uint64_t(max) : DMA_TRACE_ENTRIES;
    // With total 50, oldest 0 and max 20 this starts at sequence 30; if fewer than n are held, it
    // starts at oldest.
    const uint64_t from = total - oldest > n ? total - n : oldest;
    std::fprintf(f, "{\"total\":%llu,\"oldest\":%llu,\"entries\":[", (unsigned long long)total, (unsigned long long)oldest);
    unsigned emitted = 0;
    // The ring is tested in the loop condition, so without one the header and an empty entries
    // list still come out.
    for (uint64_t s = from; ring && s < total; ++s) {
        const DmaTraceEntry& e = ring[s % DMA_TRACE_ENTRIES];
        // A slot is used again after DMA_TRACE_ENTRIES records. Comparing the stored sequence
        // drops a slot that holds some other record than the one asked for.
        if (e.seq != s) continue;
        std::fprintf(f,
                     "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\","
                     "\"mask\":\"0x%08X\",\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
                     "\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\",\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\","
                     "\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                     emitted ? "," : "", (unsigned long long)e.seq, e.frame, dma_kind(e.kind), unsigned(e.channel), e.words,
                     e.reg_addr, e.value, e.mask, e.madr, e.bcr, e.chcr, e.dpcr, e.dicr_before, e.dicr_after, e.istat_before,
                     e.istat_after, e.func_addr, e.store_pc);
        // Counts the printed entries. It decides the comma and is reported at the end, because
        // skipped slots can make it smaller than the range suggests.
        ++emitted;
    }
    std::fprintf(f, "],\"emitted\":%u}", emitted);
}

extern "C" void debug_server_freeze_dump_sio_pc_json(FILE* f, int) {
    if (f) std::fputs("[]", f);
}

// Writes one JSON object per line: first the coverage of the all-writes ring, then the recorded
// frame if one is armed, then the ring's stores that touch a watched half-word.
extern "C" int debug_server_dump_watched_writes(FILE* f, const uint32_t* addresses, int count) {
    // The list is checked before the file, so a bad list returns 1 even with a null file. A count
    // of 0 passes: the coverage lines and the recorded MMIO accesses are written, but no RAM
    // access can match.
    if (!addresses || count < 0 || count > 32) return 1;
    if (!f) return 0;
    const DebugTraceState& t = g_debug_traces;
    const WtraceAllRecord* ring = g_wtrace_all_ring.data();
    // Without a ring held is 0, which also keeps the last loop from touching the null pointer.
    const uint64_t held = ring ? (t.all_seq < kWtraceAllCap ? t.all_seq : kWtraceAllCap) : 0;
    std::fprintf(f, "{\"kind\":\"coverage\",\"total_writes\":%llu,\"retained_writes\":%u}\n", (unsigned long long)t.all_seq,
                 unsigned(held));
    const DebugRecorderState& r = g_debug_rec;
    const RecordedAccess* rec = debug_recorded_accesses();
    // handle_record_frame stores -1 here when nothing is armed, and then the whole section is left
    // out.
    if (r.rec_frame >= 0) {
        std::fprintf(f, "{\"kind\":\"recorded_frame_coverage\",\"frame\":%lld,\"count\":%u,\"overflow\":%u}\n",
                     (long long)r.rec_frame, r.rec_count, r.rec_overflow);
        // Indexed by the access kind. The null entry for kind 1 keeps that kind out of the
        // listing.
        static const char* const kKinds[] = {"recorded_write", nullptr, "recorded_mmio_write", "recorded_mmio_read", "recorded_read"};
        for (uint32_t i = 0; rec && i < r.rec_count; ++i) {
            const RecordedAccess& a = rec[i];
            // This register gets a line of its own in addition to the general one, because kind 2
            // is always listed below.
            if (a.kind == 2 && a.addr == 0x1F801040u)
                std::fprintf(f, "{\"kind\":\"recorded_sio_write\",\"i\":%u,\"frame\":%lld,\"cycle\":%llu,\"new\":%u,\"pc\":%u,\"ra\":%u}\n",
                             i, (long long)r.rec_frame, (unsigned long long)a.cycle, a.value, a.pc, a.ra);
            // MMIO accesses, kinds 2 and 3, are listed whatever their address; kinds 0 and 4 need
            // an exact match in the list.
            bool listed = a.kind == 2 || a.kind == 3;
            for (int k = 0; !listed && (a.kind == 0 || a.kind == 4) && k < count; ++k) listed = addresses[k] == a.addr;
            if (listed && a.kind < 5 && kKinds[a.kind])
                std::fprintf(f, "{\"kind\":\"%s\",\"i\":%u,\"frame\":%lld,\"cycle\":%llu,\"addr\":%u,\"new\":%u,\"pc\":%u,\"ra\":%u}\n",
                             kKinds[a.kind], i, (long long)r.rec_frame, (unsigned long long)a.cycle, a.addr, a.value, a.pc, a.ra);
        }
    }
    // Once the ring has wrapped, the head is the next slot to be overwritten and so holds the
    // oldest record.
    const uint64_t start = t.all_seq < kWtraceAllCap ? 0 : t.all_head;
    for (uint64_t j = 0; j < held; ++j) {
        const WtraceAllRecord& w = ring[(start + j) % kWtraceAllCap];
        for (int k = 0; k < count; ++k) {
            // Overlap of the stored bytes with the two bytes at the watched address. For 0x1002, a
            // 4-byte store at 0x1000 matches because it ends at 0x1004; a 1-byte store at 0x1001
            // ends at 0x1002 and does not.
            if (!(w.addr < addresses[k] + 2 && addresses[k] < w.addr + w.w)) continue;
            std::fprintf(f, "{\"seq\":%llu,\"addr\":%u,\"new\":%u,\"pc\":%u,\"ra\":%u,\"frame\":%u,\"width\":%u}\n",
                         (unsigned long long)w.seq, w.addr, w.new_value, w.pc, w.ra, w.frame, unsigned(w.w));
            // One line per store, even when it touches several watched half-words.
            break;
        }
    }
    return 0;
}
