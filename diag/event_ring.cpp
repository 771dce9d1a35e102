// Event ring and GPU timeline (see the header).
#include "diag/event_ring.h"

#include <atomic>
#include <cstring>

#include "core/guest_context.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/trace_hooks.h"
#include "diag/report_text.h"
#include "exec/dirty_ram_interp.h"
#include "exec/overlay_loader.h"
#include "platform/lazy_memory.h"

namespace {

// Sequence number modulo these sizes gives the slot, so event 65536 lands in slot 0 again and
// replaces event 0.
constexpr uint64_t kEvents = 65536, kTimeline = 32768;
// Both rings are allocated on their first record and never freed (readers may hold them): a
// reset clears them in place.
PsxLazyArray<EventRingEntry, kEvents> s_events;
static_assert(sizeof(EventRingEntry) == 40, "an event slot holds no sequence: its position supplies it");
uint64_t s_event_seq = 0;

// 24 bytes: the kind shares its word with a tag of the ring lap the slot was written in (the slot
// position supplies the rest of the sequence). Laps count 1..0xFFFFFF and skip 0, so a slot never
// written never matches; a lap would be mistaken only 16.7 M laps (5.5e11 entries) later.
struct TimelineSlot {
    std::atomic<uint64_t> cycle;
    std::atomic<uint32_t> frame, a, b;
    std::atomic<uint32_t> tag;  // kind | lap << 8, stored last
};
static_assert(sizeof(TimelineSlot) == 24, "a timeline slot holds no sequence of its own");

// Sequences 0 to 32767 give lap 1 and 32768 starts lap 2. The modulo before the +1 keeps the
// result within 24 bits, so it fits above the kind byte in the tag.
uint32_t timeline_lap(uint64_t seq) { return uint32_t((seq / kTimeline) % 0xFFFFFFu) + 1; }
std::atomic<TimelineSlot*> s_timeline{nullptr};
std::atomic<uint64_t> s_timeline_total{0};
std::atomic<int> s_frozen{0};  // the debugger's switch

// Indexed directly by the kind number, so the order here must follow the EVENT_RING_ values, with
// NONE at 0.
const char* const kKinds[] = {"NONE", "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                              "DMA_DONE", "MODE", "DMA_SCHED", "ENQ", "DEQ"};
const char* const kTimelineKinds[] = {"?", "vblank", "disp_start", "draw_area", "ll_start", "ll_end", "present",
                                      "present_skip", "disp_capture", "fill"};

// Makes the ring on first use without a lock. Two threads may both allocate: the exchange lets one
// pointer in, and the loser frees its own block and returns the winner's, which the failed
// exchange has put in r. calloc matters, since a zero tag matches no lap. Null means the
// allocation failed.
TimelineSlot* timeline() {
    TimelineSlot* r = s_timeline.load(std::memory_order_acquire);
    if (r) return r;
    TimelineSlot* fresh = static_cast<TimelineSlot*>(std::calloc(kTimeline, sizeof(TimelineSlot)));
    if (!fresh) return nullptr;
    if (s_timeline.compare_exchange_strong(r, fresh)) return fresh;
    std::free(fresh);
    return r;
}

// Hands the newest n held events to put, oldest of them first, and returns how many it accepted.
// With 70000 events recorded and n = 256, it walks sequences 69744 to 69999. A ring not yet
// allocated yields 0.
template <class Put>
long write_events(uint64_t n, Put put) {
    const EventRingEntry* ring = s_events.data();
    const uint64_t total = s_event_seq, held = total < kEvents ? total : kEvents, k = n < held ? n : held;
    long written = 0;
    for (uint64_t seq = total - k; ring && seq < total; ++seq) {
        const EventRingEntry& e = ring[seq % kEvents];
        // A refused record ends the walk and is not counted. The third argument is true until one
        // has been accepted, which is how the callers place their separators.
        if (!put(seq, e, written == 0)) break;
        ++written;
    }
    return written;
}

}  // namespace

const char* event_ring_kind_name(uint32_t kind) {
    return kind >= EVENT_RING_IRQ_DELIVER && kind <= EVENT_RING_DEQ ? kKinds[kind] : "NONE";
}
const char* event_ring_mode_name(uint32_t mode) {
    return mode == 1 ? "STATIC" : mode == 2 ? "NATIVE_OVERLAY" : mode == 3 ? "INTERP" : "UNKNOWN";
}

// Records one event with the machine's state at this moment and returns the execution mode stored
// with it. The counter is a plain integer with no lock, so appends must not run concurrently. Only
// the low 8 bits of detail are kept: 0x1FF is stored as 0xFF.
int event_ring_append_aux(uint32_t kind, uint32_t detail, uint32_t aux) {
    const uint64_t seq = s_event_seq++;
    const uint32_t ovl = overlay_loader_get_inprogress();
    // An overlay in progress takes precedence over the interpreter flag, so with both set the mode
    // is 2. The numbers are those event_ring_mode_name turns into text.
    const int mode = ovl ? 2 : interp_state().g_dirty_interp_active ? 3 : 1;
    s_events.slot(seq % kEvents) = EventRingEntry{psx_get_cycle_count(), memory_last_store_pc(),
                                                  psx_current_function(), ovl, interrupts_stat(), interrupts_mask(), aux,
                                                  uint16_t(kind), uint8_t(mode), uint8_t(detail)};
    return mode;
}

int event_ring_append(uint32_t kind, uint32_t detail) { return event_ring_append_aux(kind, detail, 0); }

// Numbering starts again at 0, and with a total of 0 the dumps find nothing held.
void event_ring_clear(void) {
    s_events.clear();
    s_event_seq = 0;
}

uint64_t event_ring_total(void) { return s_event_seq; }

// Writes all held events as a JSON array and returns their number, or -1 for a null stream or any
// failed write. The stream stays open for the caller.
long event_ring_dump_stream(FILE* f) {
    if (!f) return -1;
    bool failed = std::fputs("[", f) < 0;
    const long n = write_events(kEvents, [&](uint64_t seq, const EventRingEntry& e, bool first) {
        failed |= std::fprintf(f,
                               "%s{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\",\"func\":"
                               "\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"detail\":%u,"
                               "\"aux\":\"0x%08X\"}",
                               first ? "" : ",\n", (unsigned long long)seq, (unsigned long long)e.cycle,
                               event_ring_kind_name(e.kind), event_ring_mode_name(e.mode), e.pc, e.func, e.ovl, e.istat,
                               e.imask, e.detail, e.aux) < 0;
        return !failed;
    });
    failed |= std::fputs("]\n", f) < 0;
    return failed ? -1 : n;
}

long event_ring_dump_file(const char* path) {
    FILE* f = std::fopen(path ? path : "event_ring.json", "w");
    if (!f) return -1;
    const long n = event_ring_dump_stream(f);
    // Buffered text may reach the disk only at the close, so a failure here also turns the result
    // into -1.
    return std::fclose(f) != 0 ? -1 : n;
}

// Returns the length of the text, or 0 without a usable buffer; n of 0 or less asks for 256
// events. Records go in oldest first, so a short buffer loses the newest: with 4096 bytes, no
// record is started once 3496 are used.
long event_ring_dump_json(char* buf, long size, long n) {
    if (!buf || size <= 0) return 0;
    DiagText t{buf, size_t(size), 0};
    t.reset();
    t.add("{\"total\":%llu,\"events\":[", (unsigned long long)s_event_seq);
    write_events(n <= 0 ? 256 : uint64_t(n), [&](uint64_t seq, const EventRingEntry& e, bool first) {
        if (t.n + 600 >= t.cap) return false;  // room for the closing text, at a record boundary
        return t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                     "\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"detail\":%u,\"aux\":\"0x%08X\"}",
                     first ? "" : ",", (unsigned long long)seq, (unsigned long long)e.cycle, event_ring_kind_name(e.kind),
                     event_ring_mode_name(e.mode), e.pc, e.func, e.ovl, e.istat, e.imask, e.detail, e.aux);
    });
    t.put("]}");
    return long(t.n);
}

