// Last-run report: "psx_last_run_report.json" in the working folder, written by the exit hook,
// the fault and abort handlers, the fatal halt and the dispatcher's fail-fast stop (crash_trace).
// It must work inside a crash: the document is built in one block mapped at install (pages cost
// nothing until written), nothing is allocated while writing, and the file is written twice,
// without and then with the native stack, each time by temporary file and rename, so a fault
// during the stack walk still leaves a complete file and a reader never sees half of one.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <ucontext.h>

#include "core/cpu_state.h"
#include "core/guest_context.h"
#include "core/kernel_patch_ranges.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "core/psx_video_timing.h"
#include "diag/freeze_heartbeat.h"
#include "diag/crash_trace.h"
#include "diag/debug_recorders.h"
#include "diag/interp_report.h"
#include "diag/report_text.h"
#include "diag/segment_miss.h"
#include "cdrom/cdrom_debug.h"
#include "exec/autocompile.h"
#include "exec/dirty_ram_interp.h"
#include "exec/exec_hooks.h"
#include "exec/interp_debug_logs.h"
#include "exec/overlay_capture.h"
#include "exec/psx_fiber.h"
#include "exec/traps.h"
#include "exec/scheduler.h"

// The linker's mark at the start of the executable's image: a fault's rip minus this is the
// address in the file, so a report from a position-independent build can be symbolised.
extern "C" char __executable_start;

namespace {

constexpr size_t kReportBytes = 1u << 20;  // the whole document; sections past it are dropped
// Behind the document in the same block: where the producers of embedded sections write their
// text (kept out of zero-filled data, and never allocated inside a crash).
constexpr size_t kScratchBytes = 64u << 10;
constexpr char kReportName[] = "psx_last_run_report.json";
constexpr char kBootKeysNotice[] =
    "settings.toml has fast_boot or bios_hle lines but no settings_format = 2 line. The two lines are "
    "ignored and the game's own values are used. To choose a value yourself, save the settings once in "
    "the launcher and add the line again.";

std::atomic<char*> s_block{nullptr};
std::atomic<const char*> s_build{"unknown"};
std::atomic<PsxReportJsonWriter> s_start_texts[3] = {};
std::atomic<PsxReportJsonWriter> s_stack_profile{nullptr};

// The three start texts, each through its owner's writer into a static buffer of the size the
// writers are made for (nothing is allocated inside a crash).
void start_texts_section(DiagText& t) {
    static char buf[7072];
    static const char* const keys[3] = {"start_refused", "launcher_status", "disc_warning"};
    static const size_t sizes[3] = {7072, 3904, 6148};
    for (int i = 0; i < 3; ++i) {
        const PsxReportJsonWriter w = s_start_texts[i].load();
        const size_t n = w ? w(buf, sizes[i]) : 0;
        t.add("  \"%s\": ", keys[i]);
        t.put(n ? buf : "null");
        t.put(",\n");
    }
}

char* report_block() { return diag_block(s_block, kReportBytes + kScratchBytes); }

void fault_section(DiagText& t, const siginfo_t* si, const ucontext_t* uc) {
    const char* access = "?";
    unsigned long long rip = 0, rsp = 0;
#if defined(__x86_64__)
    if (uc) {
        rip = (unsigned long long)uc->uc_mcontext.gregs[REG_RIP];
        rsp = (unsigned long long)uc->uc_mcontext.gregs[REG_RSP];
        // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
        const unsigned long long err = (unsigned long long)uc->uc_mcontext.gregs[REG_ERR];
        if (si && (si->si_signo == SIGSEGV || si->si_signo == SIGBUS))
            access = (err & 16) ? "execute" : (err & 2) ? "write" : "read";
    }
#endif
    t.add("  \"fault\": {\n    \"signal\": %d,\n    \"code\": %d,\n    \"access\": \"%s\",\n    \"fault_addr\": \"%p\",\n"
          "    \"rip\": \"0x%llX\",\n    \"rsp\": \"0x%llX\",\n    \"image_base\": \"0x%llX\",\n    \"module\": \"",
          si ? si->si_signo : 0, si ? si->si_code : 0, access, si ? si->si_addr : nullptr, rip, rsp,
          (unsigned long long)(uintptr_t)&__executable_start);
    // The file the faulting code came from (a plug-in's library, say) and the address within it.
    static char module[520];
    uintptr_t base = 0;
    const bool known = rip && diag_module_of(uintptr_t(rip), module, sizeof module, &base);
    t.escaped(known ? module : "", 519, false);
    t.add("\",\n    \"module_base\": \"0x%llX\",\n    \"module_offset\": \"0x%llX\"\n  },\n", (unsigned long long)base,
          known ? (unsigned long long)(rip - base) : 0ull);
}

void cpu_section(DiagText& t, const CPUState* cpu) {
    if (!cpu) {
        t.put("  \"cpu\": null,\n");
        return;
    }
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    t.add("  \"cpu\": {\n    \"pc\": \"0x%08X\",\n    \"hi\": \"0x%08X\",\n    \"lo\": \"0x%08X\",\n    \"sr\": \"0x%08X\",\n"
          "    \"cause\": \"0x%08X\",\n    \"epc\": \"0x%08X\",\n    \"iec\": %u,\n    \"im2\": %u,\n    \"gpr\": [",
          cpu->pc, cpu->hi, cpu->lo, sr, cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC], sr & 1u, (sr >> 10) & 1u);
    for (int i = 0; i < 32; ++i) t.add("%s\"0x%08X\"", i ? "," : "", cpu->gpr[i]);
    t.put("]\n  },\n");
}

