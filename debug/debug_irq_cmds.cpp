// Interrupt, timer and event commands of the debug server: the interrupt controller and COP0
// state, exception delivery per source, the interrupt-context ring, the I_MASK write trace, the
// stack-domain ring, the root counters, cycles until the next device event, the VBlank rate and
// the event ring. Emulation thread, inside a command; every ring belongs to the code that writes
// it (delivery, the memory map, the function trace) and is only read here (the clear excepted).
#include <string>

#include "cdrom/cdrom.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "diag/event_ring.h"
#include "diag/function_trace.h"
#include "exec/irq_delivery.h"
#include "gpu/gpu.h"
#include "sio/sio.h"

namespace {

using ull = unsigned long long;
// Length by which the stack-domain ring is bounded and wrapped here; it has to agree with the
// array the function trace fills.
constexpr uint32_t kSpRing = 512;

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// Used to limit a ring read by three bounds at once: entries asked for, entries ever written, and
// entries the ring can hold.
uint64_t min3(uint64_t a, uint64_t b, uint64_t c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }

// Reads the controller and the status register without changing them. Pending is I_STAT masked by
// I_MASK, so a raised but masked source shows in i_stat only.
void handle_irq_state(int id, const char*) {
    const CPUState* cpu = debug_server_cpu();
    // Before a CPU state exists, the register and its decoded bits read as 0.
    const uint32_t sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0;
    const uint32_t is = interrupts_stat(), im = interrupts_mask();
    // IEc is bit 0, IM2 bit 10 and BEV bit 22 of the status register: 0x00400401 reports all three
    // as 1.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
                          "\"cop0_sr\":\"0x%08X\",\"IEc\":%u,\"IM2\":%u,\"BEV\":%u,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
                          id, is, im, is & im, sr, sr & 1u, (sr >> 10) & 1u, (sr >> 22) & 1u, dma_get_dpcr(), dma_get_dicr());
}

// Reports the delivery totals and then one object per source, with its count and cycles, built in
// a string and sent as one line.
void handle_irq_exc_stats(int id, const char*) {
    // Indexed by source slot: the first eleven names follow the I_STAT bit order, and "sw" takes
    // the last slot. A new slot needs its name at the same index, or a null pointer would be
    // printed.
    static const char* const kSources[PSX_IRQ_SOURCE_SLOTS] = {"vblank", "gpu",  "cdrom", "dma", "tmr0",     "tmr1",
                                                               "tmr2",   "sio0", "sio1",  "spu", "lightpen", "sw"};
    const IrqDeliveryCounts& c = irq_delivery_counts();
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%llu,\"deliveries\":%llu,\"exits\":%llu,"
                        "\"exc_cycles\":%llu,\"src\":{",
                   id, (ull)psx_get_cycle_count(), (ull)psx_video_timing_frame_count(), (ull)c.g_irqctx_seq,
                   (ull)c.g_exc_exits_total, (ull)c.g_exc_cycles_total);
    for (int i = 0; i < PSX_IRQ_SOURCE_SLOTS; ++i)
        debug_text_add(out, "%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", i ? "," : "", kSources[i], (ull)c.g_exc_src_deliveries[i],
                       (ull)c.g_exc_src_cycles[i]);
    out += "}}";
    debug_server_send_line(out.c_str());
}

