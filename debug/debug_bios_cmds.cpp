// BIOS call, HLE, thread and restore trace commands of the debug server: the BIOS-call ring and its
// distinct calls, the BIOS HLE events, the guest's BIOS text output, the BIOS image's identity and
// the kernel-bless statistics, thread-context saves and restores, and the BIOS event control blocks
// read from guest memory. Emulation thread, inside a command (the same thread writes the rings and
// runs the guest whose memory is read); no lock is taken.
//
// The thread, restore and saved-register rings live in diag/bios_trace_rings (nothing in this
// program appends to them yet); the EvCB snapshot ring is never filled, so it is never allocated.
#include <algorithm>
#include <new>
#include <string>

#include "core/bios_image.h"
#include "core/cpu_state.h"
#include "core/guest_tty.h"
#include "core/kernel_patch_ranges.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "core/psx_video_timing.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "diag/bios_trace_rings.h"
#include "diag/debug_recorders.h"
#include "exec/bios_hle.h"
#include "exec/psx_fiber.h"
#include "platform/text_number.h"

namespace {

using ull = unsigned long long;
// kBiosRing and kHleRing cap how far back a dump may reach. kCtxRing is also the divisor that
// turns a sequence number into a slot of the thread-context ring, so it has to equal that ring's
// length.
constexpr uint64_t kBiosRing = 65536, kHleRing = PSX_HLE_RING_SIZE, kCtxRing = 256;
constexpr uint32_t kBiosUnique = 2048, kEvcbBytes = 28, kEvcbMax = 32;

// Nothing in this program records EvCB snapshots: the ring holds nothing.
constexpr uint64_t kEvcbSeq = 0;

// Works on int and runs before the casts to uint64_t below, so a negative argument becomes the
// lower bound instead of a huge unsigned count. The uint64_t sequence numbers go through
// std::clamp instead.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
// Builds a little-endian word from single byte reads, highest address first: bytes 78 56 34 12
// from addr upwards give 0x12345678. The mask keeps bits above the low eight of a read out of the
// word.
uint32_t guest_word(uint32_t addr) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | (psx_read_byte(addr + uint32_t(i)) & 0xFFu);
    return v;
}

// Has two replies: without a positive tail it lists the distinct calls with their counts,
// otherwise the newest calls in sequence order. The index and table filters apply to both.
void handle_bioscall_dump(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0), index = json_get_int(line, "index", -1);
    uint64_t table_arg = 0;
    // The flag tells a missing table argument from a table of 0, which is a valid filter value.
    // For index, a negative number plays that part.
    const bool has_table = debug_arg_u64(line, "table", &table_arg);
    const uint64_t total = debug_recorders().bioscall_seq;
    // Only the low 32 bits of the table argument are compared, since tables are 32-bit addresses
    // here.
    auto keep = [&](uint32_t table, uint32_t idx) {
        return (index < 0 || idx == uint32_t(index)) && (!has_table || table == uint32_t(table_arg));
    };
    std::string out;
    if (tail < 1) {
        debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"counts\":[", id, (ull)total,
                       debug_recorders().bioscall_unique_count);
        int k = 0;
        // The limit is 2 MiB less 256 bytes and is tested before a row is added, so the last row
        // and the closing text still fit under 2 MiB. A list cut short carries no mark; the
        // "unique" figure is unaffected by the filters and by this limit.
        for (uint32_t slot = 0; slot < kBiosUnique && out.size() <= 2096896; ++slot) {
            uint32_t table = 0, idx = 0;
            uint64_t count = 0;
            // An unused slot is skipped and does not end the scan, so occupied slots need not be
            // contiguous.
            if (!debug_bioscall_unique_slot(slot, &table, &idx, &count) || !keep(table, idx)) continue;
            debug_text_add(out, "%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", k++ ? "," : "", table, idx, (ull)count);
        }
    } else {
        // Taking the smallest of the three keeps total - n from wrapping below zero: with 100
        // calls recorded and a tail of 500, n is 100 and the loop starts at sequence 0.
        const uint64_t n = std::min<uint64_t>({uint64_t(tail), kBiosRing, total});
        debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"entries\":[", id, (ull)total, (ull)n);
        int k = 0;
        // The filters look only at these n calls, so a filtered reply can be shorter than its
        // "tail" figure even when older matches are still in the ring. The limit is 2 MiB less 512
        // bytes, as these rows are longer than the count rows.
        for (uint64_t s = total - n; s < total && out.size() <= 2096640; ++s) {
            const BiosCallEntry* e = debug_bioscall_get(s);
            if (!e || !keep(e->table, e->index)) continue;
            debug_text_add(out, "%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                                "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
                           k++ ? "," : "", (ull)e->seq, e->table, e->index, e->func, e->a0, e->a1, e->a2, e->a3, e->ra, e->cur_func,
                           e->in_exc, e->frame);
        }
    }
    // Closes the array opened by either branch, so both must leave it open.
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

