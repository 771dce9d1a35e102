// Host span ring and frame stamps (see the header). Lock-free on every path; the allocation of a
// ring on its first record is settled by compare-and-swap, so racing first writers agree on one.
#include "diag/host_span_ring.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <thread>

#include "cdrom/iso_reader_c.h"

namespace {

// Sequence number n lives in slot n % size, so span 65536 replaces span 0. Spans under 50 us are
// turned away before they claim a number, so they neither push out longer ones nor leave gaps in
// the numbering.
constexpr uint64_t kSpans = 65536, kStamps = 131072, kMinSpanUs = 50;

// The stamp tells the laps of the ring apart: spans 5 and 65541 share slot 5 but leave stamps 6
// and 65542. Storing sequence + 1 keeps 0 free to mean an empty slot, which is what calloc hands
// out.
struct SpanSlot {
    std::atomic<uint32_t> busy;
    std::atomic<uint64_t> stamp;  // sequence + 1 of the record held; 0 never written
    HostSpan v;                   // touched only while `busy` is held
};
// `frame` sits beside `busy` so a slot takes 40 bytes, not 48: a headless session fills the ring in
// half a minute.
struct StampSlot {
    std::atomic<uint32_t> busy;
    uint32_t frame;
    std::atomic<uint64_t> stamp;
    uint64_t host_us;
    uint32_t a, b, faults, kib;
};
// 4 + 4 + 8 + 8 + 16 bytes. At 131072 slots the ring is 5 MiB, and a 48-byte slot would make it 6.
static_assert(sizeof(StampSlot) == 40);

// Gives null when memory runs out, and the recording callers then drop their record. The acquire
// load pairs with the release half of the exchange, so a thread that sees the pointer also sees
// the zeroed slots.
template <class T, size_t N>
T* ring(std::atomic<T*>& slot) {
    T* r = slot.load(std::memory_order_acquire);
    if (r) return r;
    T* fresh = static_cast<T*>(std::calloc(N, sizeof(T)));  // zero is each slot's free state
    if (!fresh) return nullptr;
    // On failure the exchange writes the winner's pointer into r, so the loser frees its own block
    // and returns the shared one.
    if (slot.compare_exchange_strong(r, fresh, std::memory_order_acq_rel)) return fresh;
    std::free(fresh);
    return r;
}

std::atomic<SpanSlot*> s_spans{nullptr};
std::atomic<StampSlot*> s_stamps{nullptr};
std::atomic<uint64_t> s_span_seq{0}, s_frame_seq{0}, s_origin{0};
std::atomic<uint32_t> s_cur_frame{0};
// The same frame as a plain word, for readers on the emulation thread that take a pointer.
int32_t s_frame_word = 0;
// Until the first frame stamp this is the default id, which equals no running thread, so earlier
// spans are marked as off the emulation thread.
std::atomic<std::thread::id> s_emu_tid{};

// Indexed by HostSpanKind, so the order must follow the enum; a kind added there needs its name
// here and a new bound in host_span_kind_name.
const char* const kNames[] = {"none", "autocapture_tick", "provider_poll", "publish_commit", "loader_rescan",
                              "dll_register", "lazy_load", "capture_on_dma", "capture_before_dma", "ac_request",
                              "ac_done_join", "ac_prepare_image", "ac_child", "overlay_dispatch", "mod_work",
                              "frame_present", "disc_read"};

// One attempt, no spinning. The acquire pairs with the release store of 0 that ends each use of a
// slot, so the new holder sees the previous holder's plain fields.
bool take(std::atomic<uint32_t>& busy) {
    uint32_t free_word = 0;
    return busy.compare_exchange_strong(free_word, 1, std::memory_order_acquire);
}

// True for the newest cap numbers. With total 70000 and cap 65536 the oldest accepted is 4464.
// Testing seq < total first keeps the subtraction from wrapping.
bool current(uint64_t seq, uint64_t total, uint64_t cap) { return seq < total && total - seq <= cap; }

}  // namespace