void peeks_section(DiagText& t, const CPUState* cpu) {
    static CrashPeeks pk;  // static: a crash handler's stack may be small
    crash_collect_peeks(cpu, &pk);
    t.put("  \"ram_peeks\": {");
    for (int i = 0; i < 4; ++i) {
        t.add("%s\"%s\":{\"addr\":\"0x%08X\",\"len\":%u,\"hex\":\"", i ? "," : "", kCrashPeekNames[i], pk.addr[i], pk.len[i]);
        t.hex(pk.bytes[i], pk.len[i]);
        t.put("\"}");
    }
    t.add(",\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":%u,\"hex\":\"", pk.scratch_len);
    t.hex(pk.scratch, pk.scratch_len);
    t.put("\"}},\n");
}

void native_stack_section(DiagText& t, const ucontext_t* uc) {
    void* frames[64];
    // A fault inside the allocator or the unwinder (a corrupted heap faults in free) may hold
    // their locks: a walk there would hang the dying process instead of ending it.
    const int n = uc && freeze_heartbeat_stopped_in_walk_libraries(uc) ? 0 : backtrace(frames, 64);
    t.add("  \"native_stack\": {\n    \"from_fault\": %d,\n    \"frames\": [", uc ? 1 : 0);
    for (int i = 0; i < n; ++i) t.add("%s\"%p\"", i ? "," : "", frames[i]);
    t.add("],\n    \"total_frames\": %d\n  },\n", n);
}

// The most frequent addresses jumped to under the wrong segment.
// The debug recorders' tails: the call-entry profile, the dispatch-target ring (never filled in
// this build) and the last 50 dispatches to addresses without code, oldest first.
void dispatch_sections(DiagText& t) {
    char ce[512];
    if (ce_profile_json(ce, sizeof ce) > 0) t.add("  \"ce_profile\": %s,\n", ce);
    const uint64_t dtotal = crash_trace_dispatch_seq_get();
    const int dcount = int(dtotal < 256 ? dtotal : 256);
    t.add("  \"dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"addrs\": [", (unsigned long long)dtotal, dcount);
    for (int i = 0; i < dcount; ++i)
        t.add("%s\"0x%08X\"", i ? "," : "", crash_trace_dispatch_ring_get(uint16_t(dtotal - uint64_t(dcount) + uint64_t(i))));
    t.put("]\n  },\n");
    const uint64_t utotal = crash_trace_unknown_seq_get();
    const int ucount = int(utotal < 50 ? utotal : 50);
    t.add("  \"unknown_dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"entries\": [",
          (unsigned long long)utotal, ucount);
    for (int i = 0; i < ucount; ++i) {
        UnknownDispatchEntry e{};
        crash_trace_unknown_get(&e, utotal - uint64_t(ucount) + uint64_t(i));
        t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
              "\"frame\":%u}",
              i ? "," : "", (unsigned long long)e.seq, e.addr, e.phys, e.ra, e.a0, e.a1, e.frame);
    }
    t.put("]\n  },\n");
}

