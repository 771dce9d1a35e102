// Audio trace (see the header). Every counter and tap field is an atomic: tap 2 is written on
// SDL's audio thread and all of them are read by reports on other threads. Each ring slot keeps
// its sequence with the epoch of the last clear, written last, so a reader racing the writer drops
// a slot that is being replaced instead of copying a torn entry, and a clear needs no pass over the
// ring.
#include "diag/audio_trace.h"

#include "core/state_contents.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Tap {
    std::atomic<uint64_t> total{0}, nonzero{0}, above256{0};
    std::atomic<int32_t> peak{0};
};

// One event, 24 bytes so a full ring of 2^19 keeps 12 MiB resident. The ring comes zero-filled
// from the system and is touched only where events are written, so making it costs no start-up
// time and a process that records few events keeps little of it resident. `tag` is 0 while never
// written or being replaced, else the epoch and the sequence's lap of the ring (its slot gives the
// rest). The tap total keeps 48 bits: two centuries of 44.1 kHz.
struct Slot {
    uint32_t tag;
    uint32_t tap0_low;
    uint16_t tap0_high;
    int16_t type;
    int32_t frame;
    int32_t value, argument;
};
static_assert(sizeof(Slot) == 24);
template <class T>
std::atomic_ref<T> at(T& v) {
    return std::atomic_ref<T>(v);
}

struct TraceState {
    Tap taps[AUDIO_TRACE_TAPS];
    std::atomic<int> rate[AUDIO_TRACE_TAPS] = {AUDIO_TRACE_DEFAULT_RATE, AUDIO_TRACE_DEFAULT_RATE,
                                               AUDIO_TRACE_DEFAULT_RATE, AUDIO_TRACE_DEFAULT_RATE};
    std::atomic<uint64_t> head{0};
    // Moved by every clear: a slot written before it no longer matches any sequence asked for.
    std::atomic<uint64_t> epoch{1};
    std::atomic<int32_t> noted_frame{0};
    std::atomic<uint64_t> pump_calls{0}, pump_skips{0}, underruns{0}, mutes{0}, unmutes{0};
    std::atomic<uint32_t> hiwater{0};
    std::atomic<int64_t> lowater{-1};  // -1 until the first pump
};
TraceState s;
struct FreeRing {
    void operator()(Slot* r) const { std::free(r); }
};
// 12 MiB-class ring, made on first use so processes that never trace don't touch it, and kept
// until the process ends (readers may hold it): a clear moves the epoch instead.
struct Ring {
    std::unique_ptr<Slot, FreeRing> owner;
    std::atomic<Slot*> slots{nullptr};
    std::mutex making;
};
Ring s_ring;

// Null when the system has no memory for it (events are then not kept).
Slot* ring() {
    if (Slot* r = s_ring.slots.load(std::memory_order_acquire)) return r;
    std::lock_guard<std::mutex> lock(s_ring.making);
    if (!s_ring.owner) {
        s_ring.owner.reset(static_cast<Slot*>(std::calloc(AUDIO_TRACE_EVENTS, sizeof(Slot))));
        s_ring.slots.store(s_ring.owner.get(), std::memory_order_release);
    }
    return s_ring.slots.load(std::memory_order_acquire);
}

// Epochs run 1..4095, so a written tag is never 0; 20 bits of lap tell slots apart unless a
// reader stalls for 2^39 events.
constexpr uint64_t kEpochMask = 0xFFF, kLapMask = 0xFFFFF;
uint32_t tag_of(uint64_t epoch, uint64_t seq) {
    return uint32_t((epoch & kEpochMask) << 20 | ((seq / AUDIO_TRACE_EVENTS) & kLapMask));
}

void raise_max(std::atomic<int32_t>& a, int32_t v) {
    int32_t cur = a.load(std::memory_order_relaxed);
    while (v > cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
}

void note_queue(uint32_t level) {
    uint32_t hi = s.hiwater.load(std::memory_order_relaxed);
    while (level > hi && !s.hiwater.compare_exchange_weak(hi, level, std::memory_order_relaxed)) {
    }
    int64_t lo = s.lowater.load(std::memory_order_relaxed);
    while ((lo < 0 || level < static_cast<uint64_t>(lo)) &&
           !s.lowater.compare_exchange_weak(lo, static_cast<int64_t>(level), std::memory_order_relaxed)) {
    }
}

}  // namespace