uint64_t host_clock_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    const uint64_t now = uint64_t(t.tv_sec) * 1000000u + uint64_t(t.tv_nsec) / 1000u;
    uint64_t origin = s_origin.load(std::memory_order_relaxed);
    if (!origin) {
        // 0 means no origin yet, so a clock reading of 0 is stored as 1. When two first calls
        // race, the failed exchange loads the winner's origin and both measure from it.
        const uint64_t mine = now ? now : 1;
        origin = s_origin.compare_exchange_strong(origin, mine) ? mine : origin;
    }
    // A thread may read the clock just before another one sets a later origin; it gets 0 instead
    // of a wrapped, huge time.
    return now > origin ? now - origin : 0;
}

uint64_t host_span_begin(void) { return host_clock_us(); }

void host_span_end(uint16_t kind, uint64_t start, uint32_t arg) {
    const uint64_t now = host_clock_us();
    if (now < start) return;
    host_span_record(kind, start, now - start, arg);
}

void host_span_attach_disc_reads(void) {
    IsoHooks h = *iso_hooks_get();
    h.span_begin = host_span_begin;
    h.span_end = [](uint32_t kind, uint64_t start, uint32_t lba) { host_span_end(uint16_t(kind), start, lba); };
    iso_set_hooks(&h);
}

void host_span_record(uint16_t kind, uint64_t start, uint64_t duration, uint32_t arg) {
    if (duration < kMinSpanUs) return;
    SpanSlot* r = ring<SpanSlot, kSpans>(s_spans);
    if (!r) return;
    // The number is spent even if the record is dropped below, so the total counts claims, not
    // stored spans, and a reader must expect gaps.
    const uint64_t seq = s_span_seq.fetch_add(1);
    SpanSlot& s = r[seq % kSpans];
    if (!take(s.busy)) return;  // a record in the way: drop, never wait
    // A writer held up for a whole lap must not replace newer data: number 5 finding stamp 65542
    // in its slot leaves it alone.
    if (s.stamp.load(std::memory_order_relaxed) <= seq) {
        // Durations are held in 32 bits and stick at the maximum, about 71 minutes, instead of
        // wrapping. The frame is the last one stamped, whichever thread records.
        s.v = HostSpan{start, duration > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(duration),
                       s_cur_frame.load(std::memory_order_relaxed), arg, kind,
                       uint16_t(s_emu_tid.load(std::memory_order_relaxed) == std::this_thread::get_id())};
        // Relaxed order is enough for the stamp because the release of `busy` below publishes it
        // together with the span.
        s.stamp.store(seq + 1, std::memory_order_relaxed);
    }
    s.busy.store(0, std::memory_order_release);
}

uint64_t host_span_total(void) { return s_span_seq.load(); }

int host_span_get(uint64_t seq, HostSpan* out) {
    SpanSlot* r = s_spans.load(std::memory_order_acquire);
    if (!r || !out || !current(seq, host_span_total(), kSpans)) return 0;
    SpanSlot& s = r[seq % kSpans];
    if (!take(s.busy)) return 0;
    // The slot may have been reused since the range check, or its record dropped; only an exact
    // stamp proves that it holds this number.
    const bool ok = s.stamp.load(std::memory_order_relaxed) == seq + 1;
    if (ok) *out = s.v;
    s.busy.store(0, std::memory_order_release);
    return ok ? 1 : 0;
}

const char* host_span_kind_name(uint32_t kind) { return kind <= HOST_SPAN_DISC_READ ? kNames[kind] : "?"; }