// Sends the newest deliveries, oldest first. The frame limits filter within the last count entries
// and do not search further back, so a narrow range may need a larger count.
void handle_irqctx_ring(int id, const char* line) {
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const int count = clamp(json_get_int(line, "count", 128), 1, 4096);
    const IrqDeliveryCounts& c = irq_delivery_counts();
    // Sequence numbers run on without wrapping, so the entries still held are total - n up to
    // total - 1. With nothing delivered n is 0 and the loop does not run.
    const uint64_t total = c.g_irqctx_seq, n = min3(uint64_t(count), total, PSX_IRQCTX_RING_SIZE);
    std::string out;
    out.reserve(size_t(n) * 480 + 512);
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    int emitted = 0;
    // The text budget is tested before each entry, so an entry is never cut in the middle, but the
    // list may end before the newest one.
    for (uint64_t s = total - n; s < total && out.size() < n * 480; ++s) {
        // The mask replaces a modulo, which holds only while the ring size is a power of two.
        const PsxIrqCtxEntry& e = c.g_irqctx_ring[s & (PSX_IRQCTX_RING_SIZE - 1)];
        // A negative limit is open. The sign is tested before the cast, as -1 would otherwise
        // become the largest unsigned frame and reject everything at the low end.
        if ((frame_lo >= 0 && e.frame < uint32_t(frame_lo)) || (frame_hi >= 0 && e.frame > uint32_t(frame_hi))) continue;
        debug_text_add(out,
                       "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
                       "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
                       "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
                       "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
                       "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u,"
                       "\"exit_cycle\":%llu}",
                       emitted ? "," : "", (ull)e.seq, (ull)e.cycle, e.frame, e.vblank, e.d44, e.cdrom_active, e.dma_depth, e.sr,
                       e.istat, e.imask, e.take_pc, e.real_epc, e.exit_pc, e.exit_reason, e.same_thread, e.restored, e.v0_exit,
                       e.v0_saved, e.v1_exit, e.v1_saved, e.ra_exit, e.ra_saved, e.redirects, e.entry_sp, e.pump_site,
                       (ull)e.exit_cycle);
        // Counts entries written, not visited, so the comma stays right when the filter skips the
        // first ones.
        ++emitted;
    }
    debug_text_add(out, "],\"emitted\":%d}", emitted);
    debug_server_send_line(out.c_str());
}

// Streams the reply in pieces: head, entries, then the closing brackets. The head therefore goes
// out before filtering, and its count is the number of records looked at, which only_b7c may
// reduce in the list.
void handle_imask_trace(int id, const char* line) {
    const int count = json_get_int(line, "count", 64);
    const int only_b7c = json_get_int(line, "only_b7c", 0);
    uint32_t next = 0, total = 0;
    const PsxImaskTraceRecord* ring = memory_get_imask_trace(&next, &total);
    // A count below 1 is raised to 1 before the unsigned cast, which would turn a negative one
    // into a huge number. Without a ring, n is 0 and the list is empty.
    const uint64_t n = ring ? min3(uint64_t(count < 1 ? 1 : count), total, PSX_IMASK_TRACE_LEN) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"bit7_sets\":%u,\"bit7_clears\":%u,\"total\":%u,\"count\":%llu,\"entries\":[",
                          id, memory_get_imask_bit7_set_count(), memory_get_imask_bit7_clear_count(), total, (ull)n);
    int sent = 0;
    for (uint64_t i = 0; i < n; ++i) {
        // next is the slot after the newest record. Adding the length before subtracting n keeps
        // the index from going below zero: in a ring of 8 with next 2 and n 4, the slots are 6, 7,
        // 0, 1, oldest first.
        const PsxImaskTraceRecord& r = ring[(next + PSX_IMASK_TRACE_LEN - n + i) % PSX_IMASK_TRACE_LEN];
        if (only_b7c && !r.cleared_bit7) continue;
        if (sent++) debug_server_send_line(",");
        debug_server_send_fmt("{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%u,\"b7s\":%u,"
                              "\"b7c\":%u,\"exc\":%u}",
                              r.old_mask, r.new_mask, r.func_addr, r.store_pc, r.width_bits, r.set_bit7, r.cleared_bit7,
                              r.in_exception);
    }
    debug_server_send_line("]}\n");
}

// Sends the newest stack pointer changes in order of sequence number. Nothing is filtered, so the
// loop's own counter k decides the comma.
void handle_sp_ring(int id, const char* line) {
    const int count = clamp(json_get_int(line, "count", 64), 1, int(kSpRing));
    const StackDomainEntry* ring = fntrace_stack_domains();
    const uint64_t total = function_trace_spdom_seq(), n = ring ? min3(uint64_t(count), total, kSpRing) : 0;
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    // Stops at 200 bytes of text per entry asked for, tested before each entry; s is the running
    // sequence number and wraps only when indexing.
    for (uint64_t s = total - n, k = 0; s < total && out.size() < n * 200; ++s, ++k) {
        const StackDomainEntry& e = ring[s % kSpRing];
        debug_text_add(out,
                       "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
                       "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
                       k ? "," : "", (ull)e.seq, (ull)e.cycle, e.frame, e.prev_sp, e.new_sp, e.target, e.ra, e.thread);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

// All three channels come from one snapshot call, so their values belong together.
void handle_timers_state(int id, const char*) {
    uint16_t counters[3], targets[3];
    uint32_t modes[3], lines[3], fracs[3];
    timers_get_snapshot(counters, modes, targets, lines, fracs);
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"timers\":[", id);
    // The mode is cut to its 16 register bits, and the line value is shown signed, so 0xFFFFFFFF
    // prints as -1.
    for (int i = 0; i < 3; ++i)
        debug_text_add(out, "%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}",
                       i ? "," : "", i, counters[i], modes[i] & 0xFFFFu, targets[i], int32_t(lines[i]), fracs[i]);
    out += "]}";
    debug_server_send_line(out.c_str());
}

// The mask is read once and handed to all four device queries, so their distances are answers for
// the same enabled sources and can be compared with the overall figure.
void handle_cycles_to_next_event(int id, const char*) {
    const uint32_t is = interrupts_stat(), im = interrupts_mask();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,"
                          "\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
                          id, is, im, cycles_to_next_event(), timers_cycles_to_irq(im), cdrom_cycles_to_irq(im),
                          dma_cycles_to_irq(im), sio_cycles_to_irq(im));
}

