// BIOS call, HLE, thread and restore trace commands of the debug server: the BIOS-call ring and its
// distinct calls, the BIOS HLE events, the guest's BIOS text output, the BIOS image's identity and
// the kernel-bless statistics, thread-context saves and restores, and the BIOS event control blocks
// read from guest memory. Emulation thread, inside a command (the same thread writes the rings and
// runs the guest whose memory is read); no lock is taken.
//
// Nothing in this program records thread switches, guest context restores, saved-register traces
// or EvCB snapshots: those rings are present and hold nothing, so their storage is never allocated
// and the commands answer with their totals of 0 (the clears reset them all the same).
#include <algorithm>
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
#include "diag/debug_recorders.h"
#include "exec/bios_hle.h"
#include "exec/psx_fiber.h"
#include "platform/text_number.h"

namespace {

using ull = unsigned long long;
constexpr uint64_t kBiosRing = 65536, kHleRing = PSX_HLE_RING_SIZE, kCtxRing = 256;
constexpr uint32_t kBiosUnique = 2048, kEvcbBytes = 28, kEvcbMax = 32;

struct EmptyRings {
    uint64_t thread_seq = 0, restore_seq = 0, sreg_seq = 0, evcb_seq = 0;
};
EmptyRings s_rings;

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
uint32_t guest_word(uint32_t addr) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | (psx_read_byte(addr + uint32_t(i)) & 0xFFu);
    return v;
}

void handle_bioscall_dump(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0), index = json_get_int(line, "index", -1);
    uint64_t table_arg = 0;
    const bool has_table = debug_arg_u64(line, "table", &table_arg);
    const uint64_t total = debug_recorders().bioscall_seq;
    auto keep = [&](uint32_t table, uint32_t idx) {
        return (index < 0 || idx == uint32_t(index)) && (!has_table || table == uint32_t(table_arg));
    };
    std::string out;
    if (tail < 1) {
        debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"counts\":[", id, (ull)total,
                       debug_recorders().bioscall_unique_count);
        int k = 0;
        for (uint32_t slot = 0; slot < kBiosUnique && out.size() <= 2096896; ++slot) {
            uint32_t table = 0, idx = 0;
            uint64_t count = 0;
            if (!debug_bioscall_unique_slot(slot, &table, &idx, &count) || !keep(table, idx)) continue;
            debug_text_add(out, "%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", k++ ? "," : "", table, idx, (ull)count);
        }
    } else {
        const uint64_t n = std::min<uint64_t>({uint64_t(tail), kBiosRing, total});
        debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"entries\":[", id, (ull)total, (ull)n);
        int k = 0;
        for (uint64_t s = total - n; s < total && out.size() <= 2096640; ++s) {
            const BiosCallEntry* e = debug_bioscall_get(s);
            if (!e || !keep(e->table, e->index)) continue;
            debug_text_add(out, "%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                                "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
                           k++ ? "," : "", (ull)e->seq, e->table, e->index, e->func, e->a0, e->a1, e->a2, e->a3, e->ra, e->cur_func,
                           e->in_exc, e->frame);
        }
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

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
    if (since < 0)
        start = total - std::min<uint64_t>({total, kHleRing, uint64_t(tail)});
    else
        start = uint64_t(since) + kHleRing < total ? total - kHleRing : uint64_t(since);
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, (ull)total, (ull)start);
    int k = 0, truncated = 0;
    for (uint64_t s = start; s < total; ++s) {
        const PsxHleRingEntry* e = psx_hle_ring_entry(s);
        if (!e || e->seq != s) continue;
        if ((fn >= 0 && e->function != uint32_t(fn)) || (route >= 0 && e->outcome != uint32_t(route))) continue;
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
    const int tail = clamp(json_get_int(line, "tail", 4096), 0, 65536);
    std::string text(size_t(tail), '\0');
    uint64_t total = 0;
    const size_t n = psx_guest_tty_snapshot(tail ? &text[0] : nullptr, text.size(), &total);
    std::string out;
    out.reserve(2 * n + 160);
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%zu,\"hex\":\"", id, (ull)total, n);
    text_append_hex(&out, text.data(), n);
    out += "\"}\n";
    debug_server_send_line(out.c_str());
}

void handle_bios_info(int id, const char*) {
    const PsxBiosImage& b = (*bios_image_selected());
    char image_id[160], sha[160];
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
    uint64_t s[8] = {};
    psx_kernel_bless_stats(s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,\"verifies\":%llu,"
                          "\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
                          id, (ull)s[0], (ull)s[1], (ull)s[2], (ull)s[3], (ull)s[4], (ull)s[5], (ull)s[6], (ull)s[7]);
}

void handle_thread_trace(int id, const char* line) {
    (void)clamp(json_get_int(line, "count", 200), 0, 2048);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}", id,
                          (ull)s_rings.thread_seq);
}

void handle_thread_trace_clear(int id, const char*) {
    s_rings.thread_seq = 0;
    send_ok(id);
}