// Without a positive tail the reply describes the HLE backend and its boot options; with one it
// lists ring entries. The since argument is looked at only in the second case.
void handle_hle_dump(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0), fn = json_get_int(line, "fn", -1), route = json_get_int(line, "route", -1);
    const long long since = json_get_int(line, "since", -1);
    const uint64_t total = psx_hle_ring_seq();
    if (tail <= 0) {
        char name[128];
        json_escape_string(name, sizeof name, psx_bios_hle_backend_name());
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,\"total\":%llu}\n", id,
                              name, psx_bios_hle_boot_skip_enabled(), psx_bios_hle_boot_turbo_active(), (ull)total);
        return;
    }
    uint64_t start;
    // A negative since selects the newest entries, bounded by tail. Otherwise the dump runs from
    // since to the end and tail no longer limits it, which lets a client poll by passing the
    // previous "total". A since that has fallen out of the ring moves up to the oldest sequence it
    // can hold; one at or beyond total gives an empty list.
    if (since < 0)
        start = total - std::min<uint64_t>({total, kHleRing, uint64_t(tail)});
    else
        start = uint64_t(since) + kHleRing < total ? total - kHleRing : uint64_t(since);
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, (ull)total, (ull)start);
    int k = 0, truncated = 0;
    for (uint64_t s = start; s < total; ++s) {
        const PsxHleRingEntry* e = psx_hle_ring_entry(s);
        // A ring slot is reused, so its entry counts only if it still carries the sequence asked
        // for.
        if (!e || e->seq != s) continue;
        if ((fn >= 0 && e->function != uint32_t(fn)) || (route >= 0 && e->outcome != uint32_t(route))) continue;
        // Tested after the filters, so "truncated" is 1 only when at least one further matching
        // entry was left out. The limit is 8 MiB less 512 bytes, room for one more row and the
        // closing text.
        if (out.size() > 8388096) {
            truncated = 1;
            break;
        }
        debug_text_add(out, "%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\",\"a0\":\"0x%08X\","
                            "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
                            "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
                       k++ ? "," : "", (ull)e->seq, (ull)e->first_cycle, (ull)e->last_cycle, e->vector, e->function, e->a0, e->a1,
                       e->a2, e->a3, e->ra, e->result, e->count, e->tcb, e->in_exception, e->outcome);
    }
    debug_text_add(out, "],\"truncated\":%d}\n", truncated);
    debug_server_send_line(out.c_str());
}

void handle_guest_tty_dump(int id, const char* line) {
    // Bounds the text buffer allocated next to 64 KiB; a tail of 0 allocates no text and asks only
    // for the running total.
    const int tail = clamp(json_get_int(line, "tail", 4096), 0, 65536);
    std::string text(size_t(tail), '\0');
    uint64_t total = 0;
    const size_t n = psx_guest_tty_snapshot(tail ? &text[0] : nullptr, text.size(), &total);
    std::string out;
    // Two hex digits per byte plus 160 for the surrounding JSON: 4,096 bytes of text reserve 8,352
    // characters.
    out.reserve(2 * n + 160);
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%zu,\"hex\":\"", id, (ull)total, n);
    // Sent as hex because guest output can hold quotes, control codes or bytes that are not valid
    // UTF-8, which would break a JSON string.
    text_append_hex(&out, text.data(), n);
    out += "\"}\n";
    debug_server_send_line(out.c_str());
}

