// SIO, memory-card and pad commands of the debug server: the controller port's registers and
// counters, its pacing model, the per-byte trace and the interrupt ring with their byte-sequence
// windows, card transactions and hand-offs, and the ACK-arm audit. Emulation thread, inside a
// command; the port owns every ring read here. Long lists go out piecewise, one line per entry.
// The card read summary and data-write watch are the card trace's (card_trace.h).
//
// Nothing in this program records control-register writes, card-manager steps or per-PC port
// accesses: those traces are present and empty (their clears reset the totals all the same).
#include <algorithm>
#include <cstdio>
#include <string>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "diag/card_trace.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"

namespace {

using ull = unsigned long long;

// Totals for the traces that keep no entries. This code only ever sets them to 0, so the replies
// that print them keep the shape of a real trace with a total of 0.
struct EmptyTraces {
    uint64_t ctrl_reg_seq = 0, card_mgr_seq = 0;
};
EmptyTraces s_empty;

// Both bounds are included: with 1 and 64, a 0 becomes 1 and a 100 becomes 64.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// The order must match the numbers the port stores in a transaction's end_type. The argument is
// unsigned, so the one upper test covers every value outside the table.
const char* end_reason_name(uint32_t r) {
    static const char* const k[] = {"open", "success", "abort_reselect", "abort_reset", "abort_slot", "abort_bad_cmd", "abort_other"};
    return r < 7 ? k[r] : "unknown";
}
// Known kinds start at 1; 0 and anything above 5 both print "?".
const char* handoff_kind_name(uint32_t k) {
    static const char* const n[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    return k < 6 ? n[k] : "?";
}
// The numbers are also what a client passes as "src" to filter the interrupt commands: 1 for card,
// 2 for pad.
const char* irq_source_name(uint32_t s) { return s == 1 ? "card" : s == 2 ? "pad" : "unknown"; }
const char* bus_owner_name(uint64_t o) { return o == 0 ? "none" : o == 1 ? "card" : o == 2 ? "pad" : "unknown"; }

// The byte-sequence window [byte_seq - before, byte_seq + after] shared by the window commands:
// a `before` at or above byte_seq starts at 0, a negative `after` ends at byte_seq itself.
void byte_window(const char* line, int byte_seq, uint64_t* lo, uint64_t* hi) {
    // With the defaults, byte_seq 100 gives 92 to 116 and byte_seq 5 gives 0 to 21, both ends
    // included. Callers must refuse a negative byte_seq first, because it is cast to unsigned
    // here. The upper end is added in 64 bits, so a large "after" cannot overflow.
    int before = json_get_int(line, "before", 8);
    const int after = json_get_int(line, "after", 16);
    // Without this a "before" of -4 would put the lower end 4 above byte_seq.
    if (before < 0) before = 0;
    *lo = before < byte_seq ? uint64_t(byte_seq - before) : 0;
    *hi = after < 0 ? uint64_t(byte_seq) : uint64_t(byte_seq) + uint64_t(after);
}

void handle_sio_state(int id, const char*) {
    // The arguments have to follow the order of the keys. mc_abort_ctrl and last_ctrl_on_tx are
    // cut to 16 bits so that their four-digit fields cannot grow.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\",\"pad_buttons\":\"0x%04X\","
                          "\"mc_probes\":%u,\"mc_acks\":%u,\"mc_cmds\":%u,\"mc_reads\":%u,\"mc_read_done\":%u,\"mc_last_caller\":\"0x%08X\","
                          "\"mc_aborts\":%u,\"mc_abort_state\":%u,\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%u,\"tx_writes\":%u,"
                          "\"tx_gated\":%u,\"last_ctrl_on_tx\":\"0x%04X\"}",
                          id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), sio_get_pad_buttons(), sio_get_mc_probe_count(),
                          sio_get_mc_ack_count(), sio_get_mc_cmd_count(), sio_get_mc_read_count(), sio_get_mc_read_done(),
                          sio_get_mc_last_caller(), sio_get_mc_abort_count(), sio_get_mc_abort_state(), sio_get_mc_abort_ctrl() & 0xFFFFu,
                          sio_get_mc_max_state(), sio_get_tx_writes(), sio_get_tx_gated(), sio_get_last_ctrl_on_tx() & 0xFFFFu);
}

