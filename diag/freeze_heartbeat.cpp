// Freeze heartbeat and freeze dumps (see the header). Three threads meet here: the emulation
// thread publishes a snapshot once per host frame (a sequence word around relaxed atomic words),
// the watchdog thread samples it every tick and owns the ring, the policy and the heartbeat file,
// and a failing thread may write the fatal dump. Dumps exclude each other by one compare-and-swap;
// every value read across threads is an atomic.
#include "diag/freeze_heartbeat.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <thread>

#include <csignal>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <ucontext.h>
#include <unistd.h>

#include "cop/mdec.h"
#include "core/cpu_state.h"
#include "core/guest_context.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "diag/crash_trace.h"
#include "diag/debug_recorders_internal.h"
#include "diag/debug_ring_sections.h"
#include "diag/debug_recorders.h"
#include "diag/guest_cycle_profile.h"
#include "diag/report_text.h"
#include "exec/dirty_ram_interp.h"
#include "exec/scheduler.h"
#include "exec/traps.h"
#include "exec/irq_delivery.h"
#include "platform/fresh_file.h"
#include "sio/sio.h"

namespace {

constexpr int kRing = 64;
constexpr int kWindow = 20;      // samples classified per tick
constexpr uint32_t kSpinTicks = 40;  // a spin must hold this long before it is a freeze
constexpr size_t kHeartbeatBytes = 64 * 1024;
constexpr size_t kDumpBytes = 1u << 20;

// The debug server's send stall and drops, 0 without a server.
uint64_t tcp_stall_ms() { return g_debug_server_links.tcp_stall_ms ? g_debug_server_links.tcp_stall_ms() : 0; }
uint64_t tcp_drops() { return g_debug_server_links.tcp_drops ? g_debug_server_links.tcp_drops() : 0; }

// The debug ring sections of a dump, in file order, with the most entries each may list.
struct SectionCap {
    const char* key;
    uint32_t max;
    void (*write)(FILE*, int);
};
constexpr SectionCap kSectionCaps[] = {
    {"wtrace_all", 262144, debug_server_freeze_dump_wtrace_all_json},
    {"wtrace", 65536, debug_server_freeze_dump_wtrace_json},
    {"frame_history", 3600, debug_server_freeze_dump_frame_history_json},
    {"sio_pc_trace", 65536, debug_server_freeze_dump_sio_pc_json},
    {"thread_trace", 65536, debug_server_freeze_dump_thread_trace_json},
    {"restore_trace", 65536, debug_server_freeze_dump_restore_trace_json},
    {"fn_entry", 65536, debug_server_freeze_dump_fn_entry_json},
    {"dirty_block", 262144, debug_server_freeze_dump_dirty_block_json},
};

// What the emulation thread publishes each host frame.
struct Snapshot {
    uint64_t frame, cycle, checks, entries, reentry, dirty_insns, dirty_blocks, pump_max, pump_count;
    uint64_t t1_fired, vblank_raise, vblank_deliver, irq_deliver, mdec_frame, profile_total, writes;
    uint32_t dispatches, in_exc, cooldown, cur_fn, store_pc, i_stat, i_mask;
    uint32_t sio_stat, sio_ctrl, sio_card, sio_pending, sio_countdown, mc_max, tx_writes;
    uint32_t t1_count, t1_target, t1_mode, has_cpu;
    uint64_t vblank_ack, bail_top_count, bail_first, bail_resolved;
    uint32_t bail_top_site_ra, bail_top_wild_pc, bail_top_site_sp, bail_top_guest_sp, bail_unique;
    PsxBailFirst first_bail;
    PsxRaTripwire tripwire;
    uint32_t pc, hi, lo, sr, cause, epc, gpr[32];
    CrashPeeks peeks;
};

// One heartbeat sample, as the ring lines show it.
struct Sample {
    int64_t wall;
    uint64_t frame, cycle, reentry, dirty_insns, t1_fired, profile_total, writes;
    uint32_t cur_fn, store_pc, i_stat, sio_stat, sio_ctrl, in_exc, mc_max, t1_count;
};

std::atomic<uint32_t> s_pub_seq{0};
DiagAtomicCopy<Snapshot> s_pub;
std::atomic<int> s_started{0}, s_stopped{0}, s_paused{0}, s_tick_busy{0};
std::atomic<int> s_fatal_dumped{0}, s_dump_busy{0};
std::atomic<uint32_t> s_dump_seq{0}, s_last_kind{0};
char s_backend[32] = "psx-runtime";
std::atomic<char*> s_heartbeat_block{nullptr}, s_dump_block{nullptr};

// Watchdog-only state (the thread, or a test calling the tick).
struct Watch {
    DiagAtomicCopy<Sample> ring[kRing];  // read by a fatal dump on another thread
    std::atomic<int> head, count;
    uint32_t pinned, spin_ended;
    bool have_prev;
    Sample prev;
    FreezeDumpPolicy policy;
    bool request_parsed;
    uint64_t request_frame;
    uint32_t request_done, request_failures;
    uint64_t mdec_frame, newest_frame;  // for the motion-decoder test of the tick in progress
};
Watch s_w;
std::atomic<FreezePresentProbe> s_present_probe{nullptr};
uint64_t s_mdec_frame = 0;  // the last frame the motion decoder was busy in; emulation thread

// Stack walks of the main thread: the watchdog signals it, its handler records its own return
// addresses, the watchdog resolves them after the main thread runs on (symbols are looked up
// outside the handler and never while the main thread is held).
constexpr int kWalkFrames = 128;
pthread_t s_main_thread;
// The watchdog's thread, and how long a stop waits for its tick (a bound, should the disk hang).
pthread_t s_watchdog;
std::atomic<int> s_have_watchdog{0};
constexpr long kStopWaitMs = 5000;
std::atomic<int> s_have_main{0}, s_walk_want{0}, s_walk_done{0};
void* s_walk_frames[kWalkFrames];
std::atomic<int> s_walk_n{0};

int walk_signal() { return SIGRTMIN + 5; }

// The code of the libraries backtrace() itself runs on: the unwinder, which may lock and allocate
// (the frames a JIT compiler registers at run time, as the OpenGL driver's does, are sorted on
// first use), the allocator, the loader and the C++ run-time (which calls the allocator and the
// unwinder). A main thread stopped inside one of them may hold its state, and a walk would
// re-enter it in the handler: a corrupted heap or a deadlock. There the walk is skipped (and asked
// for again); stopped anywhere else, the thread holds none of that state.
constexpr int kHeldRanges = 16;
uintptr_t s_held_lo[kHeldRanges], s_held_hi[kHeldRanges];
std::atomic<int> s_held_n{0};

int note_held_code(dl_phdr_info* info, size_t, void* anchors) {
    // The main program (the object without a name) is never one of them: it only calls them.
    if (!info->dlpi_name || !info->dlpi_name[0]) return 0;
    bool held = false;
    for (const uintptr_t* a = static_cast<const uintptr_t*>(anchors); *a && !held; ++a)
        for (int i = 0; i < info->dlpi_phnum && !held; ++i) {
            const ElfW(Phdr)& ph = info->dlpi_phdr[i];
            const uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
            held = ph.p_type == PT_LOAD && *a >= lo && *a < lo + ph.p_memsz;
        }
    for (int i = 0; held && i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const int n = s_held_n.load(std::memory_order_relaxed);
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X) || n == kHeldRanges) continue;
        s_held_lo[n] = info->dlpi_addr + ph.p_vaddr;
        s_held_hi[n] = s_held_lo[n] + ph.p_memsz;
        s_held_n.store(n + 1, std::memory_order_release);
    }
    return 0;
}