// Sets the selected image's recorded identity beside the checksum of the BIOS now in memory;
// "match" is 1 when the two word sums agree.
void handle_bios_info(int id, const char*) {
    const PsxBiosImage& b = (*bios_image_selected());
    char image_id[160], sha[160];
    // Both strings come from the image record and are escaped before they go into the reply, so a
    // quote or backslash cannot end the JSON string early.
    json_escape_string(image_id, sizeof image_id, b.image_id);
    json_escape_string(sha, sizeof sha, b.sha256);
    const uint32_t loaded = memory_get_bios_checksum();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,\"bundled\":%d,"
                          "\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\",\"shell_entry_phys\":\"0x%X\","
                          "\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":%d}\n",
                          id, image_id, sha, b.crc32, b.size, b.bundled, b.kbless_ram_lo, b.kbless_ram_hi, b.kbless_rom_off,
                          b.shell_entry_phys, b.deliver_event_ret, b.image_wordsum, loaded, b.image_wordsum == loaded ? 1 : 0);
}

void handle_kernel_bless(int id, const char*) {
    // The array is filled by position: slots 0 to 7 are printed in the order of the names in the
    // reply, so a change to the order in psx_kernel_bless_stats has to be made here too.
    uint64_t s[8] = {};
    psx_kernel_bless_stats(s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,\"verifies\":%llu,"
                          "\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
                          id, (ull)s[0], (ull)s[1], (ull)s[2], (ull)s[3], (ull)s[4], (ull)s[5], (ull)s[6], (ull)s[7]);
}

// The reply buffer a command allows itself; false, with "oom" answered, when it cannot be had.
bool reply_buffer(std::string& out, size_t size, int id) {
    try {
        // Reserving the full size first brings an allocation failure to this point, before any of
        // the reply is built. The callers then keep their text within the reservation through a
        // byte budget, so later appends need no new allocation.
        out.reserve(size);
        return true;
    } catch (const std::bad_alloc&) {
        // The error is the command's whole answer, so a caller that gets false must return without
        // sending anything more.
        debug_server_send_error(id, "oom");
        return false;
    }
}
// Room left under a byte budget that may be negative (a count of 0 gives no room).
bool within(const std::string& out, long long budget) { return (long long)out.size() <= budget; }

// Appends one row, with sep before it so that the caller decides on the comma. The arguments are
// matched to the format by position alone, so a new field must be put at the same place in both
// lists, and the 1,152 bytes per row that handle_thread_trace reserves must still hold it.
void append_thread_entry(std::string& out, const char* sep, const ThreadTraceRecord& r) {
    debug_text_add(out,
                   "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
                   "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"current_ptr\":\"0x%08X\",\"target_pc\":\"0x%08X\","
                   "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                   "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
                   "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"saved_a0\":\"0x%08X\",\"saved_a1\":\"0x%08X\",\"saved_a2\":\"0x%08X\","
                   "\"saved_a3\":\"0x%08X\",\"saved_s0\":\"0x%08X\",\"saved_s1\":\"0x%08X\",\"saved_s2\":\"0x%08X\","
                   "\"saved_s3\":\"0x%08X\",\"saved_sp\":\"0x%08X\",\"saved_ra\":\"0x%08X\",\"saved_pc\":\"0x%08X\","
                   "\"saved_sr\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\","
                   "\"task_submode\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                   sep, (ull)r.seq, r.kind, thread_kind_name(r.kind), r.current_tcb, r.target_tcb, r.current_state,
                   r.target_state, r.current_ptr, r.target_pc, r.func, r.store_pc, r.ra, r.sp, r.a0, r.a1, r.a2, r.a3, r.s0,
                   r.s1, r.s2, r.s3, r.sr, r.epc, r.saved_a0, r.saved_a1, r.saved_a2, r.saved_a3, r.saved_s0, r.saved_s1,
                   r.saved_s2, r.saved_s3, r.saved_sp, r.saved_ra, r.saved_pc, r.saved_sr, r.task_ptr, r.task_state,
                   r.task_mode, r.task_submode, r.istat, r.imask, r.frame, unsigned(r.in_exc));
}

// Shared by the restore trace and its byte window, which both count on a row fitting in 512 bytes;
// a longer row means raising the limits in both handlers.
void append_restore_entry(std::string& out, const char* sep, const RestoreTraceRecord& r) {
    debug_text_add(out,
                   "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                   "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                   "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                   "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\","
                   "\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                   sep, (ull)r.seq, r.kind, restore_kind_name(r.kind), r.jmp, r.target, r.cpu_pc, r.func, r.store_pc, r.byte_seq,
                   r.ra, r.sp, r.v0, r.v1, r.a0, r.a1, r.a2, r.a3, r.s0, r.s1, r.sr, r.epc, r.istat, r.imask, r.frame,
                   unsigned(r.in_exc));
}