void handle_pace_state(int id, const char*) {
    // The positions are an agreement with sio_get_pace_state, so both sides must change together.
    // v[0] gives both the model name and timing_active, v[7] becomes a bus owner name, and the
    // others are printed as plain numbers in order.
    uint64_t v[16] = {};
    sio_get_pace_state(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,\"shift_active\":%llu,"
                          "\"shift_remaining\":%llu,\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%llu,\"bus_owner\":\"%s\","
                          "\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,\"tx_writes_dropped_busy\":%llu,"
                          "\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,\"tx_buffer_promoted_during_card\":%llu,"
                          "\"pad_byte_processed_in_card_data\":%llu,\"cross_device_pad_during_card\":%llu}\n",
                          id, v[0] ? "cycle_paced" : "access_legacy", (ull)v[1], v[0] ? 1 : 0, (ull)v[2], (ull)v[3], (ull)v[4], (ull)v[5],
                          (ull)v[6], bus_owner_name(v[7]), (ull)v[8], (ull)v[9], (ull)v[10], (ull)v[11], (ull)v[12], (ull)v[13],
                          (ull)v[14], (ull)v[15]);
}

void handle_sio_burst_stats(int id, const char*) {
    // Places 0 to 7 are printed in order and place 8 is an index into kBreak, where 0 and anything
    // above 3 read "n/a". Place 9 is not part of the reply.
    uint64_t v[10] = {};
    sio_get_burst_stats(v);
    static const char* const kBreak[] = {"n/a", "idle", "mode_clear", "capped"};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,\"break_idle\":%llu,"
                          "\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,\"last_iters\":%llu,"
                          "\"last_break_reason\":\"%s\"}\n",
                          id, (ull)v[0], (ull)v[1], (ull)v[2], (ull)v[3], (ull)v[4], (ull)v[5], (ull)v[6], (ull)v[7],
                          v[8] < 4 ? kBreak[v[8]] : "n/a");
}

void handle_sio_arm_audit(int id, const char*) {
    SioArmAudits a{};
    sio_get_card_arm_audit(&a);
    // The reply is opened here, gets one piece per device and is closed after the loop. Each piece
    // ends in a newline, which JSON allows between its parts but not inside a string, so a piece
    // must never stop in the middle of a quoted text.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%u,\"by_device\":{", id, sio_get_card_arm_countdown_after());
    const std::pair<const char*, const SioArmAudit*> groups[] = {{"card", &a.card}, {"pad", &a.pad}, {"none", &a.none}};
    int k = 0;
    // Some keys differ from the fields behind them: tx_total is exchanges and no_ackirqen is
    // ack_without_irq_enable. k++ yields the old value, so the first group gets no comma.
    for (const auto& [name, g] : groups)
        debug_server_send_fmt("%s\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
                              "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                              k++ ? "," : "", name, g->exchanges, g->armed_irq, g->no_ack, g->ack_without_irq_enable,
                              g->last_ctrl & 0xFFFFu, g->last_stat_before & 0xFFFFu, g->last_stat_after & 0xFFFFu);
    debug_server_send_line("}}\n");
}

// Writes the entry without a comma; separators are the caller's, since only the caller knows
// whether an entry came before. "irq_cd" is the countdown field and "ctr" the probe field.
void send_trace_entry(const SioTraceEntry& e) {
    debug_server_send_fmt("{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%u,\"mc_post\":%u,\"dev_pre\":%u,\"dev_post\":%u,"
                          "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%u,\"irq_cd\":%u,\"in_exc\":%u,\"ctr\":%u,\"sr\":\"0x%08X\","
                          "\"slot0\":%u,\"slot1\":%u}",
                          e.seq, e.tx, e.rx, e.mc_before, e.mc_after, e.dev_before, e.dev_after, e.ctrl, e.func, e.aborted, e.countdown,
                          e.in_exception, e.probe, e.sr, e.slot_state[0], e.slot_state[1]);
}