// Scheduler switches asked for inside an interrupt handler.
void changethread_section(DiagText& t) {
    uint32_t c[6] = {};
    psx_changethread_in_handler_stats(c);
    t.add("  \"changethread_in_handler\": {\n    \"switches\": %u,\n    \"same_thread\": %u,\n    \"not_taken\": %u,\n"
          "    \"first_epc\": \"0x%08X\",\n    \"first_frame\": %u,\n    \"first_target\": \"0x%08X\"\n  },\n",
          c[0], c[1], c[2], c[3], c[5], c[4]);
}

// The capture queue takes its lock: only outside a fault, where no interrupted thread can hold it.
void capture_queue_section(DiagText& t, bool faulted, char* scratch) {
    t.put("  \"overlay_capture_queue\": ");
    t.put(!faulted && overlay_capture_queue_report_json(scratch, int(kScratchBytes)) > 0 ? scratch : "{}");
    t.put(",\n");
}

void kbless_section(DiagText& t) {
    uint64_t k[8] = {}, p[5] = {};
    psx_kernel_bless_stats(k);
    psx_kernel_bless_paranoid_stats(p);
    uint32_t rows = 0, capacity = 0;
    const int fits = psx_kernel_bless_table_fits(&rows, &capacity);
    const char* off = psx_kernel_bless_off_reason();
    t.add("  \"kbless\": {\n    \"table_entries\": %u,\n    \"capacity\": %u,\n    \"disabled_by_overflow\": %d,\n"
          "    \"state\": %d,\n    \"off_reason\": \"", rows, capacity, fits ? 0 : 1, psx_kernel_bless_state());
    t.escaped(off ? off : "", 255, false);
    t.add("\",\n    \"clean\": %llu,\n    \"mismatch\": %llu,\n    \"native_hits\": %llu,\n    \"verifies\": %llu,\n"
          "    \"invalidations\": %llu,\n    \"paranoid\": %llu,\n    \"paranoid_checks\": %llu,\n    \"paranoid_bytes\": %llu,\n"
          "    \"paranoid_stale_clean\": %llu,\n    \"paranoid_stale_mismatch\": %llu\n  },\n",
          (unsigned long long)k[1], (unsigned long long)k[2], (unsigned long long)k[3], (unsigned long long)k[4],
          (unsigned long long)k[5], (unsigned long long)p[0], (unsigned long long)p[1], (unsigned long long)p[2],
          (unsigned long long)p[3], (unsigned long long)p[4]);
}

void break_vector_section(DiagText& t) {
    uint32_t b[3] = {};
    psx_break_guest_vector_stats(b);
    t.add("  \"break_guest_vector\": {\n    \"count\": %u,\n    \"first_pc\": \"0x%08X\",\n    \"first_code\": \"0x%05X\"\n  },\n",
          b[0], b[1], b[2]);
}

void cdrom_section(DiagText& t) {
    uint64_t starts = 0, silent = 0, run_max = 0;
    cdrom_silent_read_stats(&starts, &silent, &run_max);
    t.add("  \"cdrom\": {\"read_starts\": %u, \"silent_reads\": %u, \"silent_run_max\": %u},\n", unsigned(starts),
          unsigned(silent), unsigned(run_max));
}

// The per-site probe block, then the stack profile and the boundary probe, each when it has text.
void probe_sections(DiagText& t, char* text) {
    if (dirty_ram_re954_json(text, int(kScratchBytes)) > 0) t.put(text);
    if (PsxReportJsonWriter stack = s_stack_profile.load(); stack && stack(text, kScratchBytes) > 0) {
        t.put("  \"stack_profile\": ");
        t.put(text);
        t.put(",\n");
    }
    if (dirty_ram_xprobe_json(text, int(kScratchBytes)) > 0) {
        t.put("  \"xprobe\": ");
        t.put(text);
        t.put(",\n");
    }
}