// The full form of a saved-register record, used by the dump, which allows 1,024 bytes a row.
void append_sreg_entry(std::string& out, const char* sep, const SregTraceRecord& r) {
    debug_text_add(out,
                   "%s{\"seq\":%llu,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\","
                   "\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\",\"s6\":\"0x%08X\","
                   "\"s7\":\"0x%08X\",\"prev_s0\":\"0x%08X\",\"prev_s1\":\"0x%08X\",\"prev_s2\":\"0x%08X\",\"prev_s3\":\"0x%08X\","
                   "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"stk10\":\"0x%08X\","
                   "\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk28\":\"0x%08X\","
                   "\"stk40\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\","
                   "\"task_submode\":\"0x%08X\",\"frame\":%u,\"reason\":%u}",
                   sep, (ull)r.seq, r.tcb, r.func, r.ra, r.sp, r.s0, r.s1, r.s2, r.s3, r.s4, r.s5, r.s6, r.s7, r.prev_s0,
                   r.prev_s1, r.prev_s2, r.prev_s3, r.a0, r.a1, r.a2, r.a3, r.stk10, r.stk14, r.stk18, r.stk1c, r.stk20,
                   r.stk28, r.stk40, r.task_ptr, r.task_state, r.task_mode, r.task_submode, r.frame, unsigned(r.reason));
}

// A shorter row for the search reply, which allows 640 bytes a row: it leaves out s4 to s7,
// prev_s2, prev_s3, the argument registers, stk28, task_ptr and task_submode.
void append_sreg_find_entry(std::string& out, const char* sep, const SregTraceRecord& r) {
    debug_text_add(out,
                   "%s{\"seq\":%llu,\"frame\":%u,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                   "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"prev_s0\":\"0x%08X\","
                   "\"prev_s1\":\"0x%08X\",\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\","
                   "\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"reason\":%u}",
                   sep, (ull)r.seq, r.frame, r.tcb, r.func, r.ra, r.sp, r.s0, r.s1, r.s2, r.s3, r.prev_s0, r.prev_s1, r.stk10,
                   r.stk14, r.stk18, r.stk1c, r.stk20, r.stk40, r.task_state, r.task_mode, unsigned(r.reason));
}

