// The port's diagnostic records (see sio_diag.h): the three large rings take memory on their
// first record (together about 100 MiB, which a session that never polls the port never needs);
// sequences only grow, indices wrap. Fed from sio.cpp and sio_card.cpp on the emulation thread.
#include "sio/sio_diag.h"

#include <cstring>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/guest_context.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "platform/lazy_memory.h"
#include "sio/sio.h"
#include "sio/sio_internal.h"

namespace {

// The reset assigns the positions, sequences, the open transaction, the audits and the counters
// (one record) and the hand-off ring, and zeroes the records the rings were given since the last
// reset. The three lazy rings are no listed record: their storage is taken on the first record,
// so its address is not fixed.
PsxLazyArray<SioTraceEntry, SIO_TRACE_CAP> sio_trace_buf;
// With 4-byte alignment an entry takes 40 bytes, so the full ring is 40 MiB.
PsxLazyArray<SioIrqEntry, SIO_IRQ_CAP> sio_irq_buf;
// Holds closed transactions only; at 544 bytes each, 65,536 of them make 34 MiB.
PsxLazyArray<SioCardTxn, SIO_TXN_CAP> sio_txn_buf;
// The struct turns the fixed array into one object that can be reset and listed as a state record.
struct SioHandoffRing {
    SioCardHandoff entries[SIO_HANDOFF_CAP];
};
SioHandoffRing s_card_handoffs;
// Each idx names the slot to be written next, so the newest entry is the one before it, wrapping
// at the capacity. The sequences are separate counters that can be set without moving an index, so
// a slot must not be computed from a sequence number. txn_cur is built up here and reaches its
// ring only when closed.
struct SioDiagState {
    uint32_t trace_idx, trace_seq;
    uint32_t irq_idx, irq_seq;
    SioCardTxn txn_cur;
    int txn_open;
    uint32_t txn_idx, txn_seq;
    uint32_t handoff_idx, handoff_count;
    int handoff_armed;
    SioArmAudits audits;
    uint64_t n_ack_fire, n_shift, n_pad_in_card_data, n_promote, n_promote_card, n_buffered,
        n_dropped;
};
SioDiagState d;

// Gives 0 when there is no guest RAM, so a recorded 0 can mean either that or a real zero byte.
uint8_t probe_byte() {
    const uint8_t* ram = memory_get_ram_ptr();
    return ram ? ram[0x7514] : 0;
}

uint32_t guest_sr() { return psx_debug_cpu() ? psx_debug_cpu()->cop0[PSX_COP0_SR] : 0; }

}  // namespace

// The sequences restart too. Readers such as sio_hold_present_for_card should compare them for
// change rather than for growth.
void sio_diag_reset(void) {
    psx_record_reset(d);
    psx_record_reset(s_card_handoffs);
    sio_trace_buf.clear();
    sio_irq_buf.clear();
    sio_txn_buf.clear();
}

void sio_diag_event(int kind, uint8_t byte) {
    if (!sio_hooks.starvation_record) return;
    // The hook receives these words by position, so their order and the count of 11 belong to its
    // interface: index 6 is the card state and index 7 the pad state.
    const uint32_t pace[11] = {g_sio.sio_shift_active, g_sio.sio_tx_buffered,    g_sio.sio_pending_ack,
                               g_sio.sio_bus_owner,    g_sio.sio_bus_byte_index, g_sio.active_device,
                               g_sio_card.live.mc_state,         g_sio_pad.pad_state,          g_sio.selected_slot,
                               g_sio.timing_active, g_sio.sio_ack_remaining};
    sio_hooks.starvation_record(kind, byte, g_sio.sio_ctrl, g_sio.sio_stat, pace, 11);
}