void handle_thread_ctx_ring(int id, const char* line) {
    const ThreadsCounts& t = psx_threads_counts();
    const uint64_t total = t.g_thread_ctx_ring_seq, available = std::min(total, kCtxRing);
    const uint64_t n = std::min<uint64_t>(uint64_t(clamp(json_get_int(line, "count", 64), 0, 256)), available);
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (ull)total, (ull)available);
    for (uint64_t s = total - n, k = 0; s < total; ++s, ++k) {
        const PsxThreadCtxEntry& e = t.g_thread_ctx_ring[s % kCtxRing];
        debug_text_add(out, "%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
                            "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
                       k ? "," : "", e.seq, e.frame, e.kind ? "restore" : "save", e.tcb, e.resume_pc, e.sp, e.ra, e.sr, e.epc);
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_restore_trace(int id, const char* line) {
    (void)clamp(json_get_int(line, "count", 200), 0, 65536);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":0,\"entries\":[]}", id, (ull)s_rings.restore_seq);
}

void handle_restore_trace_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":0,\"byte_seq\":%d,\"entries\":[],\"emitted\":0}", id,
                          (ull)s_rings.restore_seq, byte_seq);
}

void handle_restore_trace_clear(int id, const char*) {
    s_rings.restore_seq = 0;
    send_ok(id);
}

void handle_sreg_trace_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":0,\"capacity\":262144}", id, (ull)s_rings.sreg_seq);
}

void handle_sreg_trace_dump(int id, const char* line) {
    (void)clamp(json_get_int(line, "count", 256), 1, 4096);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}", id,
                          (ull)s_rings.sreg_seq);
}

void handle_sreg_trace_find(int id, const char* line) {
    (void)clamp(json_get_int(line, "window", 24), 0, 80);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}

void handle_sreg_trace_clear(int id, const char*) {
    s_rings.sreg_seq = 0;
    send_ok(id);
}

void handle_evcb_walk_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,"
                          "\"pending_active\":0,\"ring_cap\":4096,\"max_entries\":32}\n",
                          id, (ull)s_rings.evcb_seq);
}

void handle_evcb_walk_dump(int id, const char* line) {
    if (!debug_server_running()) return debug_server_send_error(id, "evcb ring not allocated");
    (void)clamp(json_get_int(line, "count", 8), 1, 4096);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[", id,
                          (ull)s_rings.evcb_seq);
    debug_server_send_line("]}\n");
}

// The BIOS's event control blocks as the guest holds them now: table address and size from the
// kernel's words at 0x120 and 0x124, each 28-byte block's first five words.
void handle_evcb_snapshot(int id, const char*) {
    const CPUState* cpu = debug_server_cpu();
    if (!cpu) return debug_server_send_error(id, "no cpu ptr");
    const uint32_t base = guest_word(0x120), size = guest_word(0x124);
    const uint32_t count = size > 923 ? kEvcbMax : size / kEvcbBytes;  // 923: one byte short of 33 blocks
    std::string out;
    debug_text_add(out, "{\"seq\":18446744073709551615,\"fn_entry_seq\":18446744073709551615,\"tag\":\"entry\",\"evcb_base\":\"0x%08X\","
                        "\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\","
                        "\"counter_7514\":%u,\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
                   base, size, count, cpu->gpr[4], cpu->gpr[5], cpu->gpr[2], guest_word(0x7514), psx_read_byte(0x755A) & 0xFFu,
                   guest_word(0x75C0), uint32_t(psx_video_timing_frame_count()));
    const uint32_t phys = base & psx_ram_mask() & 0x7FFFFFu;
    for (uint32_t i = 0; i < count && phys + (i + 1) * kEvcbBytes <= psx_ram_size(); ++i) {
        const uint32_t at = phys + i * kEvcbBytes;
        debug_text_add(out, "%s{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\",\"fhandler\":\"0x%08X\"}",
                       i ? "," : "", i, guest_word(at), guest_word(at + 4), guest_word(at + 8), guest_word(at + 12), guest_word(at + 16));
    }
    out += "]}";
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
    debug_server_send_line(out.c_str());
    debug_server_send_line("}\n");
}

}  // namespace

#define CMD(name) {#name, handle_##name}
const DebugCommand debug_bios_commands[] = {
    CMD(bioscall_dump), CMD(hle_dump), CMD(guest_tty_dump), CMD(bios_info), CMD(kernel_bless),
    CMD(thread_trace), CMD(thread_trace_clear), CMD(thread_ctx_ring), CMD(restore_trace),
    CMD(restore_trace_window), CMD(restore_trace_clear), CMD(sreg_trace_stats), CMD(sreg_trace_dump),
    CMD(sreg_trace_find), CMD(sreg_trace_clear), CMD(evcb_walk_stats), CMD(evcb_walk_dump), CMD(evcb_snapshot),
    {nullptr, nullptr},
};
#undef CMD