// Picks a range of sequence numbers first, then filters and emits within it until n rows are out
// or the byte budget is used up. Rows come oldest first unless newest is set.
void handle_thread_trace(int id, const char* line) {
    const uint64_t count = uint64_t(clamp(json_get_int(line, "count", 200), 0, 2048));
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // Sequence numbers run from 0 to total - 1, and the ring holds the last "available" of them.
    // As available cannot exceed total, oldest does not wrap and is a valid lower bound for the
    // std::clamp below.
    const uint64_t total = thread_trace_seq(), available = std::min(total, kThreadTraceCap), oldest = total - available;
    uint64_t n = std::min(count, available), start = total - n, seq_lo = 0;
    const bool has_seq_lo = debug_arg_u64(line, "seq_lo", &seq_lo);
    if (has_seq_lo) {
        // A seq_lo that has already been overwritten moves up to the oldest record, and one beyond
        // the end gives an empty range. With 10 records, a count of 4 and a seq_lo of 8, start is
        // 8 and n drops from 4 to 2.
        start = std::clamp(seq_lo, oldest, total);
        n = std::min(n, total - start);
    }
    const uint64_t frame_lo = debug_arg_u64_or(line, "frame_lo", 0), frame_hi = debug_arg_u64_or(line, "frame_hi", 0xFFFFFFFFu);
    uint64_t kind = 0, current = 0, target = 0, tcb = 0;
    const bool has_kind = debug_arg_u64(line, "kind", &kind), has_current = debug_arg_u64(line, "current_tcb", &current);
    const bool has_target = debug_arg_u64(line, "target_tcb", &target), has_tcb = debug_arg_u64(line, "tcb", &tcb);
    // The defaults of the frame range let through the whole 32-bit range, so only a changed bound
    // counts as a filter.
    const bool filtering = has_kind || has_current || has_target || has_tcb || frame_lo != 0 || frame_hi != 0xFFFFFFFFu;
    // With a filter, n limits the matches and not the records examined, so the walk has to cover
    // the whole ring. Starting at total - n would miss older matches. An explicit seq_lo still
    // sets the start.
    if (filtering && !has_seq_lo) start = oldest;
    // Both frame bounds are inclusive. The tcb filter accepts a record with that thread on either
    // side of the switch, while current_tcb and target_tcb each test one side.
    auto matches = [&](const ThreadTraceRecord& r) {
        return frame_lo <= r.frame && r.frame <= frame_hi && (!has_kind || r.kind == kind) &&
               (!has_current || r.current_tcb == current) && (!has_target || r.target_tcb == target) &&
               (!has_tcb || r.current_tcb == tcb || r.target_tcb == tcb);
    };
    std::string out;
    if (!reply_buffer(out, size_t(n) * 1152 + 256, id)) return;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (ull)total, (ull)available);
    // The budget lies 1,152 bytes below the reserved size, which leaves room for one more row and
    // the closing text after the last test. With n at 0 it is -896 and nothing is emitted.
    const long long budget = (long long)n * 1152 - 896;
    uint64_t emitted = 0;
    // Only an emitted row raises the count, so empty slots and filtered records do not use up n,
    // and the first row gets no comma.
    auto visit = [&](uint64_t s) {
        const ThreadTraceRecord* r = thread_trace_slot(s);
        if (!r || !matches(*r)) return;
        append_thread_entry(out, emitted ? "," : "", *r);
        ++emitted;
    };
    // The backward loop runs from total down to start + 1 and visits s - 1, so the unsigned
    // counter does not have to pass below 0 when start is 0.
    if (!newest)
        for (uint64_t s = start; s < total && emitted < n && within(out, budget); ++s) visit(s);
    else
        for (uint64_t s = total; s > start && emitted < n && within(out, budget); --s) visit(s - 1);
    // A client can use oldest_seq to tell whether records it has not yet read were already
    // overwritten.
    debug_text_add(out, "],\"emitted\":%d,\"oldest_seq\":%llu}", int(emitted), (ull)oldest);
    debug_server_send_line(out.c_str());
}

void handle_thread_trace_clear(int id, const char*) {
    thread_trace_clear();
    send_ok(id);
}

void handle_thread_ctx_ring(int id, const char* line) {
    const ThreadsCounts& t = psx_threads_counts();
    const uint64_t total = t.g_thread_ctx_ring_seq, available = std::min(total, kCtxRing);
    // The count is limited to what has been recorded, so total - n cannot wrap and unwritten slots
    // are not shown.
    const uint64_t n = std::min<uint64_t>(uint64_t(clamp(json_get_int(line, "count", 64), 0, 256)), available);
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (ull)total, (ull)available);
    for (uint64_t s = total - n, k = 0; s < total; ++s, ++k) {
        // Slots are reused modulo 256. With a total of 300 and a count of 64 the loop covers
        // sequences 236 to 299: slots 236 to 255, then 0 to 43.
        const PsxThreadCtxEntry& e = t.g_thread_ctx_ring[s % kCtxRing];
        debug_text_add(out, "%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
                            "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
                       k ? "," : "", e.seq, e.frame, e.kind ? "restore" : "save", e.tcb, e.resume_pc, e.sp, e.ra, e.sr, e.epc);
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_restore_trace(int id, const char* line) {
    // The upper bound also limits the reservation below: 65,536 rows of 512 bytes come to 32 MiB.
    const uint64_t count = uint64_t(clamp(json_get_int(line, "count", 200), 0, 65536));
    const uint64_t total = restore_trace_seq(), available = std::min(total, kRestoreTraceCap);
    const uint64_t n = std::min(count, available);
    std::string out;
    if (!reply_buffer(out, size_t(n) * 512 + 256, id)) return;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (ull)total, (ull)available);
    // Stops 512 bytes short of the reservation, enough for one more row and the closing text. A
    // count of 0, or an empty trace, makes it -256 and the array stays empty.
    const long long budget = (long long)n * 512 - 256;
    int k = 0;
    for (uint64_t s = total - n; s < total && within(out, budget); ++s)
        if (const RestoreTraceRecord* r = restore_trace_slot(s)) append_restore_entry(out, k++ ? "," : "", *r);
    out += "]}";
    debug_server_send_line(out.c_str());
}