extern "C" {

uint64_t audio_trace_init(void) {
    const uint64_t previous = s.head.exchange(0);
    for (Tap& t : s.taps) {
        t.total = 0;
        t.nonzero = 0;
        t.above256 = 0;
        t.peak = 0;
    }
    s.noted_frame = 0;
    s.pump_calls = s.pump_skips = s.underruns = s.mutes = s.unmutes = 0;
    s.hiwater = 0;
    s.lowater = -1;
    const uint64_t next = (s.epoch.load() + 1) & kEpochMask;  // a tag keeps 12 bits of it
    s.epoch.store(next ? next : 1);
    return previous;
}

void audio_trace_set_tap_rate(int tap, int rate) {
    if (tap >= 0 && tap < AUDIO_TRACE_TAPS && rate != 0) s.rate[tap] = rate;
}

int audio_trace_tap_rate(int tap) { return tap >= 0 && tap < AUDIO_TRACE_TAPS ? s.rate[tap].load() : AUDIO_TRACE_DEFAULT_RATE; }

void audio_trace_note_frame(uint64_t frame) { s.noted_frame.store(static_cast<int32_t>(frame), std::memory_order_relaxed); }

void audio_trace_pcm(int tap, const int16_t* frames, int count) {
    if (!frames || count <= 0 || tap < 0 || tap >= AUDIO_TRACE_TAPS) return;
    Tap& t = s.taps[tap];
    uint64_t nonzero = 0, above = 0;
    int32_t peak = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t l = std::abs(static_cast<int32_t>(frames[2 * i])), r = std::abs(static_cast<int32_t>(frames[2 * i + 1]));
        const int32_t level = std::max(l, r);  // -32768 counts as 32768
        nonzero += level > 0;
        above += level > 256;
        peak = std::max(peak, level);
    }
    t.total.fetch_add(static_cast<uint64_t>(count), std::memory_order_relaxed);
    t.nonzero.fetch_add(nonzero, std::memory_order_relaxed);
    t.above256.fetch_add(above, std::memory_order_relaxed);
    raise_max(t.peak, peak);
}