// Must run after the byte has been routed: the reply and the after-states are read from the live
// port, while the before-states have to be passed in because they are already overwritten. Every
// field is assigned, since a wrapped slot still holds an older entry.
void sio_diag_trace_byte(uint8_t tx, uint8_t mc_before, uint8_t dev_before, int aborted) {
    SioTraceEntry& e = sio_trace_buf.slot(d.trace_idx);
    e.seq = ++d.trace_seq;
    e.tx = tx;
    e.rx = g_sio.sio_rx_data;
    e.mc_before = mc_before;
    e.mc_after = uint8_t(g_sio_card.live.mc_state);
    e.dev_before = dev_before;
    e.dev_after = uint8_t(g_sio.active_device);
    e.ctrl = g_sio.sio_ctrl;
    e.func = psx_current_function();
    e.aborted = uint8_t(aborted);
    // Saturates instead of wrapping: a countdown of 300 is recorded as 255, so 255 means 255 or
    // more.
    e.countdown = uint8_t(g_sio.sio_irq_countdown > 255 ? 255 : g_sio.sio_irq_countdown);
    e.in_exception = uint8_t(psx_get_in_exception());
    e.probe = probe_byte();
    e.sr = guest_sr();
    e.slot_state[0] = uint8_t(g_sio_card.mc_slots[0].mc_state);
    e.slot_state[1] = uint8_t(g_sio_card.mc_slots[1].mc_state);
    d.trace_idx = (d.trace_idx + 1) % SIO_TRACE_CAP;
}

// Called after the interrupt has been raised, because istat_after is read here while the earlier
// value comes from the caller. The irq_pending fields describe the byte behind the interrupt;
// device, ctrl and function are those of the present moment, and the two can differ.
void sio_diag_irq(uint32_t istat_before) {
    SioIrqEntry& e = sio_irq_buf.slot(d.irq_idx);
    e.seq = ++d.irq_seq;
    e.byte_seq = g_sio.irq_pending_byte_seq;
    e.istat_before = istat_before;
    e.istat_after = interrupts_stat();
    e.mc_state = g_sio.irq_pending_mc_state;
    e.device = g_sio.active_device;
    e.ctrl = g_sio.sio_ctrl;
    e.func = psx_current_function();
    e.probe = probe_byte();
    e.source = g_sio.irq_pending_source;
    e.port = g_sio.irq_pending_slot;
    e.delay = uint8_t(g_sio.irq_pending_delay);
    d.irq_idx = (d.irq_idx + 1) % SIO_IRQ_CAP;
}

// Starts a fresh record over whatever txn_cur held, so an open transaction is lost unless it was
// closed first. Numbering starts at 0, unlike the trace, whose first entry is 1. Sector 0xFFFF
// stands for not yet known.
void sio_diag_txn_open(void) {
    memset(&d.txn_cur, 0, sizeof d.txn_cur);
    d.txn_cur.seq = d.txn_seq;
    d.txn_cur.first_byte_seq = d.trace_seq + 1;  // the opening byte is traced next
    d.txn_cur.opener = psx_current_function();
    d.txn_cur.port = uint8_t(g_sio.selected_slot);
    d.txn_cur.sector = 0xFFFF;
    d.txn_open = 1;
}

// Runs before the byte is traced, hence the + 1 on the sequence. Only the first 256 bytes are
// kept, though count goes on to 65,535. That is room enough for a complete read of 140 bytes: 10
// up to the low sector echo, 128 of data, then checksum and status.
void sio_diag_txn_byte(uint8_t tx, uint8_t rx) {
    if (!d.txn_open) return;
    SioCardTxn& t = d.txn_cur;
    t.last_byte_seq = d.trace_seq + 1;
    if (t.count < 256) {
        t.sent[t.count] = tx;
        t.answered[t.count] = rx;
    }
    if (t.count < 0xFFFF) t.count++;
    // The count was just raised, so 2 means this is the second byte, the one after the 0x81
    // selection.
    if (!t.cmd && t.count == 2 && tx) t.cmd = tx;
    // State 5 puts the sector number together, so it can be taken from state 6 on; the 0xFFFF test
    // keeps the first value seen.
    if (t.sector == 0xFFFF && g_sio_card.live.mc_state >= 6 && g_sio_card.live.mc_state <= 12)
        t.sector = g_sio_card.live.mc_sector;
    if (t.count == 1 && (g_sio.sio_stat & SIO_STAT_ACK)) t.acks++;
}

void sio_diag_txn_close(int end_type) {
    if (!d.txn_open) return;
    d.txn_cur.closer = psx_current_function();
    // reply() has already moved the machine when it closes a record. For a refused command state 1
    // is therefore written explicitly; other endings store the state moved to, so a finished read
    // in the default model shows 0.
    d.txn_cur.end_state = uint8_t(end_type == 5 ? 1 : g_sio_card.live.mc_state);
    d.txn_cur.end_type = uint8_t(end_type);
    sio_txn_buf.slot(d.txn_idx) = d.txn_cur;
    d.txn_idx = (d.txn_idx + 1) % SIO_TXN_CAP;
    d.txn_seq++;
    d.txn_open = 0;
}