// Puts the VBlanks raised by the cycle pacing, those raised by the poll path and those delivered
// side by side, so that a difference between raised and delivered can be seen in one reply.
void handle_vblank_rate(int id, const char*) {
    GpuVblankStats g;
    gpu_get_vblank_stats(&g);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,"
                          "\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%d,\"video_standard\":\"%s\",\"vblank_cycles\":%u,"
                          "\"hblank_cycles\":%u,\"lines_per_frame\":%u,\"video_standard_changes\":%u}",
                          id, (ull)psx_video_timing_vblank_raises(), (ull)irq_delivery_counts().g_vblank_deliver_count,
                          (ull)g.pollhack_raises, g.doff_min, g.doff_max,
                          g.doff_count, psx_video_timing_is_pal() ? "PAL" : "NTSC", psx_video_timing_vblank_cycles(),
                          psx_video_timing_hblank_cycles(), psx_video_timing_lines_per_frame(),
                          psx_video_timing_generation());
}

// The file goes to the request's path inside the server's output folder (default
// "event_ring.json" there), never anywhere a client names.
void handle_event_ring_dump(int id, const char* line) {
    char path[256];
    // Set beforehand so that the error reply has a text even if the helper gives no reason of its
    // own.
    const char* why = "event_ring file open failed";
    const std::string full = debug_output_file(line, "event_ring.json", path, sizeof path, &why);
    if (full.empty()) return debug_server_send_error(id, why);
    const long n = event_ring_dump_file(full.c_str());
    if (n < 0) return debug_server_send_error(id, "event_ring file open failed");
    char esc[600];
    // The reply names path, not the full host path, and escapes it because it can come from the
    // request.
    json_escape_string(esc, sizeof esc, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%ld}\n", id, esc, n);
}

// Nests the ring's own JSON in the reply, limited to 4000 events.
void handle_event_ring_tail(int id, const char* line) {
    const int n = clamp(json_get_int(line, "n", 64), 1, 4000);
    // 256 bytes per event and two spare units for the frame around them: 64 events get 66 * 256 =
    // 16896 bytes.
    std::string ring(size_t(n + 2) * 256, '\0');
    const long len = event_ring_dump_json(&ring[0], long(ring.size()), n);
    // Cut to the length written; a result of 0 or below leaves it empty, and "{}" then stands in
    // so that the reply remains valid JSON.
    ring.resize(len > 0 ? size_t(len) : 0);
    if (ring.empty()) ring = "{}";
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"ring\":", id);
    // Appended as it is, without quotes or escaping, because it is already JSON.
    out += ring;
    out += "}";
    debug_server_send_line(out.c_str());
}

void handle_event_ring_clear(int id, const char*) {
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}

}  // namespace

// Builds the command text and the handler name from one word, so the two cannot drift apart.
#define CMD(name) {#name, handle_##name}
// The null entry ends the table and must stay last.
const DebugCommand debug_irq_commands[] = {
    CMD(irq_state), CMD(irq_exc_stats), CMD(irqctx_ring), CMD(imask_trace), CMD(sp_ring),
    CMD(timers_state), CMD(cycles_to_next_event), CMD(vblank_rate), CMD(event_ring_dump),
    CMD(event_ring_tail), CMD(event_ring_clear),
    {nullptr, nullptr},
};
#undef CMD