void segment_section(DiagText& t) {
    static uint32_t pc[50], home[50], kind[50];
    static uint64_t count[50];
    const int n = psx_segment_miss_summary(pc, home, count, kind, 50);
    t.add("  \"segment_misses\": {\n    \"total\": %llu,\n    \"unique\": %u,\n    \"top\": [",
          (unsigned long long)psx_segment_miss_total(), psx_segment_miss_unique());
    for (int i = 0; i < n; ++i)
        t.add("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "", pc[i], home[i],
              (unsigned long long)count[i], psx_segment_miss_kind_name(kind[i]));
    t.put("]\n  },\n");
}

// The interpreter's latest dirty-block entry, when its log holds one.
void dirty_block_section(DiagText& t) {
    const uint64_t total = interp_debug_logs()->g_dirty_ram_block_log_seq;
    const DirtyRamBlockLog& b = interp_debug_logs()->g_dirty_ram_block_log;
    const int count = total && b.seq == total - 1 ? 1 : 0;
    t.add("  \"dirty_block_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"entries\": [",
          (unsigned long long)total, count);
    if (count)
        t.add("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
              (unsigned long long)b.seq, b.target, b.ra, b.a0, b.a1, b.frame);
    t.put("]\n  },\n");
}

}  // namespace

extern "C" void psx_crash_trace_set_build(const char* identity) {
    if (identity) s_build.store(identity);
}

const char* const kCrashPeekNames[4] = {"ra", "s0", "jal_target", "overlay_80165000"};

void crash_collect_peeks(const CPUState* cpu, CrashPeeks* out) {
    const uint32_t ra = cpu ? cpu->gpr[31] & ~3u : 0, s0 = cpu ? cpu->gpr[16] & ~3u : 0;
    uint8_t w[4];
    const uint32_t op = ra >= 8 && crash_peek_guest(ra - 8, w, 4) == 4 ? uint32_t(w[0] | w[1] << 8 | w[2] << 16 | w[3] << 24) : 0;
    const bool jal = (op >> 26) == 2 || (op >> 26) == 3;
    const uint32_t addr[4] = {ra > 31 ? ra - 32 : ra, s0 > 15 ? s0 - 16 : s0,
                              jal ? ((ra - 8) & 0xF0000000u) | ((op << 2) & 0x0FFFFFFCu) : 0, 0x80165000u};
    const uint32_t want[4] = {64, 48, jal ? 64u : 0u, 64};
    for (int i = 0; i < 4; ++i) {
        out->addr[i] = addr[i];
        out->len[i] = want[i] ? crash_peek_guest(addr[i], out->bytes[i], want[i]) : 0;
    }
    out->scratch_len = crash_peek_guest(0x1F800000u, out->scratch, 1024);
}

extern "C" uint32_t crash_peek_guest(uint32_t addr, uint8_t* dst, uint32_t len) {
    if (!dst) return 0;
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys >= 0x1F800000u && phys <= 0x1F8003FFu) {
        const uint8_t* sp = memory_get_scratchpad_ptr();
        if (!sp) return 0;
        const uint32_t off = phys - 0x1F800000u, n = len < 1024 - off ? len : 1024 - off;
        std::memcpy(dst, sp + off, n);
        return n;
    }
    if (phys & 0x1F800000u) return 0;
    if (!psx_ram_storage() || !psx_ram_size()) return 0;
    const uint32_t off = phys & psx_ram_mask();
    if (off >= psx_ram_size()) return 0;
    const uint32_t n = len < psx_ram_size() - off ? len : psx_ram_size() - off;
    std::memcpy(dst, psx_ram_storage() + off, n);
    return n;
}

extern "C" void psx_last_run_report_set_stack_profile(PsxReportJsonWriter writer) { s_stack_profile.store(writer); }

extern "C" void psx_last_run_report_set_start_texts(PsxReportJsonWriter refusal, PsxReportJsonWriter launcher_status,
                                                    PsxReportJsonWriter disc_warning) {
    s_start_texts[0] = refusal;
    s_start_texts[1] = launcher_status;
    s_start_texts[2] = disc_warning;
}