void handle_sio_trace(int id, const char* line) {
    const int count = clamp(json_get_int(line, "count", 64), 1, int(SIO_TRACE_CAP));
    const SioTraceEntry* ring = nullptr;
    uint32_t next = 0;
    const uint32_t total = sio_get_trace(&ring, &next);
    // The smallest of what was asked for, what was ever recorded and what the ring holds, so a
    // slot that was never written is not listed. A null ring gives an empty list.
    const uint32_t n = ring ? std::min<uint32_t>({uint32_t(count), total, SIO_TRACE_CAP}) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", id, total, n);
    for (uint32_t i = 0; i < n; ++i) {
        if (i) debug_server_send_line(",");
        // `next` is the slot the next entry will take, so the newest n end just before it. Adding
        // the capacity first keeps the unsigned subtraction from wrapping. With a capacity of 8,
        // next 2 and n 3 the slots are 7, 0 and 1, oldest first.
        send_trace_entry(ring[(next + SIO_TRACE_CAP - n + i) % SIO_TRACE_CAP]);
    }
    debug_server_send_line("]}\n");
}

void handle_sio_trace_window(int id, const char* line) {
    const int seq = json_get_int(line, "seq", -1);
    if (seq < 0) return debug_server_send_error(id, "missing seq");
    const SioTraceEntry* ring = nullptr;
    uint32_t next = 0;
    const uint32_t total = sio_get_trace(&ring, &next);
    // Lower sequence numbers have been overwritten: once 100 more than the capacity were recorded,
    // the oldest one left is 100.
    const uint64_t oldest = total > SIO_TRACE_CAP ? total - SIO_TRACE_CAP : 0;
    uint64_t lo = 0, hi = 0;
    byte_window(line, seq, &lo, &hi);
    lo = std::max(lo, oldest);
    // Clipping both ends bounds the loop by the ring's capacity, however large "after" is. With
    // total 50 and seq 500 the window becomes 492 to 49 and nothing is listed. An empty trace ends
    // at 0, not at a wrapped -1, which is why the loop tests total as well.
    hi = std::min<uint64_t>(hi, total ? total - 1 : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%llu,\"seq\":%d,\"entries\":[", id, total, (ull)oldest, seq);
    int emitted = 0;
    for (uint64_t s = lo; ring && total && s <= hi; ++s) {
        // An entry's sequence number gives its slot directly, so the window needs no search
        // through the ring.
        const SioTraceEntry& e = ring[s % SIO_TRACE_CAP];
        // Guards against a slot that holds a different entry than the one computed. The comparison
        // is in 32 bits because s is wider than the printed number.
        if (e.seq != uint32_t(s)) continue;
        if (emitted++) debug_server_send_line(",");
        send_trace_entry(e);
    }
    // The number listed goes at the end, as it is known only after the loop has passed over the
    // slots that do not match.
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// Per-PC port accesses are not kept in this program: the answers are empty whatever the window.
void handle_sio_pc_trace(int id, const char*) { debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n", id); }
void handle_sio_pc_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    // The argument is still required although no entry can match it, so a client gets the same
    // refusal as from the other window commands.
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[],\"emitted\":0}\n", id, byte_seq);
}

void handle_sio_ctrl_reg_trace(int id, const char* line) {
    (void)clamp(json_get_int(line, "count", 200), 0, 65536);
    // "count" has no effect on this answer, as there are no entries to limit.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":0,\"entries\":[]}\n", id, (ull)s_empty.ctrl_reg_seq);
}
void handle_sio_ctrl_reg_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":0,\"byte_seq\":%d,\"entries\":[],\"emitted\":0}\n", id,
                          (ull)s_empty.ctrl_reg_seq, byte_seq);
}
void handle_sio_ctrl_reg_clear(int id, const char*) {
    s_empty.ctrl_reg_seq = 0;
    send_ok(id);
}