void audio_trace_event(int type, uint32_t value, uint32_t argument) {
    // One writer records events (the emulation thread); the sequence is taken atomically anyway
    // so a stray second writer gets a slot of its own.
    const uint64_t seq = s.head.fetch_add(1, std::memory_order_relaxed);
    if (Slot* r = ring()) {
        Slot& e = r[seq % AUDIO_TRACE_EVENTS];
        at(e.tag).store(0, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        const uint64_t tap0 = s.taps[0].total.load(std::memory_order_relaxed);
        at(e.tap0_low).store(static_cast<uint32_t>(tap0), std::memory_order_relaxed);
        at(e.tap0_high).store(static_cast<uint16_t>(tap0 >> 32), std::memory_order_relaxed);
        at(e.frame).store(s.noted_frame.load(std::memory_order_relaxed), std::memory_order_relaxed);
        at(e.type).store(static_cast<int16_t>(type), std::memory_order_relaxed);
        at(e.value).store(static_cast<int32_t>(value), std::memory_order_relaxed);
        at(e.argument).store(static_cast<int32_t>(argument), std::memory_order_relaxed);
        at(e.tag).store(tag_of(s.epoch.load(std::memory_order_relaxed), seq), std::memory_order_release);
    }
    switch (type) {
    case 2:
        s.pump_calls.fetch_add(1, std::memory_order_relaxed);
        note_queue(argument);
        break;
    case 3: s.pump_skips.fetch_add(1, std::memory_order_relaxed); break;
    case 4: s.underruns.fetch_add(1, std::memory_order_relaxed); break;
    case 5: s.mutes.fetch_add(1, std::memory_order_relaxed); break;
    case 6: s.unmutes.fetch_add(1, std::memory_order_relaxed); break;
    default: break;
    }
}

void audio_trace_get_stats(AudioTraceStats* out) {
    if (!out) return;
    *out = AudioTraceStats{};
    for (int i = 0; i < AUDIO_TRACE_TAPS; ++i) {
        out->total[i] = s.taps[i].total.load(std::memory_order_relaxed);
        out->nonzero[i] = s.taps[i].nonzero.load(std::memory_order_relaxed);
        out->above256[i] = s.taps[i].above256.load(std::memory_order_relaxed);
        out->peak[i] = s.taps[i].peak.load(std::memory_order_relaxed);
    }
    out->pump_calls = s.pump_calls.load(std::memory_order_relaxed);
    out->pump_skips = s.pump_skips.load(std::memory_order_relaxed);
    out->underruns = s.underruns.load(std::memory_order_relaxed);
    out->queue_hiwater = static_cast<int32_t>(s.hiwater.load(std::memory_order_relaxed));
    const int64_t lo = s.lowater.load(std::memory_order_relaxed);
    out->queue_lowater = lo < 0 ? 0 : static_cast<int32_t>(lo);
    out->mutes = s.mutes.load(std::memory_order_relaxed);
    out->unmutes = s.unmutes.load(std::memory_order_relaxed);
    out->events = s.head.load(std::memory_order_relaxed);
}

uint64_t audio_trace_tap_total(int tap) {
    return tap >= 0 && tap < AUDIO_TRACE_TAPS ? s.taps[tap].total.load(std::memory_order_relaxed) : 0;
}

uint64_t audio_trace_events_total(void) { return s.head.load(std::memory_order_relaxed); }

int audio_trace_events_get(AudioTraceEvent* out, int max) {
    if (!out || max <= 0) return 0;
    const uint64_t head = s.head.load(std::memory_order_acquire);
    const uint64_t n = std::min<uint64_t>({static_cast<uint64_t>(max), head, AUDIO_TRACE_EVENTS});
    Slot* r = s_ring.slots.load(std::memory_order_acquire);
    if (!r) return 0;
    const uint64_t epoch = s.epoch.load(std::memory_order_acquire);
    int got = 0;
    for (uint64_t seq = head - n; seq < head; ++seq) {
        Slot& e = r[seq % AUDIO_TRACE_EVENTS];
        const uint32_t tag = tag_of(epoch, seq);
        if (at(e.tag).load(std::memory_order_acquire) != tag) continue;
        AudioTraceEvent ev{seq,
                           uint64_t(at(e.tap0_high).load(std::memory_order_relaxed)) << 32 |
                               at(e.tap0_low).load(std::memory_order_relaxed),
                           at(e.frame).load(std::memory_order_relaxed),
                           at(e.type).load(std::memory_order_relaxed),
                           0,
                           at(e.value).load(std::memory_order_relaxed),
                           at(e.argument).load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if (at(e.tag).load(std::memory_order_relaxed) != tag) continue;  // replaced while copied
        out[got++] = ev;
    }
    return got;
}

int audio_trace_dump_wav(int) { return -1; }

void audio_trace_reset(void) { (void)audio_trace_init(); }

}  // extern "C"

namespace {

// The taps and counters as a report reads them; the epoch only tells slots of another clear
// apart, so it is no part of them.
void psx_contents(std::string& out, const TraceState& t) {
    AudioTraceStats stats;
    audio_trace_get_stats(&stats);
    ::psx_contents(out, stats);
    for (const auto& r : t.rate) ::psx_contents(out, r);
    ::psx_contents(out, t.noted_frame);
}

// The ring as a reader sees it: the events that are still readable (none in a ring never made).
void psx_contents(std::string& out, const Ring&) {
    std::vector<AudioTraceEvent> events(std::min<uint64_t>(audio_trace_events_total(), AUDIO_TRACE_EVENTS));
    events.resize(size_t(audio_trace_events_get(events.data(), int(events.size()))));
    ::psx_contents(out, events);
}

}  // namespace

const PsxStateRecord* audio_trace_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("audio_trace", s, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("audio_trace.ring", s_ring, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