void gpu_timeline_append(uint32_t kind, uint32_t a, uint32_t b) {
    // Tested before a sequence number is taken, so while frozen both the total and the recorded
    // entries stand still.
    if (s_frozen.load(std::memory_order_relaxed)) return;
    TimelineSlot* r = timeline();
    if (!r) return;
    // The atomic increment gives each caller its own number, and the total already counts the
    // entry before its slot is filled.
    const uint64_t seq = s_timeline_total.fetch_add(1);
    TimelineSlot& s = r[seq % kTimeline];
    s.cycle.store(psx_cycles_count(), std::memory_order_relaxed);
    s.frame.store(uint32_t(psx_video_timing_frame_count()), std::memory_order_relaxed);
    s.a.store(a, std::memory_order_relaxed);
    s.b.store(b, std::memory_order_relaxed);
    // The release store publishes the four fields to a reader that acquires this tag. The mask
    // keeps a large kind out of the lap bits.
    s.tag.store((kind & 0xFFu) | timeline_lap(seq) << 8, std::memory_order_release);
}

void gpu_timeline_set_frozen(int on) { s_frozen.store(on ? 1 : 0); }

// A slot keeps its old lap tag, but a reader asks only for sequences below the new total,
// whose slots the writer has written again since.
void gpu_timeline_clear(void) { s_timeline_total.store(0); }

// The frozen switch is left as it was, in line with its settings class in the records below.
void event_ring_reset(void) {
    event_ring_clear();
    gpu_timeline_clear();
}

const PsxStateRecord* event_ring_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("event_ring", s_event_seq, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("event_ring.ring", s_events, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("gpu_timeline", s_timeline_total, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("gpu_timeline.ring", s_timeline, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("gpu_timeline.frozen", s_frozen, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
uint64_t gpu_timeline_total(void) { return s_timeline_total.load(); }

// Copies one entry out and returns 1, or 0 when it is unavailable. It only loads the ring pointer,
// so reading never allocates the ring.
int gpu_timeline_get(uint64_t seq, GpuTimelineEntry* out) {
    TimelineSlot* r = s_timeline.load(std::memory_order_acquire);
    const uint64_t total = gpu_timeline_total();
    // The test against total comes first so that the subtraction cannot wrap. With a total of
    // 40000, the oldest sequence accepted is 7232.
    if (!r || !out || seq >= total || total - seq > kTimeline) return 0;
    const TimelineSlot& s = r[seq % kTimeline];
    const uint32_t tag = s.tag.load(std::memory_order_acquire);
    // The number may be counted while its slot still holds the previous lap: sequence 32768 needs
    // lap 2, and slot 0 shows lap 1 until the writer stores its tag.
    if (tag >> 8 != timeline_lap(seq)) return 0;
    *out = GpuTimelineEntry{s.cycle.load(std::memory_order_relaxed), s.frame.load(std::memory_order_relaxed),
                            s.a.load(std::memory_order_relaxed), s.b.load(std::memory_order_relaxed), uint8_t(tag)};
    return s.tag.load(std::memory_order_acquire) == tag ? 1 : 0;
}

const char* gpu_timeline_kind_name(uint32_t kind) {
    return kind >= GPU_TIMELINE_VBLANK && kind <= GPU_TIMELINE_FILL ? kTimelineKinds[kind] : "?";
}