extern "C" int psx_last_run_report_write(const char* reason, const void* fault, const void* context) {
    char* block = report_block();
    if (!block) return 0;
    const siginfo_t* si = static_cast<const siginfo_t*>(fault);
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    DiagText t{block, kReportBytes, 0};
    t.reset();
    char stamp[32] = "";
    diag_utc_stamp(time(nullptr), stamp, sizeof stamp);
    t.put("{\n  \"reason\": \"");
    const size_t before = t.n;
    t.escaped(reason, 383, false);
    if (t.n == before) t.put("(unknown)");
    t.put("\",\n  \"exit_origin\": \"");
    t.escaped(psx_crash_trace_exit_origin(), 383, false);
    t.put("\",\n");
    const char* ureason = interp_counts().g_dirty_ram_last_unsupported_reason;
    const char* degraded = autocompile_degraded_reason();
    t.add("  \"autocompile_degraded\": %d,\n  \"autocompile_degraded_reason\": \"", degraded ? 1 : 0);
    t.escaped(degraded ? degraded : "", 599, false);
    t.add("\",\n  \"build\": \"%s\",\n"
          "  \"timestamp\": \"%s\",\n  \"frame\": %llu,\n  \"dispatch_depth\": %d,\n  \"last_func_addr\": \"0x%08X\",\n"
          "  \"last_store_pc\": \"0x%08X\",\n  \"interp_unsupported\": {\n    \"midblock_count\": %llu,\n"
          "    \"pc\": \"0x%08X\",\n    \"insn\": \"0x%08X\",\n    \"reason\": \"%s\",\n    \"block_entry\": \"0x%08X\",\n"
          "    \"entry_ra\": \"0x%08X\",\n    \"entry_sp\": \"0x%08X\",\n    \"insns_into_block\": %u\n  },\n",
          s_build.load(), stamp, (unsigned long long)psx_video_timing_frame_count(),
          scheduler_dispatch_depth(), psx_current_function(),
          memory_last_store_pc(), (unsigned long long)interp_counts().g_dirty_ram_unsupported_midblock, interp_counts().g_dirty_ram_last_unsupported_pc,
          interp_counts().g_dirty_ram_last_unsupported_insn, ureason && ureason[0] ? ureason : "(none)", interp_counts().g_dirty_ram_last_unsupported_entry,
          interp_counts().g_dirty_ram_last_unsupported_entry_ra, interp_counts().g_dirty_ram_last_unsupported_entry_sp,
          (unsigned)interp_counts().g_dirty_ram_last_unsupported_insns);
    int note[3];
    psx_crash_trace_settings_note(note);
    t.add("  \"settings\": {\"file_format\": %d, \"current_format\": %d, \"boot_keys_ignored\": %d, \"notice\": \"%s\"},\n",
          note[0], note[1], note[2], note[2] ? kBootKeysNotice : "");
    start_texts_section(t);
    changethread_section(t);
    {
        static InterpReportDetail detail;  // static: too large for a handler's stack
        static char interp[16384];
        psx_interp_report_fill(&detail);
        t.put("  \"interp_detail\": ");
        t.put(psx_interp_report_json(interp, sizeof interp, &detail) > 0 ? interp : "{}");
        t.put(",\n");
    }
    capture_queue_section(t, si != nullptr, block + kReportBytes);
    kbless_section(t);
    break_vector_section(t);
    if (si) fault_section(t, si, uc);
    const CPUState* cpu = crash_trace_cpu();
    cpu_section(t, cpu);
    peeks_section(t, cpu);
    uint8_t low[16];
    if (memory_low_ram_at_entry(low)) {
        t.put("  \"low_ram_at_entry\": \"");
        for (int i = 0; i < 16; ++i) t.add("%02x%s", low[i], (i % 4 == 3 && i != 15) ? " " : "");
        t.put("\",\n");
    } else {
        t.put("  \"low_ram_at_entry\": null,\n");
    }
    cdrom_section(t);
    probe_sections(t, block + kReportBytes);
    dispatch_sections(t);
    segment_section(t);
    dirty_block_section(t);
    // First write: the document closed with no native stack, so a fault in the walk below
    // still leaves a whole file.
    const size_t open_at = t.n;
    t.put("  \"native_stack\": null\n}\n");
    diag_replace_file(kReportName, t.buf, t.n);
    t.n = open_at;
    t.buf[t.n] = 0;
    native_stack_section(t, uc);
    t.put("  \"report_complete\": true\n}\n");
    return diag_replace_file(kReportName, t.buf, t.n) ? 1 : 0;
}