void send_irq_entry(const SioIrqEntry& e) {
    // "slot" is the port field and "counter_7514" the probe field; a source other than 1 or 2 is
    // printed as "unknown".
    debug_server_send_fmt("{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,\"active_device\":%u,"
                          "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                          e.seq, irq_source_name(e.source), e.port, e.delay, e.byte_seq, e.mc_state, e.device, e.ctrl & 0xFFFFu, e.func,
                          e.probe, e.istat_before, e.istat_after);
}

void handle_sio_irq_dump(int id, const char* line) {
    const int count = clamp(json_get_int(line, "count", 64), 1, int(SIO_IRQ_CAP)), src = json_get_int(line, "src", -1);
    const SioIrqEntry* ring = nullptr;
    uint32_t next = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &next);
    const uint32_t shown = ring ? std::min<uint32_t>({uint32_t(count), total, SIO_IRQ_CAP}) : 0;
    // "shown" is how many of the newest entries are looked at, before the source filter. With 64
    // shown and src 1, "emitted" tells how many of those 64 were card interrupts.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%u,\"src_filter\":%d,\"entries\":[", id, total, shown, src);
    int emitted = 0;
    for (uint32_t i = 0; i < shown; ++i) {
        const SioIrqEntry& e = ring[(next + SIO_IRQ_CAP - shown + i) % SIO_IRQ_CAP];
        // The default -1 lets every source through. Commas follow `emitted`, because the filter
        // leaves gaps in i.
        if (src >= 0 && e.source != uint32_t(src)) continue;
        if (emitted++) debug_server_send_line(",");
        send_irq_entry(e);
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void handle_sio_irq_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1), src = json_get_int(line, "src", -1);
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    uint64_t lo = 0, hi = 0;
    byte_window(line, byte_seq, &lo, &hi);
    const SioIrqEntry* ring = nullptr;
    uint32_t next = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &next);
    const uint32_t available = ring ? std::min(total, SIO_IRQ_CAP) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,\"entries\":[", id, total,
                          available, byte_seq, src);
    int emitted = 0;
    // The ring is ordered by interrupt, not by byte, so a byte_seq cannot be turned into a slot as
    // in handle_sio_trace_window; every held entry is compared instead.
    for (uint32_t i = 0; i < available; ++i) {
        const SioIrqEntry& e = ring[(next + SIO_IRQ_CAP - available + i) % SIO_IRQ_CAP];
        if (e.byte_seq < lo || e.byte_seq > hi || (src >= 0 && e.source != uint32_t(src))) continue;
        if (emitted++) debug_server_send_line(",");
        send_irq_entry(e);
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// Leaves the "tx" array open at the end of the head, and the loop below finishes the object.
// `live` only sets the flag in the reply, so ring entries and the open transaction share one
// shape.
void send_txn(const SioCardTxn& t, bool live) {
    std::string out;
    debug_text_add(out, "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,\"start_byte_seq\":%u,"
                        "\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\",\"end_reason\":\"%s\",\"terminal_state\":%u,"
                        "\"live\":%s,\"tx\":[",
                   t.seq, t.port, t.cmd, t.sector, t.count, t.acks, t.first_byte_seq, t.last_byte_seq, t.opener, t.closer,
                   end_reason_name(t.end_type), t.end_state, live ? "true" : "false");
    debug_server_send_line(out.c_str());
    // The lists stop at 256 bytes while "bytes" in the head gives the full count, so a client must
    // not take one for the other.
    const uint32_t n = std::min<uint32_t>(t.count, 256);
    // The first pass lists the sent bytes, closes that array and opens "rx"; the second lists the
    // answered bytes and closes the array and the object.
    for (int list = 0; list < 2; ++list) {
        const uint8_t* bytes = list ? t.answered : t.sent;
        for (uint32_t i = 0; i < n; ++i) debug_server_send_fmt("%s\"0x%02X\"", i ? "," : "", bytes[i]);
        debug_server_send_line(list ? "]}" : "],\"rx\":[");
    }
}

void handle_card_txn_dump(int id, const char* line) {
    const int count = clamp(json_get_int(line, "count", 16), 1, int(SIO_TXN_CAP)), slot = json_get_int(line, "slot", -1);
    const SioCardTxn* ring = nullptr;
    uint32_t next = 0;
    int open = 0;
    const uint32_t closed = sio_get_card_txns(&ring, &next, &open);
    // Counts closed transactions only. The open one is added after the loop, so "emitted" can be
    // one higher than "count".
    const uint32_t n = ring ? std::min<uint32_t>({uint32_t(count), closed, SIO_TXN_CAP}) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%u,\"entries\":[", id, closed,
                          open ? "true" : "false", slot, n);
    int emitted = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const SioCardTxn& t = ring[(next + SIO_TXN_CAP - n + i) % SIO_TXN_CAP];
        if (slot >= 0 && t.port != uint32_t(slot)) continue;
        if (emitted++) debug_server_send_line(",");
        send_txn(t, false);
    }
    // The running transaction is fetched apart from the closed ones, and only when the port
    // reports one. It goes last, being the newest, and passes the same slot filter.
    const SioCardTxn* live = open ? sio_get_card_txn_live() : nullptr;
    if (live && (slot < 0 || live->port == uint32_t(slot))) {
        if (emitted++) debug_server_send_line(",");
        send_txn(*live, true);
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void handle_card_handoff(int id, const char* line) {
    uint32_t next = 0, total = 0;
    const SioCardHandoff* ring = sio_get_card_handoff(&next, &total);
    const uint32_t cap = sio_card_handoff_cap();
    const int want = json_get_int(line, "count", 64);
    // A count of 0 or less gives an empty list, with "armed" and "total" still reported. The sign
    // is tested before the cast, since -1 would become 4,294,967,295 and list the whole ring. A
    // null ring or a capacity of 0 also gives 0, so the loop never divides by 0.
    const uint32_t n = ring && want > 0 ? std::min<uint32_t>({uint32_t(want), cap, total}) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%u,\"count\":%u,\"entries\":[", id, sio_card_handoff_armed(), total, n);
    for (uint32_t i = 0; i < n; ++i) {
        const SioCardHandoff& h = ring[(next + cap - n + i) % cap];
        debug_server_send_fmt("%s{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                              "\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
                              i ? "," : "", handoff_kind_name(h.kind), h.byte, h.mask, h.store_pc, h.func, h.ctrl & 0xFFFFu,
                              h.stat & 0xFFFFu, h.mc_state, (ull)h.cycle);
    }
    debug_server_send_line("]}\n");
}