// Selects restore records by the byte_seq stored in them and not by their own sequence number, so
// it has to scan the whole ring.
void handle_restore_trace_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    // A negative before is taken as 0 and a negative after as 0 in the range below, so the window
    // always includes byte_seq itself.
    const int before = std::max(json_get_int(line, "before", 8), 0), after = json_get_int(line, "after", 16);
    // Both ends are inclusive. With the default before and after, a byte_seq of 100 gives 92 to
    // 116, and a byte_seq of 5 starts at 0 instead of wrapping. The upper end is added in 64 bits,
    // so a large after cannot overflow int.
    const uint64_t low = before < byte_seq ? uint64_t(byte_seq - before) : 0;
    const uint64_t high = after < 0 ? uint64_t(byte_seq) : uint64_t(byte_seq) + uint64_t(after);
    const uint64_t total = restore_trace_seq(), available = std::min(total, kRestoreTraceCap);
    std::string out;
    // Several records may share a byte_seq, so the window's width does not bound the row count.
    // The buffer is a fixed 4 MiB instead, and the loop stops 512 bytes before its end.
    if (!reply_buffer(out, 4u << 20, id)) return;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id, (ull)total,
                   (ull)available, byte_seq);
    int emitted = 0;
    for (uint64_t s = total - available; s < total && out.size() <= 4193792; ++s) {
        const RestoreTraceRecord* r = restore_trace_slot(s);
        if (!r || r->byte_seq < low || r->byte_seq > high) continue;
        append_restore_entry(out, emitted++ ? "," : "", *r);
    }
    debug_text_add(out, "],\"emitted\":%d}", emitted);
    debug_server_send_line(out.c_str());
}

void handle_restore_trace_clear(int id, const char*) {
    restore_trace_clear();
    send_ok(id);
}

void handle_sreg_trace_stats(int id, const char*) {
    const uint64_t total = sreg_trace_seq();
    // The capacity is written out in the reply text, while "available" uses kSregTraceCap; a
    // change to the constant has to be repeated here.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"capacity\":262144}", id, (ull)total,
                          (ull)std::min(total, kSregTraceCap));
}

// The record of sequence s when its slot still holds it.
const SregTraceRecord* sreg_held(uint64_t s) {
    const SregTraceRecord* r = sreg_trace_slot(s);
    // Callers walk by sequence number and skip a null, so one missing record leaves a gap in the
    // reply and does not end the walk.
    return r && r->seq == s ? r : nullptr;
}

void handle_sreg_trace_dump(int id, const char* line) {
    // The lower bound is 1, not 0, because the byte budget below is unsigned: one row gives 1,024
    // - 768 = 256, while a count of 0 would wrap.
    const uint64_t count = uint64_t(clamp(json_get_int(line, "count", 256), 1, 4096));
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const uint64_t total = sreg_trace_seq(), available = std::min(total, kSregTraceCap), oldest = total - available;
    uint64_t seq_lo = 0;
    const bool has_seq_lo = debug_arg_u64(line, "seq_lo", &seq_lo);
    // Without seq_lo the range is the last count records, cut at the oldest one held. The
    // comparison with count comes before the subtraction, so a short trace starts at 0 instead of
    // wrapping.
    uint64_t start = has_seq_lo ? std::clamp(seq_lo, oldest, total) : std::max(total > count ? total - count : 0, oldest);
    uint32_t tcb = 0;
    const bool has_tcb = debug_arg_hex(line, "tcb", &tcb);
    const uint32_t func_lo = debug_arg_hex_or(line, "func_lo", 0), func_hi = debug_arg_hex_or(line, "func_hi", 0xFFFFFFFFu);
    const uint64_t frame_lo = debug_arg_u64_or(line, "frame_lo", 0), frame_hi = debug_arg_u64_or(line, "frame_hi", 0xFFFFFFFFu);
    const bool filtering = has_tcb || func_lo != 0 || frame_lo != 0 || func_hi != 0xFFFFFFFFu || frame_hi != 0xFFFFFFFFu;
    // As in the thread trace, a filter turns count into a limit on matches, so the walk starts at
    // the oldest record unless seq_lo was given.
    if (filtering && !has_seq_lo) start = oldest;
    std::string out;
    if (!reply_buffer(out, size_t(count) * 1024 + 256, id)) return;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"entries\":[", id, (ull)total,
                   (ull)available, (ull)oldest);
    const size_t budget = size_t(count) * 1024 - 768;
    uint64_t emitted = 0;
    auto visit = [&](uint64_t s) {
        const SregTraceRecord* r = sreg_held(s);
        // The function range excludes func_hi, so the start of the next function can be passed as
        // the end, whereas the frame range includes both bounds.
        if (!r || (has_tcb && r->tcb != tcb) || r->func < func_lo || r->func >= func_hi || r->frame < frame_lo || r->frame > frame_hi)
            return;
        append_sreg_entry(out, emitted ? "," : "", *r);
        ++emitted;
    };
    // A reader that wants the newest matches sets newest: the oldest-first walk stops after count
    // matches and may not reach the recent ones.
    if (!newest)
        for (uint64_t s = start; s < total && emitted < count && out.size() < budget; ++s) visit(s);
    else
        for (uint64_t s = total; s > start && emitted < count && out.size() < budget; --s) visit(s - 1);
    debug_text_add(out, "],\"emitted\":%d}", int(emitted));
    debug_server_send_line(out.c_str());
}