int sio_diag_txn_is_open(void) { return d.txn_open; }

// Events are ignored until something arms the log; kind 1 arms it by itself. From then on it stays
// armed until the reset. Kinds 2 and 3 are interrupt 7 being unmasked and masked, and 4 is a
// transmitted byte. handoff_count is a running total, so at most 256 of the counted events are
// still in the ring.
void sio_diag_handoff(int kind, uint8_t byte) {
    if (kind == 1) d.handoff_armed = 1;
    if (!d.handoff_armed) return;
    SioCardHandoff& h = s_card_handoffs.entries[d.handoff_idx];
    h.kind = uint8_t(kind);
    h.byte = byte;
    h.mask = uint16_t(interrupts_mask() & 0x7FFu);
    h.store_pc = memory_last_store_pc();
    h.func = psx_current_function();
    h.ctrl = g_sio.sio_ctrl;
    h.stat = g_sio.sio_stat;
    h.mc_state = g_sio_card.live.mc_state;
    h.cycle = psx_get_cycle_count();
    d.handoff_idx = (d.handoff_idx + 1) % SIO_HANDOFF_CAP;
    d.handoff_count++;
}

void sio_diag_handoff_arm(void) { d.handoff_armed = 1; }

void sio_diag_on_tx(uint8_t byte) {
    // Arming comes before recording so that the selecting 0x81 is itself logged. Without DTR it is
    // logged only if the log was already armed.
    if (byte == 0x81 && (g_sio.sio_ctrl & SIO_CTRL_DTR)) d.handoff_armed = 1;
    // 0x52, 0x53 and 0x57 are the commands 'R', 'S' and 'W'. The value alone decides, so a data
    // byte with the same value is logged as well.
    if (byte == 0x81 || byte == 0x52 || byte == 0x53 || byte == 0x57) sio_diag_handoff(4, byte);
}

void sio_diag_count_ack_fire(void) { d.n_ack_fire++; }
void sio_diag_count_shift(int pad_during_card_data) {
    d.n_shift++;
    if (pad_during_card_data) d.n_pad_in_card_data++;
}
void sio_diag_count_promote(int card_selection) {
    d.n_promote++;
    if (card_selection) d.n_promote_card++;
}
void sio_diag_count_buffered(void) { d.n_buffered++; }
void sio_diag_count_dropped(void) { d.n_dropped++; }

// Files one exchange under card (2), pad (1) or none. It counts as acknowledged if the ACK bit is
// up afterwards or an interrupt was armed. An ACK seen while SIO_CTRL_ACKIRQ is off raises
// ack_without_irq_enable, which separates a device that answered from a guest that did not ask for
// the interrupt. The last_ fields keep the latest exchange only.
void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before,
                               uint16_t stat_after, int armed, uint32_t countdown) {
    SioArmAudit& a = device == 2 ? d.audits.card : device == 1 ? d.audits.pad : d.audits.none;
    a.exchanges++;
    bool acked = (stat_after & SIO_STAT_ACK) || armed;
    if (armed) a.armed_irq++;
    if (!acked) a.no_ack++;
    if (acked && !(ctrl & SIO_CTRL_ACKIRQ)) a.ack_without_irq_enable++;
    a.last_ctrl = ctrl;
    a.last_stat_before = stat_before;
    a.last_stat_after = stat_after;
    a.last_countdown = countdown;
}

uint32_t sio_diag_trace_seq(void) { return d.trace_seq; }
// Changes the number but not the ring index: the next entry gets seq + 1 in the slot that was due
// anyway. sio_hold_present_for_card takes the jump for a new byte and restarts its window.
void sio_diag_set_trace_seq(uint32_t seq) { d.trace_seq = seq; }
uint32_t sio_diag_irq_seq(void) { return d.irq_seq; }
void sio_diag_set_irq_seq(uint32_t seq) { d.irq_seq = seq; }

