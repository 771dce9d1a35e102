// Parity and device traces (see the header). The store hook reaches the parity trace through the
// memory map's hook table, and only while it is armed (stores then take the map's slow path).
#include "diag/guest_traces.h"

#include "core/state_contents.h"
#include "core/memory.h"
#include "core/memory_hooks.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/trace_hooks.h"
#include "platform/lazy_memory.h"

namespace {

// Records two independent histories, one of guest thread events and one of device events, each in
// a ring indexed by its own running sequence. For the parity trace, watched stores only update a
// last-writer stamp per word; the next accepted record copies those stamps beside the words'
// current values. A record that matches the trigger freezes the trace, and both records and store
// stamps then stop until it is configured again or reset. The device trace is fed through the
// core's trace hooks while armed. Both are read back by the same copy routine, oldest first.
constexpr uint64_t kParity = 131072, kDevice = 1048576;

// What the parity trace follows, as start-up configured and armed it.
struct ParityConfig {
    // A tcb of 0 accepts records from any thread and a trigger of 0 never fires; off_a and off_b
    // are added to tcb to find the two state words.
    uint32_t tcb, trigger, off_a, off_b, count;
    uint32_t watch[6];
    bool armed;
};
ParityConfig s_pc;
// What it saw: the last store into each watched word, the records taken, the trigger's freeze.
struct ParitySeen {
    // Indexed like the config's watch array: entry i describes the latest store into watch[i].
    uint32_t w_pc[6], w_frame[6], w_tcb[6];
    uint64_t w_cycle[6];
    uint64_t seq;
    bool frozen;
    // The thread of the latest accepted record. The store hook has no way to read guest memory, so
    // it labels stores with this one.
    uint32_t last_tcb;
};
ParitySeen s_ps;
// The rings are allocated on their first record and never freed (readers may hold them): a
// reset clears them in place.
PsxLazyArray<ParityEntry, kParity> s_parity;

bool s_dev_armed = false;
uint64_t s_dev_seq = 0;
PsxLazyArray<DeviceTraceEntry, kDevice> s_device;

// The stamps both traces put on a record.
uint32_t parity_host_frame() { return uint32_t(psx_video_timing_frame_count()); }
uint64_t parity_host_cycle() { return psx_get_cycle_count(); }

// Indexed by record kind; parity_trace_record writes 6 itself for a trigger hit.
const char* const kParityKinds[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
const char* const kSources[] = {"vblank", "gpu", "cdrom", "dma", "timer0", "timer1", "timer2", "sio0", "sio1", "spu", "pio"};

void store_hook(uint32_t addr, uint32_t width, uint32_t pc) { parity_trace_note_write(addr, width, pc); }

// Must run after each change to the armed flag or the watch count, since both decide whether
// stores are reported.
void update_store_watch() {
    MemoryHooks h{};
    h.parity_note_write = store_hook;
    memory_hooks_fill(&h);
    // Bit 0 is the parity trace's; the card data-write watch keeps its own bit.
    const int armed = s_pc.armed && s_pc.count ? 1 : 0;
    memory_set_diag_ram_store_watch((memory_diag_ram_store_watch() & ~1) | armed);
}

template <class T, size_t N>
uint64_t newest(const PsxLazyArray<T, N>& ring, uint64_t total, T* out, uint64_t n) {
    const T* r = ring.data();
    if (!r || !out) return 0;
    const uint64_t held = total < N ? total : N, k = n < held ? n : held;
    // Copies oldest first. With 131,072 slots, a total of 131,075 and n = 4, it starts at sequence
    // 131,071 and reads slots 131071, 0, 1 and 2.
    for (uint64_t i = 0; i < k; ++i) out[i] = r[(total - k + i) % N];
    return k;
}

}  // namespace

extern "C" {

void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t off_a, uint32_t off_b, const uint32_t* watch, int count) {
    // The armed flag and the sequence outlive a new configuration, so the ring's numbering runs
    // on; the freeze and the writer stamps do not.
    const bool armed = s_pc.armed;
    const uint64_t seq = s_ps.seq;
    psx_record_reset(s_pc);
    psx_record_reset(s_ps);
    s_pc.armed = armed, s_ps.seq = seq;
    s_pc.tcb = tcb, s_pc.trigger = trigger, s_pc.off_a = off_a, s_pc.off_b = off_b;
    s_pc.count = count < 0 ? 0 : count > 6 ? 6 : uint32_t(count);
    // With a null watch list the addresses stay 0, and address 0 means an unused slot.
    for (uint32_t i = 0; i < s_pc.count && watch; ++i) s_pc.watch[i] = watch[i];
    update_store_watch();
}

void parity_trace_arm(int on) {
    // Arming does not lift a freeze.
    s_pc.armed = on != 0;
    update_store_watch();
}
int parity_trace_is_armed(void) { return s_pc.armed; }
int parity_trace_is_frozen(void) { return s_ps.frozen; }
uint64_t parity_trace_total(void) { return s_ps.seq; }

void parity_trace_reset(void) {
    s_parity.clear();
    // The configuration is kept, so an armed trace starts again at sequence 0, unfrozen.
    psx_record_reset(s_ps);
}

void parity_trace_record(uint32_t kind, uint32_t value, uint32_t b, uint32_t c, uint32_t d, ParityReadFn read, void* user) {
    if (!s_pc.armed || s_ps.frozen || !read) return;
    // The thread is found in two steps: the word at 0x108 is a pointer, and the word it points to
    // is the tcb value. A null pointer gives 0.
    const uint32_t ptr = read(user, 0x108);
    const uint32_t tcb = ptr ? read(user, ptr) : 0;
    if (s_pc.tcb && tcb != s_pc.tcb) return;  // another thread, or none known
    s_ps.last_tcb = tcb;
    ParityEntry e{};
    e.seq = s_ps.seq, e.frame = parity_host_frame(), e.kind = kind;
    e.cycle = parity_host_cycle();
    e.tcb = tcb, e.value = value, e.b = b, e.c = c, e.d = d;
    // Without a configured tcb both state words stay 0.
    if (s_pc.tcb) e.state_a = read(user, s_pc.tcb + s_pc.off_a), e.state_b = read(user, s_pc.tcb + s_pc.off_b);
    for (uint32_t i = 0; i < s_pc.count; ++i) {
        // The value is read now, while the writer fields describe the last store seen earlier.
        e.watch_value[i] = s_pc.watch[i] ? read(user, s_pc.watch[i]) : 0;
        e.writer_pc[i] = s_ps.w_pc[i], e.writer_cycle[i] = s_ps.w_cycle[i];
        e.writer_frame[i] = s_ps.w_frame[i], e.writer_tcb[i] = s_ps.w_tcb[i];
    }
    // The trigger is compared with d, not value. The matching entry is still stored below, so it
    // is the last one before the freeze.
    if (s_pc.trigger && d == s_pc.trigger) {
        e.kind = 6;
        s_ps.frozen = true;
    }
    s_parity.slot(s_ps.seq % kParity) = e;
    ++s_ps.seq;
}

void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t writer_pc) {
    if (!s_pc.armed || s_ps.frozen) return;
    // Masking drops the segment bits, so 0x80001000 and 0xA0001000 compare equal. A size of 0
    // counts as one byte.
    const uint32_t lo = address & 0x1FFFFFFFu, hi = lo + (size ? size : 1);
    for (uint32_t i = 0; i < s_pc.count; ++i) {
        if (!s_pc.watch[i]) continue;
        const uint32_t w = s_pc.watch[i] & 0x1FFFFFFFu;
        // Overlap of the store with the four watched bytes: for a watch at 0x1000, a byte store at
        // 0x1003 matches and one at 0x1004 does not.
        if (w < hi && lo < w + 4) {
            s_ps.w_pc[i] = writer_pc, s_ps.w_cycle[i] = parity_host_cycle();
            s_ps.w_frame[i] = parity_host_frame(), s_ps.w_tcb[i] = s_ps.last_tcb;
        }
    }
}