// The three guest functions whose saved registers the search looks for by default (the yield
// points of the game this runtime is built for).
bool is_yield_function(uint32_t func) { return func == 0x800223E0u || func == 0x800171D4u || func == 0x8005B40Cu; }

// Finds one record, then replies with the records around it. With the default arguments it looks
// for the oldest record in which s0 and s1 are both 0 at one of the yield functions.
void handle_sreg_trace_find(int id, const char* line) {
    const uint64_t total = sreg_trace_seq();
    if (total == 0) return (void)debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
    uint32_t tcb = 0;
    const bool has_tcb = debug_arg_hex(line, "tcb", &tcb);
    const uint64_t frame_lo = debug_arg_u64_or(line, "frame_lo", 0), frame_hi = debug_arg_u64_or(line, "frame_hi", 0xFFFFFFFFu);
    // Both conditions are on unless the request passes 0, so a search for other register values or
    // other functions has to switch them off explicitly.
    const bool zero = json_get_int(line, "zero", 1) != 0, yield_only = json_get_int(line, "yield_only", 1) != 0;
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const uint64_t window = uint64_t(clamp(json_get_int(line, "window", 24), 0, 80));
    const uint64_t available = std::min(total, kSregTraceCap), oldest = total - available;
    auto matches = [&](const SregTraceRecord& r) {
        return (!has_tcb || r.tcb == tcb) && frame_lo <= r.frame && r.frame <= frame_hi && (!yield_only || is_yield_function(r.func)) &&
               (!zero || (r.s0 == 0 && r.s1 == 0));
    };
    const SregTraceRecord* match = nullptr;
    // Ends at the first match, which is the oldest or, with newest set, the latest. As i stays
    // below available, which is at most total, total - 1 - i cannot wrap.
    for (uint64_t i = 0; i < available && !match; ++i) {
        const SregTraceRecord* r = sreg_held(newest ? total - 1 - i : oldest + i);
        if (r && matches(*r)) match = r;
    }
    std::string out;
    // Room for the match and a full window on both sides: the default window of 24 gives 49 rows,
    // or 31,360 bytes plus 512 for the rest.
    if (!reply_buffer(out, size_t(2 * window + 1) * 640 + 512, id)) return;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"found\":", id, (ull)total,
                   (ull)available, (ull)oldest);
    if (!match) {
        out += "false,\"entries\":[]}";
        return debug_server_send_line(out.c_str());
    }
    const uint64_t m = match->seq;
    debug_text_add(out, "true,\"match_seq\":%llu,\"match_frame\":%u,\"entries\":[", (ull)m, match->frame);
    // The first test keeps m - window from wrapping: a match at 10 with a window of 24 starts at
    // the oldest record. A match at 100 covers 76 to 124, as the end, 125, is exclusive. Both ends
    // are then cut to what the ring holds.
    const uint64_t from = window >= m ? oldest : std::max(m - window, oldest), to = std::min(m + window + 1, total);
    const size_t budget = size_t(2 * window + 1) * 640 - 128;
    int k = 0;
    for (uint64_t s = from; s < to && out.size() < budget; ++s) {
        const SregTraceRecord* r = sreg_held(s);
        // Neighbours are filtered by thread only, not by the zero, yield or frame conditions, so
        // the reply shows what led up to the match and what followed it.
        if (!r || (has_tcb && r->tcb != tcb)) continue;
        append_sreg_find_entry(out, k++ ? "," : "", *r);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_sreg_trace_clear(int id, const char*) {
    sreg_trace_clear();
    send_ok(id);
}

void handle_evcb_walk_stats(int id, const char*) {
    // Apart from the id the reply is constant: kEvcbSeq is 0, and the counts and limits are
    // written into the text.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,"
                          "\"pending_active\":0,\"ring_cap\":4096,\"max_entries\":32}\n",
                          id, (ull)kEvcbSeq);
}