// Either pointer may be null. With index 0 after a wrap, the newest entry is at 1,048,575; before
// the first wrap only the slots below index are filled.
uint32_t sio_get_trace(const SioTraceEntry** ring, uint32_t* index) {
    if (ring) *ring = sio_trace_buf.data();
    if (index) *index = d.trace_idx;
    return d.trace_seq;
}
uint32_t sio_get_seq(void) { return d.trace_seq; }
// Points at the live counter in static storage, so the address stays good for the whole run and
// its value changes with each traced byte.
const uint32_t* sio_seq_word(void) { return &d.trace_seq; }
uint32_t sio_get_irq_ring(const SioIrqEntry** ring, uint32_t* index) {
    if (ring) *ring = sio_irq_buf.data();
    if (index) *index = d.irq_idx;
    return d.irq_seq;
}
// The returned count covers closed transactions; one still in progress is reported through open
// and read with sio_get_card_txn_live.
uint32_t sio_get_card_txns(const SioCardTxn** ring, uint32_t* index, int* open) {
    if (ring) *ring = sio_txn_buf.data();
    if (index) *index = d.txn_idx;
    if (open) *open = d.txn_open;
    return d.txn_seq;
}
// This is the record being built, not a copy: later bytes change it and the next opening
// overwrites it.
const SioCardTxn* sio_get_card_txn_live(void) { return d.txn_open ? &d.txn_cur : nullptr; }
// These entries are static storage, so unlike the lazy rings the result is never null.
const SioCardHandoff* sio_get_card_handoff(uint32_t* index, uint32_t* count) {
    if (index) *index = d.handoff_idx;
    if (count) *count = d.handoff_count;
    return s_card_handoffs.entries;
}
uint32_t sio_card_handoff_cap(void) { return SIO_HANDOFF_CAP; }
int sio_card_handoff_armed(void) { return d.handoff_armed; }

// Only a change of bit 7 is logged: 0x01 to 0x81 gives kind 2, 0x81 to 0x01 gives kind 3, and
// changes to other bits give nothing.
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    if (!d.handoff_armed) return;
    bool was = old_mask & 0x80u, now = new_mask & 0x80u;
    if (was && !now) sio_diag_handoff(3, 0);
    else if (!was && now) sio_diag_handoff(2, 0);
}

void sio_get_card_arm_audit(SioArmAudits* out) {
    if (out) *out = d.audits;
}
uint32_t sio_get_card_arm_countdown_after(void) { return d.audits.card.last_countdown; }

// Readers pick values by position, so the slots must keep their order. The count of pad shifts
// during card data, slot 14, is also the return value and is delivered even when out is null.
uint64_t sio_get_pace_state(uint64_t out[16]) {
    const uint64_t v[16] = {1,
                            64,
                            g_sio.sio_shift_active,
                            g_sio.sio_shift_remaining,
                            g_sio.sio_tx_buffered,
                            g_sio.sio_pending_ack,
                            g_sio.sio_ack_remaining,
                            g_sio.sio_bus_owner,
                            g_sio.sio_bus_byte_index,
                            d.n_buffered,
                            d.n_dropped,
                            0,
                            d.n_promote,
                            d.n_promote_card,
                            d.n_pad_in_card_data,
                            0};
    if (out) memcpy(out, v, sizeof v);
    return v[14];
}

void sio_get_burst_stats(uint64_t out[10]) {
    if (out) memset(out, 0, 10 * sizeof(uint64_t));
}
uint64_t sio_get_advance_called(void) { return g_sio_counts.advance_calls[0]; }
uint64_t sio_get_advance_with_work(void) { return g_sio_counts.advance_calls[1]; }

// Lists the port's statics, including those defined outside this file, each with its class: guest,
// diagnostic or settings. A new static object needs an entry here to be seen by whoever walks the
// table. count is written without a test, so it must not be null.
const PsxStateRecord* sio_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("sio", g_sio, PSX_STATE_GUEST),
        PSX_STATE_RECORD("sio.pad", g_sio_pad, PSX_STATE_GUEST),
        PSX_STATE_RECORD("sio.pad2", g_sio_pad2, PSX_STATE_GUEST),
        PSX_STATE_RECORD("sio.pad_settings", g_sio_pad_settings, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("sio.card", g_sio_card, PSX_STATE_GUEST),
        PSX_STATE_RECORD("sio.counts", g_sio_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("sio.diag", d, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("sio.handoffs", s_card_handoffs, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("sio.models", g_sio_settings, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("sio.hooks", sio_hooks, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("sio.card_hooks", sio_card_hooks, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