uint64_t parity_trace_get(ParityEntry* out, uint64_t n) { return newest(s_parity, s_ps.seq, out, n); }
const char* parity_kind_str(uint32_t kind) { return kind <= 6 ? kParityKinds[kind] : "?"; }

void device_trace_arm(int on) {
    s_dev_armed = on != 0;
    // The current table is copied and one entry changed, so the other trace hooks stay installed.
    CoreTraceHooks trace = *core_trace_hooks_get();
    trace.device = s_dev_armed ? device_trace_record : nullptr;
    core_trace_set_hooks(&trace);
}
int device_trace_is_armed(void) { return s_dev_armed; }
uint64_t device_trace_total(void) { return s_dev_seq; }
void device_trace_reset(void) {
    s_device.clear();
    s_dev_seq = 0;
}
void device_trace_record(int source, int value) {
    if (!s_dev_armed) return;
    s_device.slot(s_dev_seq % kDevice) =
        DeviceTraceEntry{s_dev_seq, parity_host_cycle(), parity_host_frame(),
                         uint32_t(source), uint32_t(value)};
    ++s_dev_seq;
}
uint64_t device_trace_get(DeviceTraceEntry* out, uint64_t n) { return newest(s_device, s_dev_seq, out, n); }
const char* device_source_str(uint32_t source) { return source <= DEVICE_TRACE_PIO ? kSources[source] : "?"; }

void guest_traces_reset(void) {
    // Neither reset touches the armed flags, so an armed trace keeps recording.
    parity_trace_reset();
    device_trace_reset();
}

const PsxStateRecord* guest_traces_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("parity_trace", s_ps, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("parity_trace.ring", s_parity, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("parity_trace.config", s_pc, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("device_trace", s_dev_seq, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("device_trace.ring", s_device, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("device_trace.armed", s_dev_armed, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // extern "C"