void handle_evcb_walk_dump(int id, const char* line) {
    if (!debug_server_running()) return debug_server_send_error(id, "evcb ring not allocated");
    (void)clamp(json_get_int(line, "count", 8), 1, 4096);
    // The reply goes out in two sends: this one opens the snapshots array and the next closes it
    // and ends the line. Nothing else may be sent between them.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[", id,
                          (ull)kEvcbSeq);
    debug_server_send_line("]}\n");
}

// The BIOS's event control blocks as the guest holds them now: table address and size from the
// kernel's words at 0x120 and 0x124, each 28-byte block's first five words.
void handle_evcb_snapshot(int id, const char*) {
    // Tested before the reply is started, since its a0, a1 and v0 fields are read from this
    // register file.
    const CPUState* cpu = debug_server_cpu();
    if (!cpu) return debug_server_send_error(id, "no cpu ptr");
    const uint32_t base = guest_word(0x120), size = guest_word(0x124);
    // The size word comes from guest memory and may hold anything, so the cap bounds the loop. A
    // size of 280 gives 10 blocks; 924 would give 33 and is cut to 32.
    const uint32_t count = size > 923 ? kEvcbMax : size / kEvcbBytes;  // 923: one byte short of 33 blocks
    std::string out;
    debug_text_add(out, "{\"seq\":18446744073709551615,\"fn_entry_seq\":18446744073709551615,\"tag\":\"entry\",\"evcb_base\":\"0x%08X\","
                        "\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\","
                        "\"counter_7514\":%u,\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
                   base, size, count, cpu->gpr[4], cpu->gpr[5], cpu->gpr[2], guest_word(0x7514), psx_read_byte(0x755A) & 0xFFu,
                   guest_word(0x75C0), uint32_t(psx_video_timing_frame_count()));
    // Turns the kernel's segment address into a RAM offset that can be compared with the RAM size;
    // the constant mask alone takes 0x8000E004 to 0xE004.
    const uint32_t phys = base & psx_ram_mask() & 0x7FFFFFu;
    // A block is read only if its 28 bytes lie wholly inside RAM. The first one that does not ends
    // the loop, so "entries" can be shorter than "entry_count".
    for (uint32_t i = 0; i < count && phys + (i + 1) * kEvcbBytes <= psx_ram_size(); ++i) {
        const uint32_t at = phys + i * kEvcbBytes;
        debug_text_add(out, "%s{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\",\"fhandler\":\"0x%08X\"}",
                       i ? "," : "", i, guest_word(at), guest_word(at + 4), guest_word(at + 8), guest_word(at + 12), guest_word(at + 16));
    }
    out += "]}";
    // Wraps the finished snapshot in the reply object with three sends in a fixed order. Only the
    // last one carries the line end.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
    debug_server_send_line(out.c_str());
    debug_server_send_line("}\n");
}

}  // namespace

// Forms the command's name and its handler from one word: CMD(hle_dump) gives {"hle_dump",
// handle_hle_dump}. Renaming a handler therefore also renames the command that clients send.
#define CMD(name) {#name, handle_##name}
// The null pair marks the end of the table, so new commands go before it.
const DebugCommand debug_bios_commands[] = {
    CMD(bioscall_dump), CMD(hle_dump), CMD(guest_tty_dump), CMD(bios_info), CMD(kernel_bless),
    CMD(thread_trace), CMD(thread_trace_clear), CMD(thread_ctx_ring), CMD(restore_trace),
    CMD(restore_trace_window), CMD(restore_trace_clear), CMD(sreg_trace_stats), CMD(sreg_trace_dump),
    CMD(sreg_trace_find), CMD(sreg_trace_clear), CMD(evcb_walk_stats), CMD(evcb_walk_dump), CMD(evcb_snapshot),
    {nullptr, nullptr},
};
#undef CMD