void handle_card_mgr_trace(int id, const char* line) {
    (void)clamp(json_get_int(line, "count", 256), 1, 65536);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":0,\"entries\":[]}", id, (ull)s_empty.card_mgr_seq);
}
void handle_card_mgr_clear(int id, const char*) {
    s_empty.card_mgr_seq = 0;
    send_ok(id);
}

void handle_card_trace_dump(int id, const char* line) {
    const int count = std::min(json_get_int(line, "count", 200), 65536);
    uint64_t v = 0;
    // Only the presence of either bound matters; the parsed value goes nowhere. addr_hi is looked
    // at only when addr_lo is absent.
    const bool filtered = debug_arg_u64(line, "addr_lo", &v) || debug_arg_u64(line, "addr_hi", &v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":%d,\"filtered\":%d,\"entries\":[]}\n", id, count, filtered ? 1 : 0);
}

void handle_card_read_summary(int id, const char*) {
    const CardReadEntry* e = nullptr;
    const int n = card_read_summary_get(&e);
    std::string out;
    // "count" is the number of entries held, written before the loop, so the list can be shorter
    // than it when the size limit ends the loop early.
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"count\":%d,\"cap\":32,\"entries\":[", id, n);
    // 16 KiB of text: an entry is the last once the reply has passed 15,871 bytes.
    for (int i = 0; i < n && out.size() <= 15871; ++i) {
        char peek[33];
        // Each round writes two digits and a terminator, which the next round overwrites. The last
        // one starts at 30 and ends at 32, which is why 16 bytes need 33 places.
        for (int b = 0; b < 16; ++b) std::snprintf(peek + 2 * b, 3, "%02X", e[i].data[b]);
        debug_text_add(out,
                       "%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
                       "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
                       "\"data_peek\":\"%s\"}",
                       i ? "," : "", (ull)e[i].seq, (ull)e[i].cycle, e[i].slot, e[i].command, e[i].sector, e[i].checksum,
                       e[i].data_index, e[i].cur_fn, e[i].store_pc, e[i].dest, peek);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}