uint64_t host_frame_stamp(uint32_t frame, uint32_t counter_a, uint32_t counter_b) {
    // The thread id, frame and frame word are set before anything can fail, so they stay right
    // even when the stamp itself is dropped.
    s_emu_tid.store(std::this_thread::get_id(), std::memory_order_relaxed);
    s_cur_frame.store(frame, std::memory_order_relaxed);
    s_frame_word = int32_t(frame);
    StampSlot* r = ring<StampSlot, kStamps>(s_stamps);
    if (!r) return 0;
    const uint64_t seq = s_frame_seq.fetch_add(1);
    StampSlot& s = r[seq % kStamps];
    if (!take(s.busy)) return 0;
    uint64_t result = 0;
    if (s.stamp.load(std::memory_order_relaxed) <= seq) {
        struct rusage ru;
        const bool have = getrusage(RUSAGE_SELF, &ru) == 0;
        s.host_us = host_clock_us();
        s.frame = frame, s.a = counter_a, s.b = counter_b;
        // These are running totals for the whole process, cut to 32 bits, so the cost of one frame
        // is the difference between neighbouring stamps. Unsigned subtraction still gives it
        // across a wrap.
        s.faults = have ? uint32_t(ru.ru_minflt + ru.ru_majflt) : 0;
        s.kib = have ? uint32_t(ru.ru_inblock / 2) : 0;  // 512-byte blocks
        s.stamp.store(seq + 1, std::memory_order_relaxed);
        result = seq + 1;
    }
    s.busy.store(0, std::memory_order_release);
    return result;
}

uint64_t host_frame_stamp_total(void) { return s_frame_seq.load(); }
const int32_t* host_frame_stamp_frame_word(void) { return &s_frame_word; }

// Each output pointer may be null. Nothing is written when the result is 0, which covers numbers
// not yet claimed, overwritten or dropped, and a slot that is busy right now.
int host_frame_stamp_get(uint64_t seq, uint32_t* frame, uint64_t* host_us, uint32_t* counter_a, uint32_t* counter_b,
                         uint32_t* page_faults, uint32_t* kib_read) {
    StampSlot* r = s_stamps.load(std::memory_order_acquire);
    if (!r || !current(seq, host_frame_stamp_total(), kStamps)) return 0;
    StampSlot& s = r[seq % kStamps];
    if (!take(s.busy)) return 0;
    const bool ok = s.stamp.load(std::memory_order_relaxed) == seq + 1;
    if (ok) {
        if (frame) *frame = s.frame;
        if (host_us) *host_us = s.host_us;
        if (counter_a) *counter_a = s.a;
        if (counter_b) *counter_b = s.b;
        if (page_faults) *page_faults = s.faults;
        if (kib_read) *kib_read = s.kib;
    }
    s.busy.store(0, std::memory_order_release);
    return ok ? 1 : 0;
}

int host_sampler_supported(void) { return 0; }
uint64_t host_sampler_seq(void) { return 0; }
const void* host_sampler_image_base(void) { return nullptr; }
// Nothing records, so no sequence is ever below the (zero) total: no sample is held.
int host_sampler_get(uint64_t, HostSample*) { return 0; }

const PsxStateRecord* host_span_state_records(size_t* count) {
    // Any host thread records without a lock, so nothing clears these: they are the process's.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("host_span_ring.spans", s_spans, PSX_STATE_SESSION),
        PSX_STATE_RECORD("host_span_ring.stamps", s_stamps, PSX_STATE_SESSION),
        PSX_STATE_RECORD("host_span_ring.span_seq", s_span_seq, PSX_STATE_SESSION),
        PSX_STATE_RECORD("host_span_ring.frame_seq", s_frame_seq, PSX_STATE_SESSION),
        PSX_STATE_RECORD("host_span_ring.origin", s_origin, PSX_STATE_SESSION),
        PSX_STATE_RECORD("host_span_ring.frame", s_cur_frame, PSX_STATE_SESSION),
        PSX_STATE_RECORD("host_span_ring.frame_word", s_frame_word, PSX_STATE_SESSION),
        PSX_STATE_RECORD("host_span_ring.emu_thread", s_emu_tid, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