bool in_held_code(uintptr_t pc) {
    for (int i = 0, n = s_held_n.load(std::memory_order_acquire); i < n; ++i)
        if (pc >= s_held_lo[i] && pc < s_held_hi[i]) return true;
    return false;
}

uintptr_t stopped_pc(const void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (!uc) return 0;
#if defined(__x86_64__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uintptr_t(uc->uc_mcontext.pc);
#else
    return 0;
#endif
}

void on_walk(int, siginfo_t*, void* context) {
    if (!s_walk_want.exchange(0)) return;
    const int saved = errno;
    const uintptr_t pc = stopped_pc(context);
    const bool held = pc == 0 || in_held_code(pc);
    s_walk_n.store(held ? -1 : backtrace(s_walk_frames, kWalkFrames), std::memory_order_relaxed);
    s_walk_done.store(1, std::memory_order_release);
    errno = saved;
}

}  // namespace

extern "C" int freeze_heartbeat_stopped_in_walk_libraries(const void* context) {
    const uintptr_t pc = stopped_pc(context);
    return pc != 0 && in_held_code(pc);
}

namespace {

// Symbol text with controls, quotes and backslashes made underscores, at most 510 characters.
void symbol_text(DiagText& t, const char* name) {
    char clean[512];
    size_t n = 0;
    for (; name && *name && n < 510; ++name) {
        const unsigned char c = (unsigned char)*name;
        clean[n++] = c < 0x20 || c == '"' || c == '\\' ? '_' : char(c);
    }
    clean[n] = 0;
    t.put(clean);
}

void main_stack_json(DiagText& t) {
    if (!s_have_main.load() || pthread_equal(pthread_self(), s_main_thread)) {
        t.put("[]");
        return;
    }
    // A walk the handler skipped (the thread stood in a library the walk runs on) is asked for
    // again a millisecond later: a running thread is soon caught elsewhere. All within 200 ms.
    bool done = false;
    for (int ms = 0; !done && ms < 200;) {
        s_walk_done.store(0);
        s_walk_want.store(1);
        if (pthread_kill(s_main_thread, walk_signal()) != 0) break;
        for (; ms < 200 && !s_walk_done.load(std::memory_order_acquire); ++ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        done = s_walk_done.load(std::memory_order_acquire) && s_walk_n.load(std::memory_order_relaxed) >= 0;
        if (!done && ms++ < 200) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    s_walk_want.store(0);
    if (!done) {
        t.put("[]");
        return;
    }
    const int n = s_walk_n.load(std::memory_order_relaxed);
    t.put("[");
    for (int i = 0; i < n; ++i) {
        const uintptr_t a = uintptr_t(s_walk_frames[i]);
        t.add("%s{\"depth\":%d,\"addr\":\"0x%016llX\"", i ? "," : "", i, (unsigned long long)a);
        Dl_info info;
        if (dladdr(s_walk_frames[i], &info)) {
            if (info.dli_sname) {
                int status = -1;
                char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                t.put(",\"symbol\":\"");
                symbol_text(t, status == 0 && plain ? plain : info.dli_sname);
                std::free(plain);
                t.add("\",\"displacement\":%llu", (unsigned long long)(a - uintptr_t(info.dli_saddr)));
            }
            if (info.dli_fname) {
                const char* base = std::strrchr(info.dli_fname, '/');
                t.put(",\"module\":\"");
                symbol_text(t, base ? base + 1 : info.dli_fname);
                t.add("\",\"rva\":\"0x%llX\"", (unsigned long long)(a - uintptr_t(info.dli_fbase)));
            }
        }
        t.put("}");
    }
    t.put("]");
}

// A hard freeze gets one walk; a slow, storming or spinning main thread is caught moving, in 8
// walks 2 ms apart.
void main_stack_section(DiagText& t, uint32_t kind) {
    t.put("  \"main_stack\":");
    if (kind == FREEZE_HARD) {
        main_stack_json(t);
        t.put(",\n  \"main_stack_samples\":[]\n");
        return;
    }
    const bool sampled = (kind == FREEZE_REENTRY || kind == FREEZE_SLOW || kind == FREEZE_SPIN) && s_have_main.load() &&
                         !pthread_equal(pthread_self(), s_main_thread);
    t.put("[],\n  \"main_stack_samples\":[");
    for (int i = 0; sampled && i < 8; ++i) {
        if (i) {
            t.put(",");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        main_stack_json(t);
    }
    t.put("]\n");
}

Snapshot load_snapshot() {
    Snapshot s;
    for (int tries = 0; tries < 4; ++tries) {
        const uint32_t a = s_pub_seq.load(std::memory_order_acquire);
        s = s_pub.load();
        std::atomic_thread_fence(std::memory_order_acquire);
        if (!(a & 1) && s_pub_seq.load(std::memory_order_relaxed) == a) break;
    }
    return s;
}

// Whether the motion decoder was busy within the last `frames` frames of the tick's window.
int mdec_test(uint32_t frames) {
    return s_w.mdec_frame != 0 && s_w.newest_frame - s_w.mdec_frame < frames;
}

int gcp_sample_fn(uint64_t seq, uint32_t* fn, uint32_t* flags) {
    GuestCycleSample g;
    if (!guest_cycle_profile_get(seq, &g)) return 0;
    *fn = g.fn;
    *flags = g.flags;
    return 1;
}

void ring_line(DiagText& t, const Sample& s, bool last) {
    t.add("    {\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,\"cur_fn\":\"0x%08X\","
          "\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"in_exc\":%u,"
          "\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,\"tcp_ms\":%llu}%s\n",
          (long long)s.wall, (unsigned long long)s.frame, (unsigned long long)s.cycle, (unsigned long long)s.reentry,
          (unsigned long long)s.dirty_insns, s.cur_fn, s.store_pc, s.i_stat, s.sio_stat & 0xFFFF, s.sio_ctrl & 0xFFFF,
          s.in_exc, s.mc_max, s.t1_count, (unsigned long long)s.t1_fired,
          (unsigned long long)tcp_stall_ms(), last ? "" : ",");
}

void ring_lines(DiagText& t) {
    const int count = s_w.count.load(), head = s_w.head.load();
    for (int i = 0; i < count; ++i) ring_line(t, s_w.ring[(head - count + i + kRing) % kRing].load(), i == count - 1);
}

void cpu_block(DiagText& t, const Snapshot& s) {
    t.add("  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
          "\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
          s.pc, s.hi, s.lo, s.sr, s.cause, s.epc, s.sr & 1u, (s.sr >> 10) & 1u);
    for (int i = 0; i < 32; ++i) t.add("%s\"0x%08X\"", i ? "," : "", s.gpr[i]);
    t.put("]},\n  \"scratchpad\":\"");
    t.hex(s.peeks.scratch, s.peeks.scratch_len);
    t.put("\",\n  \"ram_peeks\":{");
    for (int i = 0; i < 4; ++i) {
        t.add("%s\"%s\":{\"addr\":\"0x%08X\",\"len\":%u,\"hex\":\"", i ? "," : "", kCrashPeekNames[i],
              s.peeks.addr[i], s.peeks.len[i]);
        t.hex(s.peeks.bytes[i], s.peeks.len[i]);
        t.put("\"}");
    }
    t.put("}");
}

// The fatal reason as a JSON value: null, or the text quoted with controls turned into blanks.
void fatal_value(DiagText& t) {
    const char* r = psx_crash_trace_fatal_reason();
    if (!r) {
        t.put("null");
        return;
    }
    t.put("\"");
    t.escaped(r, 383, true);
    t.put("\"");
}

int freeze_dump_write(uint32_t kind) {
    int expected = 0;
    if (!s_dump_busy.compare_exchange_strong(expected, 1)) return 0;
    const uint32_t seq = s_dump_seq.fetch_add(1);
    char name[128];
    char* block = diag_block(s_dump_block, kDumpBytes);
    const long long wall = (long long)time(nullptr);
    if (!block || !freeze_dump_format_path(name, sizeof name, s_backend, wall, seq)) {
        s_dump_busy.store(0);
        return 0;
    }
    const Snapshot s = load_snapshot();
    // Bails are never flattened and no bail anomaly is detected in this program: both read 0.
    uint32_t slow = 0;
    int vsync_off = 0;
    if (FreezePresentProbe probe = s_present_probe.load()) probe(&slow, &vsync_off);
    DiagText t{block, kDumpBytes, 0};
    t.reset();
    t.add("{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n"
          "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n"
          "  \"in_exception\":%d,\n  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n  \"sio_stat\":\"0x%04X\",\n"
          "  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n"
          "  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n"
          "  \"dirty_pump_max_gap_insns\":%llu,\n  \"dirty_pump_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n"
          "  \"tcp_clients_dropped\":%u,\n  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n"
          "  \"bail_anomaly\":%llu,\n  \"present_slow_count\":%u,\n  \"present_vsync_disabled\":%d,\n"
          "  \"wedge_kind\":%u,\n  \"wedge_kind_name\":\"%s\",\n"
          "  \"caps\":{\"wtrace_all\":%u,\"wtrace\":%u,\"frames\":%u,\"sio_pc\":%u,\"thread\":%u,\"restore\":%u,"
          "\"fn_entry\":%u,\"dirty_block\":%u},\n  \"fatal\":",
          s_backend, wall, (unsigned long long)s.frame, (unsigned long long)s.cycle, s.cur_fn, s.store_pc,
          (unsigned long long)s.checks, s.dispatches, (int)s.in_exc, (unsigned long long)s.entries,
          (unsigned long long)s.reentry, s.sio_stat & 0xFFFF, s.sio_ctrl & 0xFFFF, (int)s.sio_card, s.i_stat, s.i_mask,
          (int)s.mc_max, (int)s.tx_writes, (unsigned long long)s.dirty_blocks, (unsigned long long)s.dirty_insns,
          (unsigned long long)s.pump_max, (unsigned long long)s.pump_count,
          (unsigned long long)tcp_stall_ms(), unsigned(tcp_drops()),
          (unsigned long long)scheduler_counts().g_psx_bail_first, (unsigned long long)scheduler_counts().g_psx_bail_resolved, 0ull,
          0ull, slow, vsync_off, kind, freeze_wedge_kind_name(kind), kSectionCaps[0].max, kSectionCaps[1].max, kSectionCaps[2].max,
          kSectionCaps[3].max, kSectionCaps[4].max, kSectionCaps[5].max, kSectionCaps[6].max, kSectionCaps[7].max);
    fatal_value(t);
    t.put(",\n  \"heartbeat_ring\":[\n");
    ring_lines(t);
    t.put("  ],\n");
    // The trace sections can run to tens of megabytes: they go straight into the file, between
    // the two texts built in the block. The whole file replaces its name only once complete, from
    // a fresh temporary file: a link planted at a predictable name is never written through.
    PsxFreshFile fresh;
    FILE* f = nullptr;
    if (t.n + 1 < kDumpBytes && psx_fresh_file_begin(&fresh, name, 0644) >= 0) {
        const int fd = ::dup(fresh.fd);
        f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (!f) {
            if (fd >= 0) ::close(fd);
            psx_fresh_file_cancel(&fresh);
        }
    }
    bool ok = f != nullptr;
    if (f) {
        std::setvbuf(f, nullptr, _IOFBF, 64 * 1024);
        std::fwrite(t.buf, 1, t.n, f);
        for (const SectionCap& sec : kSectionCaps) {
            std::fprintf(f, "  \"%s\":", sec.key);
            sec.write(f, int(sec.max));
            std::fputs(",\n", f);
        }
        t.reset();
        main_stack_section(t, kind);
        t.put(",\n");
        cpu_block(t, s);
        t.put("\n}\n");
        ok = t.n + 1 < kDumpBytes;
        std::fwrite(t.buf, 1, t.n, f);
        ok = std::fflush(f) == 0 && !std::ferror(f) && ok;
        ok = std::fclose(f) == 0 && ok;
        if (ok) ok = psx_fresh_file_commit(&fresh) == 0;  // syncs, then renames over the name
        else psx_fresh_file_cancel(&fresh);
    }
    s_dump_busy.store(0);
    return ok ? 1 : 0;
}

void heartbeat_file(const Snapshot& s) {
    char* block = diag_block(s_heartbeat_block, kHeartbeatBytes);
    if (!block) return;
    const FreezeDumpPolicy& p = s_w.policy;
    DiagText t{block, kHeartbeatBytes, 0};
    t.reset();
    t.add("{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n"
          "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n"
          "  \"in_exception\":%d,\n  \"post_exception_cooldown\":%d,\n  \"exception_entries\":%llu,\n"
          "  \"exception_reentry_blocks\":%llu,\n  \"sio_irq_pending\":%d,\n  \"sio_irq_countdown\":%d,\n  \"sio_stat\":\"0x%04X\",\n"
          "  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n"
          "  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n"
          "  \"dirty_pump_max_gap_insns\":%llu,\n  \"dirty_pump_count\":%llu,\n  \"t1_count\":%u,\n  \"t1_target\":%u,\n"
          "  \"t1_mode\":\"0x%04X\",\n  \"t1_clock_src\":%u,\n  \"t1_irq_on_target\":%u,\n  \"t1_irq_fired\":%llu,\n"
          "  \"bail_top_site_ra\":\"0x%08X\",\n  \"bail_top_wild_pc\":\"0x%08X\",\n  \"bail_top_site_sp\":\"0x%08X\",\n"
          "  \"bail_top_guest_sp\":\"0x%08X\",\n  \"bail_top_count\":%llu,\n  \"bail_unique_keys\":%u,\n"
          "  \"bail_first_site_ra\":\"0x%08X\",\n  \"bail_first_wild_pc\":\"0x%08X\",\n  \"bail_first_frame\":%u,\n"
          "  \"bail_first_in_exc\":%u,\n  \"ra_tw_latched\":%u,\n  \"ra_tw_site\":%u,\n  \"ra_tw_pc\":\"0x%08X\",\n"
          "  \"ra_tw_prev_ra\":\"0x%08X\",\n  \"ra_tw_frame\":%u,\n  \"ra_tw_in_exc\":%u,\n  \"ra_tw_sp\":\"0x%08X\",\n"
          "  \"vblank_raise_count\":%llu,\n  \"vblank_deliver_count\":%llu,\n  \"vblank_ack_count\":%llu,\n"
          "  \"irq_deliver_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n"
          "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":0,\n  \"bail_anomaly\":0,\n"
          "  \"automatic_freeze_dumps\":%u,\n  \"failed_freeze_dumps\":%u,\n  \"suppressed_freeze_events\":%u,\n"
          "  \"automatic_freeze_dump_limit\":%u,\n  \"refilled_freeze_dump_slots\":%u,\n  \"requested_dump_frame\":%llu,\n"
          "  \"requested_dumps\":%u,\n  \"spin_pinned_ticks\":%u,\n  \"spin_waits_ended\":%u,\n  \"fatal\":",
          s_backend, (long long)time(nullptr), (unsigned long long)s.frame, (unsigned long long)s.cycle, s.cur_fn,
          s.store_pc, (unsigned long long)s.checks, s.dispatches, (int)s.in_exc, (int)s.cooldown,
          (unsigned long long)s.entries, (unsigned long long)s.reentry, (int)s.sio_pending, (int)s.sio_countdown,
          s.sio_stat & 0xFFFF, s.sio_ctrl & 0xFFFF, (int)s.sio_card, s.i_stat, s.i_mask, (int)s.mc_max, (int)s.tx_writes,
          (unsigned long long)s.dirty_blocks, (unsigned long long)s.dirty_insns, (unsigned long long)s.pump_max,
          (unsigned long long)s.pump_count, s.t1_count, s.t1_target, s.t1_mode & 0xFFFF, (s.t1_mode >> 8) & 3u,
          (s.t1_mode >> 4) & 1u, (unsigned long long)s.t1_fired, s.bail_top_site_ra, s.bail_top_wild_pc,
          s.bail_top_site_sp, s.bail_top_guest_sp, (unsigned long long)s.bail_top_count, s.bail_unique,
          s.first_bail.site_ra, s.first_bail.wild_pc, s.first_bail.frame, s.first_bail.in_exc, s.tripwire.latched,
          s.tripwire.site, s.tripwire.pc, s.tripwire.prev_ra, s.tripwire.frame, s.tripwire.in_exc, s.tripwire.sp,
          (unsigned long long)s.vblank_raise, (unsigned long long)s.vblank_deliver, (unsigned long long)s.vblank_ack,
          (unsigned long long)s.irq_deliver, (unsigned long long)tcp_stall_ms(),
          unsigned(tcp_drops()), (unsigned long long)s.bail_first, (unsigned long long)s.bail_resolved,
          p.dumps, p.failed, p.suppressed, 4u,
          p.refilled_a + p.refilled_b, (unsigned long long)s_w.request_frame, s_w.request_done, s_w.pinned,
          s_w.spin_ended);
    fatal_value(t);
    t.put(",\n  \"ring\":[\n");
    ring_lines(t);
    t.put("  ],\n");
    if (t.cap - t.n >= 64) cpu_block(t, s);
    t.put("\n}\n");
    if (t.n + 1 < kHeartbeatBytes) diag_replace_file("psx_freeze_heartbeat.json", t.buf, t.n);
}

void parse_request() {
    s_w.request_parsed = true;
    // Read once a run (at start or the first tick), straight from the environment so a reset re-reads it.
    const char* v = std::getenv("PSX_DUMP_AT_FRAME");
    if (!v || !v[0]) return;
    char* end = nullptr;
    errno = 0;
    const unsigned long long f = std::strtoull(v, &end, 10);
    if (v[0] < '0' || v[0] > '9' || *end || errno == ERANGE || f == 0) {
        std::fprintf(stderr, "[freeze] PSX_DUMP_AT_FRAME is not a frame count of 1 or more; no dump is requested\n");
        return;
    }
    s_w.request_frame = f;
}

// The kind of the newest window, or 0 with fewer than 20 samples.
uint32_t classify_window(const Snapshot& snap) {
    const int count = s_w.count.load(), head = s_w.head.load();
    if (count < kWindow) return FREEZE_HEALTHY;
    FreezeClassSample w[kWindow];
    Sample first{}, newest{};
    for (int i = 0; i < kWindow; ++i) {
        const Sample s = s_w.ring[(head - kWindow + i + kRing) % kRing].load();
        if (i == 0) first = s;
        newest = s;
        w[i] = FreezeClassSample{s.frame, s.reentry, s.writes, s.cur_fn, s.store_pc};
    }
    s_w.mdec_frame = snap.mdec_frame;
    s_w.newest_frame = newest.frame;
    uint32_t kind = freeze_wedge_classify(w, kWindow, -1, mdec_test);
    if (kind != FREEZE_SPIN) return kind;
    const int diversity = freeze_window_fn_diversity(first.profile_total, newest.profile_total,
                                                     guest_cycle_profile_oldest(), gcp_sample_fn);
    kind = freeze_wedge_classify(w, kWindow, diversity, mdec_test);
    if (kind != FREEZE_SPIN) return kind;
    if (s_w.pinned < kSpinTicks || count < int(kSpinTicks)) return FREEZE_HEALTHY;
    const Sample back = s_w.ring[(head - int(kSpinTicks) + kRing) % kRing].load();
    const uint64_t frames = newest.frame - back.frame;
    return mdec_test(frames + 1 > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(frames + 1)) ? FREEZE_HEALTHY : FREEZE_SPIN;
}

void heartbeat_thread() {
    s_watchdog = pthread_self();
    s_have_watchdog.store(1);
    const std::chrono::milliseconds period(freeze_heartbeat_tick_ms());
    while (!s_stopped.load()) {
        freeze_heartbeat_tick();
        std::this_thread::sleep_for(period);
    }
}

}  // namespace

uint32_t freeze_heartbeat_tick_ms(void) {
    const char* v = std::getenv("PSX_FREEZE_TICK_MS");
    if (!v || !v[0]) return 100;
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    return *end || ms < 1 || ms > 1000 ? 100 : uint32_t(ms);
}

extern "C" void freeze_heartbeat_watch_main_thread(void) {
    if (s_held_n.load() == 0) {
        // Entry points of those libraries, wherever they were loaded from (a preloaded allocator too).
        uintptr_t anchors[8] = {};
        int n = 0;
        for (const char* name : {"malloc", "_Unwind_Backtrace", "__cxa_demangle", "_dl_find_object", "__tls_get_addr"})
            if (void* a = dlsym(RTLD_DEFAULT, name)) anchors[n++] = reinterpret_cast<uintptr_t>(a);
        dl_iterate_phdr(note_held_code, anchors);
    }
    s_main_thread = pthread_self();
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_walk;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (::sigaction(walk_signal(), &sa, nullptr) == 0) s_have_main.store(1);
}

extern "C" int freeze_heartbeat_start(const char* backend) {
    int expected = 0;
    if (!s_started.compare_exchange_strong(expected, 1)) return 0;
    if (backend && backend[0]) std::snprintf(s_backend, sizeof s_backend, "%s", backend);
    if (!s_w.request_parsed) parse_request();
    freeze_heartbeat_watch_main_thread();
    try {
        std::thread(heartbeat_thread).detach();
    } catch (...) {
        s_started.store(0);
        return 0;
    }
    return 1;
}

extern "C" void freeze_heartbeat_frame(void) {
    Snapshot s{};
    s.frame = psx_video_timing_frame_count();
    s.cycle = psx_get_cycle_count();
    psx_get_freeze_diag(&s.checks, &s.dispatches, &s.in_exc, &s.cooldown, &s.entries, &s.reentry);
    s.dirty_insns = interp_counts().g_dirty_ram_insns_run;
    s.dirty_blocks = interp_counts().g_dirty_ram_blocks_run;
    s.pump_max = interp_counts().g_dirty_pump_max_gap_insns;
    s.pump_count = interp_counts().g_dirty_pump_count;
    s.cur_fn = psx_current_function();
    s.store_pc = memory_last_store_pc();
    s.i_stat = interrupts_stat();
    s.i_mask = interrupts_mask();
    int pending = 0, countdown = 0, card = 0;
    uint16_t stat = 0, ctrl = 0;
    sio_get_freeze_diag(&pending, &countdown, &stat, &ctrl, &card);
    s.sio_pending = uint32_t(pending), s.sio_countdown = uint32_t(countdown), s.sio_card = uint32_t(card);
    s.sio_stat = stat, s.sio_ctrl = ctrl;
    s.mc_max = sio_get_mc_max_state();
    s.tx_writes = sio_get_tx_writes();
    uint16_t t1c = 0, t1t = 0;
    timers_get_debug(1, &t1c, &t1t, &s.t1_mode, &s.t1_fired);
    s.t1_count = t1c, s.t1_target = t1t;
    s.vblank_raise = psx_video_timing_vblank_raises();
    s.vblank_deliver = irq_delivery_counts().g_vblank_deliver_count;
    s.irq_deliver = irq_delivery_counts().g_irq_deliver_count;
    s.vblank_ack = io_dispatch_vblank_acks();
    psx_bail_ledger_top(&s.bail_top_site_ra, &s.bail_top_wild_pc, &s.bail_top_site_sp, &s.bail_top_guest_sp,
                        &s.bail_top_count, &s.bail_unique);
    psx_bail_first_get(&s.first_bail);
    psx_ra_tripwire_get(&s.tripwire);
    s.bail_first = scheduler_counts().g_psx_bail_first;
    s.bail_resolved = scheduler_counts().g_psx_bail_resolved;
    if (mdec_recently_active(1)) s_mdec_frame = s.frame;
    s.mdec_frame = s_mdec_frame;
    s.profile_total = guest_cycle_profile_total();
    // Progress is the guest's writes to RAM and devices. Every instruction runs in the interpreter
    // here, so its count moves even in a spin; and the function and last store, taken at the frame
    // boundary, sit still in any game that waits there for the vertical blank every frame.
    s.writes = memory_guest_store_count() + io_dispatch_access_count();
    if (const CPUState* cpu = crash_trace_cpu()) {
        s.has_cpu = 1;
        s.pc = cpu->pc, s.hi = cpu->hi, s.lo = cpu->lo;
        s.sr = cpu->cop0[PSX_COP0_SR], s.cause = cpu->cop0[PSX_COP0_CAUSE], s.epc = cpu->cop0[PSX_COP0_EPC];
        std::memcpy(s.gpr, cpu->gpr, sizeof s.gpr);
        crash_collect_peeks(cpu, &s.peeks);
    } else {
        crash_collect_peeks(nullptr, &s.peeks);
    }
    s_pub_seq.fetch_add(1, std::memory_order_acq_rel);
    s_pub.store(s);
    s_pub_seq.fetch_add(1, std::memory_order_release);
}

extern "C" void freeze_heartbeat_set_paused(int paused) { s_paused.store(paused ? 1 : 0); }

extern "C" void freeze_heartbeat_stop(void) {
    s_stopped.store(1);
    // A tick writing its file finishes first, so no temporary file is left behind; its write
    // syncs the file, which on a busy disk outlasts any fixed number of yields. On the watchdog's
    // own thread (a fault inside its tick) nothing can finish. Signal-safe: no lock, no allocation.
    if (s_have_watchdog.load() && pthread_equal(pthread_self(), s_watchdog)) return;
    timespec from{}, now{};
    ::clock_gettime(CLOCK_MONOTONIC, &from);
    while (s_tick_busy.load()) {
        ::sched_yield();
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - from.tv_sec) * 1000 + (now.tv_nsec - from.tv_nsec) / 1000000 > kStopWaitMs) break;
    }
}

extern "C" void freeze_heartbeat_fatal_dump(const char* reason) {
    (void)reason;  // the dump carries the kind; the reason is in the report and the "fatal" key
    if (s_fatal_dumped.exchange(1)) return;
    s_last_kind.store(FREEZE_FATAL);
    freeze_dump_write(FREEZE_FATAL);
}

uint32_t freeze_heartbeat_tick(void) {
    s_tick_busy.store(1);
    if (s_stopped.load() && s_started.load()) {
        s_tick_busy.store(0);
        return FREEZE_HEALTHY;
    }
    if (!s_w.request_parsed) parse_request();
    const Snapshot snap = load_snapshot();
    Sample s{(int64_t)time(nullptr), snap.frame, snap.cycle, snap.reentry, snap.dirty_insns, snap.t1_fired,
             snap.profile_total, snap.writes, snap.cur_fn, snap.store_pc, snap.i_stat, snap.sio_stat, snap.sio_ctrl,
             snap.in_exc, snap.mc_max, snap.t1_count};
    const int head = s_w.head.load();
    s_w.ring[head].store(s);
    s_w.head.store((head + 1) % kRing);
    if (s_w.count.load() < kRing) s_w.count.fetch_add(1);
    const bool paused = s_paused.load() != 0;
    uint32_t kind = FREEZE_HEALTHY;
    if (paused) {
        s_w.count.store(0);
        s_w.pinned = 0;
        s_w.have_prev = false;
        s_last_kind.store(0);
    } else {
        const bool same = s_w.have_prev && s.cur_fn == s_w.prev.cur_fn && s.store_pc == s_w.prev.store_pc &&
                          s.writes == s_w.prev.writes;
        if (same) {
            if (s_w.pinned != 0xFFFFFFFFu) ++s_w.pinned;
        } else {
            if (s_w.pinned >= 20 && s_w.pinned < 40) ++s_w.spin_ended;
            s_w.pinned = 1;
        }
        s_w.prev = s;
        s_w.have_prev = true;
        // Before the first host frame nothing has run that could be wedged.
        if (snap.frame > 0) kind = classify_window(snap);
        if (freeze_dump_policy_observe(&s_w.policy, kind, psx_crash_trace_fatal_reason() != nullptr)) {
            s_last_kind.store(kind);
            freeze_dump_policy_record_result(&s_w.policy, freeze_dump_write(kind));
        }
    }
    if (s_w.request_frame && !s_w.request_done && snap.frame >= s_w.request_frame && !psx_crash_trace_fatal_reason() &&
        s_w.request_failures < 3) {
        s_last_kind.store(FREEZE_REQUESTED);
        if (freeze_dump_write(FREEZE_REQUESTED))
            s_w.request_done = 1;
        else
            ++s_w.request_failures;
    }
    heartbeat_file(snap);
    s_tick_busy.store(0);
    return kind;
}

void freeze_heartbeat_set_present_probe(FreezePresentProbe probe) { s_present_probe.store(probe); }

void freeze_heartbeat_reset(void) {
    for (auto& slot : s_w.ring) slot.store(Sample{});
    s_w.head.store(0);
    s_w.count.store(0);
    s_w.pinned = s_w.spin_ended = 0;
    s_w.have_prev = false;
    s_w.prev = Sample{};
    s_w.policy = FreezeDumpPolicy{};
    s_w.request_parsed = false;
    s_w.request_frame = 0;
    s_w.request_done = s_w.request_failures = 0;
    s_fatal_dumped.store(0);
    s_dump_seq.store(0);
    s_last_kind.store(0);
    s_paused.store(0);
    s_pub_seq.store(0);
    s_pub.store(Snapshot{});
    s_mdec_frame = 0;
}

const PsxStateRecord* freeze_heartbeat_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("freeze_heartbeat", s_pub, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("freeze_heartbeat.seq", s_pub_seq, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("freeze_heartbeat.watch", s_w, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("freeze_heartbeat.mdec_frame", s_mdec_frame, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("freeze_heartbeat.paused", s_paused, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("freeze_heartbeat.fatal_dumped", s_fatal_dumped, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("freeze_heartbeat.dump_seq", s_dump_seq, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("freeze_heartbeat.last_kind", s_last_kind, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("freeze_heartbeat.backend", s_backend, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("freeze_heartbeat.present_probe", s_present_probe, PSX_STATE_SETTINGS),
        // The watchdog thread and its blocks live as long as the process's session.
        PSX_STATE_RECORD("freeze_heartbeat.started", s_started, PSX_STATE_SESSION),
        PSX_STATE_RECORD("freeze_heartbeat.stopped", s_stopped, PSX_STATE_SESSION),
        PSX_STATE_RECORD("freeze_heartbeat.heartbeat_block", s_heartbeat_block, PSX_STATE_SESSION),
        PSX_STATE_RECORD("freeze_heartbeat.dump_block", s_dump_block, PSX_STATE_SESSION),
        PSX_STATE_RECORD("freeze_heartbeat.watchdog", s_watchdog, PSX_STATE_SESSION),
        PSX_STATE_RECORD("freeze_heartbeat.have_watchdog", s_have_watchdog, PSX_STATE_SESSION),
        PSX_STATE_RECORD("freeze_heartbeat.tick_busy", s_tick_busy, PSX_STATE_SESSION),
        PSX_STATE_RECORD("freeze_heartbeat.dump_busy", s_dump_busy, PSX_STATE_SESSION),
        // The walk is a handshake between the watchdog and the main thread while both run; the
        // held ranges are found once for the watchdog's life.
        PSX_STATE_RECORD("freeze_heartbeat.main_thread", s_main_thread, PSX_STATE_SESSION),
        PSX_STATE_RECORD("freeze_heartbeat.have_main", s_have_main, PSX_STATE_SESSION),
        PSX_STATE_RECORD("freeze_heartbeat.walk_want", s_walk_want, PSX_STATE_SESSION),
        PSX_STATE_RECORD("freeze_heartbeat.walk_done", s_walk_done, PSX_STATE_SESSION),
        PSX_STATE_RECORD("freeze_heartbeat.walk_frames", s_walk_frames, PSX_STATE_SESSION),
        PSX_STATE_RECORD("freeze_heartbeat.walk_count", s_walk_n, PSX_STATE_SESSION),
        PSX_STATE_RECORD("freeze_heartbeat.held_low", s_held_lo, PSX_STATE_SESSION),
        PSX_STATE_RECORD("freeze_heartbeat.held_high", s_held_hi, PSX_STATE_SESSION),
        PSX_STATE_RECORD("freeze_heartbeat.held_count", s_held_n, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

const FreezeDumpPolicy* freeze_heartbeat_policy(void) { return &s_w.policy; }