void handle_card_read_summary_reset(int id, const char*) {
    card_read_summary_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_card_data_writes(int id, const char* line) {
    const CardWriteEntry* ring = nullptr;
    uint64_t total = 0;
    uint32_t head = 0;
    const uint32_t held = card_data_writes_get(&ring, &total, &head);
    // The request is first brought into 1 to 4096 and then cut to what is held, so an empty ring
    // gives 0 and an empty list.
    const uint32_t n = std::min<uint32_t>(uint32_t(clamp(json_get_int(line, "count", 256), 1, 4096)), held);
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%u,\"entries\":[", id,
                   (ull)total, held, n);
    // Must equal the capacity of the ring behind card_data_writes_get, because slots are computed
    // modulo this number.
    constexpr uint32_t kRing = 4096;
    // Entries go out oldest first, so when the text limit ends the loop it is the newest ones that
    // are left out. The size is tested before an entry is added, so the reply may pass the limit
    // by one entry.
    for (uint32_t i = 0; i < n && out.size() < 65024; ++i) {
        // `head` is the slot after the newest entry: with head 2 and n 5 the slots are 4093, 4094,
        // 4095, 0 and 1.
        const CardWriteEntry& e = ring[(head + kRing - n + i) % kRing];
        debug_text_add(out,
                       "%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
                       "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
                       i ? "," : "", (ull)e.seq, (ull)e.cycle, e.address, e.value, e.size, e.card_state, e.data_index, e.slot,
                       e.store_pc, e.cur_fn);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}
void handle_card_data_writes_reset(int id, const char*) {
    card_data_writes_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

}  // namespace

// Makes the command word and the handler's name from one token, so the two cannot drift apart. A
// handler must therefore be called handle_ followed by the word a client sends.
#define CMD(name) {#name, handle_##name}
// The handlers above have internal linkage, so this table is the only way to reach them from other
// code, and a new one must be added here. The null pair marks the end, as the table carries no
// length, and has to stay last.
const DebugCommand debug_sio_commands[] = {
    CMD(sio_state), CMD(pace_state), CMD(sio_burst_stats), CMD(sio_arm_audit), CMD(sio_trace), CMD(sio_trace_window),
    CMD(sio_pc_trace), CMD(sio_pc_window), CMD(sio_ctrl_reg_trace), CMD(sio_ctrl_reg_window), CMD(sio_ctrl_reg_clear),
    CMD(sio_irq_dump), CMD(sio_irq_window), CMD(card_txn_dump), CMD(card_handoff), CMD(card_mgr_trace), CMD(card_mgr_clear),
    CMD(card_trace_dump), CMD(card_read_summary), CMD(card_read_summary_reset), CMD(card_data_writes),
    CMD(card_data_writes_reset),
    {nullptr, nullptr},
};
#undef CMD
