// Single-producer, single-consumer record ring and the render thread that drains it. The fast
// path (begin/commit) takes no lock: positions are published with release stores and read with
// acquire loads. Every wait runs under the one mutex, and the waiting side raises its flag under
// that mutex before it tests its condition, so a wake-up is never lost.
#include "render_gl/gl_ring.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "render_gl/gl_state_internal.h"

namespace {

// Commands travel through a power-of-two byte ring from one producing thread to render_main.
// rt_cmd_begin reserves a header and payload, rt_cmd_commit publishes them by moving wpos, and the
// render thread runs each record in place and then moves rpos, which frees the bytes. Both
// positions only grow; the mask turns them into ring offsets. rt_frame_end queues a marker and
// holds the producer back when it gets too many frames ahead. rt_acquire drains the ring and parks
// the thread so the caller can hold the context until rt_release; rt_start must come first and
// rt_stop last.
struct Ring {
    uint8_t* ring = nullptr;
    uint64_t capacity = 0, mask = 0;
    int32_t max_frames = 1;
    RenderThreadConfig cfg{};
    // Time in ns at which the tick callback is due, 0 for none. It is a plain integer, so
    // rt_tick_at ignores calls from other threads.
    uint64_t next_tick = 0;  // render thread only
    std::atomic<uint64_t> wpos{0}, rpos{0};
    std::atomic<uint64_t> produced{0}, consumed{0};
    std::atomic<int32_t> consumer_sleeping{0}, producer_waiting{0}, running{0};
    std::mutex mu;
    std::condition_variable consumer_cv, producer_cv;
    // parked is the thread's answer to park_req: 1 only while it waits without the context.
    int32_t park_req = 0, stop_req = 0, parked = 0;  // under mu
    // The reservation between begin and commit. The consumer can't see it, because wpos still
    // points before it.
    uint64_t open_start = 0, open_bytes = 0;
    int32_t open = 0;
    // Records and bytes committed since the consumer was last woken; producer only.
    uint64_t pending_records = 0, pending_bytes = 0;
    uint32_t seq = 0;
    std::atomic<int32_t> held{0};
    // Written by the producer alone, read from any thread (single writer: load plus store).
    std::atomic<uint64_t> records{0}, bytes{0}, acquires{0}, releases{0}, oversize{0};
    std::atomic<uint64_t> frame_waits{0}, ring_full_waits{0}, frame_wait_ns{0}, ring_full_wait_ns{0}, acquire_wait_ns{0};
    std::atomic<uint64_t> high_water{0};
    std::atomic<uint64_t> busy_ns{0}, idle_ns{0}, backpressure{0};
    // The last 64 acquires, indexed by log_count & 63, so the 65th overwrites the first.
    RenderAcquireEvent log[64] = {};
    uint64_t log_count = 0;
    std::thread thread;
};

// Never destroyed, for the reason the present thread's record gives (gl_thread_present).
Ring& R = *new Ring;
thread_local int32_t t_render = 0;

void bump(std::atomic<uint64_t>& a, uint64_t n = 1) { a.store(a.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// The flag test keeps the usual commit free of the lock. Taking mu before notifying means a
// sleeper is either already waiting or has yet to test its condition, so the notification can't
// fall between the two.
void wake_consumer() {
    if (R.consumer_sleeping.load(std::memory_order_seq_cst)) {
        std::lock_guard<std::mutex> lk(R.mu);
        R.consumer_cv.notify_all();
    }
}
void wake_producer() {
    if (R.producer_waiting.load(std::memory_order_seq_cst)) {
        std::lock_guard<std::mutex> lk(R.mu);
        R.producer_cv.notify_all();
    }
}

// The producer sleeps until pred holds; the consumer is woken first so it can make progress.
template <class Pred>
void producer_wait(Pred pred) {
    // The wake below covers everything committed so far, so the batch count starts again.
    R.pending_records = R.pending_bytes = 0;
    wake_consumer();
    std::unique_lock<std::mutex> lk(R.mu);
    R.producer_waiting.store(1, std::memory_order_seq_cst);
    R.producer_cv.wait(lk, pred);
    R.producer_waiting.store(0, std::memory_order_seq_cst);
}

void wait_room(uint64_t target) {
    // The target may lie at most one capacity past rpos; beyond that the write would run over
    // records not yet replayed.
    producer_wait([&] { return target - R.rpos.load(std::memory_order_acquire) <= R.capacity; });
}

RenderCommandHeader* header_at(uint64_t pos) { return reinterpret_cast<RenderCommandHeader*>(R.ring + (pos & R.mask)); }

void render_main() {
    t_render = 1;
    R.cfg.context(R.cfg.user, 1);
    // Whether this thread has the context, so that an exit from the parked state doesn't release
    // one the caller is holding.
    bool own = true;
    for (;;) {
        if (R.cfg.tick && R.next_tick) {
            const uint64_t now = rt_now_ns();
            if (now >= R.next_tick) {
                // Cleared before the call so that a time set through rt_tick_at during the tick
                // survives; the earlier of that and the returned time is kept.
                R.next_tick = 0;
                const uint64_t r = R.cfg.tick(R.cfg.user, now);
                if (r && (R.next_tick == 0 || R.next_tick > r)) R.next_tick = r;
                R.busy_ns.fetch_add(rt_now_ns() - now, std::memory_order_relaxed);
            }
        }
        const uint64_t rp = R.rpos.load(std::memory_order_relaxed);
        if (R.wpos.load(std::memory_order_acquire) != rp) {
            const uint64_t t0 = rt_now_ns();
            const RenderCommandHeader* h = header_at(rp);
            const uint32_t n = h->bytes;
            if (h->kind != 0) R.cfg.exec(R.cfg.user, h, h + 1);
            else if (h->flags < 0) R.consumed.fetch_add(1, std::memory_order_seq_cst);
            // Moved only after exec returns, since the payload is read straight from the ring. It
            // also means that a drained ring has had its last record fully run, not merely
            // fetched.
            R.rpos.store(rp + n, std::memory_order_seq_cst);
            R.busy_ns.fetch_add(rt_now_ns() - t0, std::memory_order_relaxed);
            wake_producer();
            continue;
        }
        bool arrived = false;
        // A short spin catches the next record without the cost of a sleep and wake-up when the
        // producer is only slightly behind.
        for (int i = 0; i < 4096; i++) {
            if (R.wpos.load(std::memory_order_acquire) != rp) {
                arrived = true;
                break;
            }
            cpu_relax();
        }
        if (arrived) continue;
        const uint64_t t0 = rt_now_ns();
        std::unique_lock<std::mutex> lk(R.mu);
        R.consumer_sleeping.store(1, std::memory_order_seq_cst);
        for (;;) {
            if (R.wpos.load(std::memory_order_acquire) != rp || R.park_req || R.stop_req) break;
            if (R.cfg.tick && R.next_tick) {
                const uint64_t now = rt_now_ns();
                if (now >= R.next_tick) break;
                // Rounded up to whole milliseconds so the thread doesn't wake just before the
                // tick: 1,200,000 ns away gives a wait of 2 ms.
                const uint64_t ms = std::max<uint64_t>(1, (R.next_tick - now + 999999) / 1000000);
                R.consumer_cv.wait_for(lk, std::chrono::milliseconds(ms));
            } else {
                R.consumer_cv.wait(lk);
            }
        }
        R.consumer_sleeping.store(0, std::memory_order_seq_cst);
        // Parking needs an empty ring, and a stop request outranks it.
        if (R.park_req && !R.stop_req && R.wpos.load(std::memory_order_acquire) == rp) {
            lk.unlock();
            // The context is let go before parked is set, because the producer makes it current as
            // soon as it sees the flag. The lock is dropped meanwhile so the callback doesn't run
            // under mu.
            R.cfg.context(R.cfg.user, 0);
            own = false;
            lk.lock();
            R.parked = 1;
            R.producer_cv.notify_all();
            R.consumer_cv.wait(lk, [] { return !R.park_req || R.stop_req; });
            // Cleared in the same hold of mu that saw park_req drop. If the producer acquires
            // again before this thread wakes, parked is still 1 and the context was never taken
            // back, so that acquire succeeds at once.
            R.parked = 0;
            if (!R.stop_req) {
                lk.unlock();
                R.cfg.context(R.cfg.user, 1);
                own = true;
                lk.lock();
            }
        }
        if (R.stop_req) {
            const uint64_t w = R.wpos.load(std::memory_order_acquire);
            lk.unlock();
            R.idle_ns.fetch_add(rt_now_ns() - t0, std::memory_order_relaxed);
            // Leaves only when nothing is queued; otherwise the loop goes round and replays the
            // rest first.
            if (w == R.rpos.load(std::memory_order_relaxed)) break;
            continue;
        }
        lk.unlock();
        R.idle_ns.fetch_add(rt_now_ns() - t0, std::memory_order_relaxed);
    }
    if (own) R.cfg.context(R.cfg.user, 0);
    t_render = 0;
}

void stop_thread() {
    {
        std::lock_guard<std::mutex> lk(R.mu);
        // Clears any park request, so a parked thread leaves its wait and goes on to exit.
        R.park_req = 0;
        R.stop_req = 1;
        R.consumer_cv.notify_all();
    }
    if (R.thread.joinable()) R.thread.join();
    R.running.store(0);
    R.held.store(0);
    ::operator delete[](R.ring, std::align_val_t(64));
    R.ring = nullptr;
}

}  // namespace

namespace {
uint64_t (*s_clock)(void) = nullptr;
}

// Null restores the steady clock.
void rt_set_clock(uint64_t (*now_ns)(void)) { s_clock = now_ns; }

uint64_t rt_now_ns(void) {
    if (s_clock) return s_clock();
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int rt_start(const RenderThreadConfig* c) {
    if (!c || R.running.load() || !c->exec || !c->context) return 0;
    const uint64_t n = c->ring_bytes;
    // At least 1 MiB and a power of two, since offsets are taken with capacity - 1 as a mask.
    if (n < (1u << 20) || (n & (n - 1))) return 0;
    uint8_t* mem = static_cast<uint8_t*>(::operator new[](n, std::align_val_t(64), std::nothrow));
    if (!mem) return 0;
    R.ring = mem;
    R.capacity = n;
    R.mask = n - 1;
    R.max_frames = c->max_frames > 0 ? c->max_frames : 1;
    R.cfg = *c;
    R.next_tick = 0;
    R.wpos.store(0);
    R.rpos.store(0);
    R.produced.store(0);
    R.consumed.store(0);
    R.consumer_sleeping.store(0);
    R.producer_waiting.store(0);
    R.park_req = R.stop_req = R.parked = 0;
    R.open = 0;
    R.open_start = R.open_bytes = 0;
    R.pending_records = R.pending_bytes = 0;
    R.seq = 0;
    R.held.store(0);
    for (auto* a : {&R.records, &R.bytes, &R.acquires, &R.releases, &R.oversize, &R.frame_waits, &R.ring_full_waits,
                    &R.frame_wait_ns, &R.ring_full_wait_ns, &R.acquire_wait_ns, &R.high_water})
        a->store(0);
    R.busy_ns.store(0);
    R.idle_ns.store(0);
    R.backpressure.store(0);
    R.log_count = 0;
    // Released by the caller before the thread exists, because render_main makes it current first
    // thing. If the thread can't be created, the catch block gives it back.
    c->context(c->user, 0);
    R.running.store(1);
    try {
        R.thread = std::thread(render_main);
    } catch (...) {
        R.running.store(0);
        c->context(c->user, 1);
        ::operator delete[](R.ring, std::align_val_t(64));
        R.ring = nullptr;
        return 0;
    }
    return 1;
}

void rt_stop(void) {
    if (!R.running.load()) return;
    if (R.held.load()) {
        stop_thread();  // the parked thread exits without the context; the caller keeps it
        return;
    }
    // Ends with the context current on the calling thread, as it was before rt_start.
    rt_drain();
    stop_thread();
    R.cfg.context(R.cfg.user, 1);
}

void* rt_cmd_begin(int kind, int flags, uint32_t n) {
    if (!R.running.load(std::memory_order_relaxed) || R.open || (kind & 0xFFFF) == 0) return nullptr;
    const uint64_t r = rt_record_bytes(n);
    // A record is never split, so a wrap may cost padding too. Padding is always shorter than the
    // record, so with r at most half the ring the two together fit once the ring is empty, and the
    // wait below can end.
    if (r > R.capacity / 2) {
        bump(R.oversize);
        return nullptr;
    }
    const uint64_t w = R.wpos.load(std::memory_order_relaxed);
    const uint64_t off = w & R.mask;
    uint64_t pad = 0;
    // With a capacity of 1048576, offset 1048000 and a 1024-byte record, 576 bytes are padded and
    // the record starts at offset 0.
    if (off + r > R.capacity) pad = R.capacity - off;
    const uint64_t start = w + pad;
    while (start + r - R.rpos.load(std::memory_order_acquire) > R.capacity) {
        const uint64_t t0 = rt_now_ns();
        bump(R.ring_full_waits);
        wait_room(start + r);
        bump(R.ring_full_wait_ns, rt_now_ns() - t0);
        R.backpressure.fetch_add(1, std::memory_order_relaxed);
    }
    if (pad) *header_at(w) = RenderCommandHeader{(uint32_t)pad, 0, 0, 0, 0};
    RenderCommandHeader* h = header_at(start);
    *h = RenderCommandHeader{(uint32_t)r, (uint16_t)kind, (int16_t)flags, n, R.seq++};
    R.open_start = start;
    R.open_bytes = r;
    R.open = 1;
    return h + 1;
}

void rt_cmd_commit(void) {
    if (!R.open) return;
    R.open = 0;
    const uint64_t w = R.open_start + R.open_bytes;
    // Publishes the padding, if any, together with the record; the payload must be complete by
    // now.
    R.wpos.store(w, std::memory_order_seq_cst);
    bump(R.records);
    bump(R.bytes, R.open_bytes);
    const uint64_t fill = w - R.rpos.load(std::memory_order_relaxed);
    if (fill > R.high_water.load(std::memory_order_relaxed)) R.high_water.store(fill, std::memory_order_relaxed);
    R.pending_records++;
    R.pending_bytes += R.open_bytes;
    // Waking a sleeper per record would be costly, so it happens every 256 records or 128 KiB. A
    // smaller remainder is covered by rt_frame_end or by the next producer wait.
    if (R.pending_records >= 256 || R.pending_bytes > 131071) {
        R.pending_records = R.pending_bytes = 0;
        wake_consumer();
    }
}

void rt_frame_end(void) {
    if (!R.running.load()) return;
    if (R.held.load()) {
        // With the thread parked no marker is queued; both counts move together so the distance
        // between them stays the same.
        R.produced.fetch_add(1);
        R.consumed.fetch_add(1);
        return;
    }
    R.produced.fetch_add(1, std::memory_order_seq_cst);
    const uint64_t w = R.wpos.load(std::memory_order_relaxed);
    if (w + 16 - R.rpos.load(std::memory_order_acquire) > R.capacity) wait_room(w + 16);
    *header_at(w) = RenderCommandHeader{16, 0, (int16_t)0x8000, 0, R.seq++};
    R.wpos.store(w + 16, std::memory_order_seq_cst);
    R.pending_records = R.pending_bytes = 0;
    wake_consumer();
    auto ahead = [] { return R.produced.load() - R.consumed.load(); };
    // With max_frames 1, produced 5 and consumed 3 are 2 apart, so the producer sleeps until
    // consumed reaches 4.
    if (ahead() > (uint64_t)R.max_frames) {
        const uint64_t t0 = rt_now_ns();
        bump(R.frame_waits);
        producer_wait([&] { return ahead() <= (uint64_t)R.max_frames; });
        bump(R.frame_wait_ns, rt_now_ns() - t0);
        R.backpressure.fetch_add(1, std::memory_order_relaxed);
    }
}

void rt_drain(void) {
    if (!R.running.load() || R.held.load()) return;
    // Covers committed records only; one still open lies beyond wpos.
    const uint64_t target = R.wpos.load(std::memory_order_relaxed);
    if (target == R.rpos.load(std::memory_order_acquire)) return;
    producer_wait([&] { return R.rpos.load(std::memory_order_acquire) == target; });
}

void rt_acquire(const char* reason) {
    if (!R.running.load() || R.held.load()) return;
    const uint64_t t0 = rt_now_ns();
    rt_drain();
    {
        std::lock_guard<std::mutex> lk(R.mu);
        R.park_req = 1;
        R.consumer_cv.notify_all();
    }
    producer_wait([] { return R.parked != 0; });
    R.cfg.context(R.cfg.user, 1);
    R.held.store(1);
    const uint64_t dt = rt_now_ns() - t0;
    bump(R.acquires);
    bump(R.acquire_wait_ns, dt);
    R.log[R.log_count & 63] = RenderAcquireEvent{R.produced.load(), dt, reason ? reason : ""};
    R.log_count++;
}

void rt_release(void) {
    if (!R.running.load() || !R.held.load()) return;
    // Must precede clearing park_req, after which the render thread takes the context for itself.
    R.cfg.context(R.cfg.user, 0);
    {
        std::lock_guard<std::mutex> lk(R.mu);
        R.park_req = 0;
        R.consumer_cv.notify_all();
    }
    bump(R.releases);
    R.held.store(0);
}

void rt_tick_at(uint64_t t) {
    if (!t_render || !t) return;
    if (R.next_tick == 0 || R.next_tick > t) R.next_tick = t;
}

int rt_running(void) { return R.running.load(); }
int rt_held(void) { return R.held.load(); }
int rt_on_render_thread(void) { return t_render; }
uint64_t rt_frames_ahead(void) {
    const uint64_t p = R.produced.load(), c = R.consumed.load();
    // Leaves out the frame now being replayed: produced 10 and consumed 7 give 2.
    return p > c + 1 ? p - c - 1 : 0;
}
uint64_t rt_frames_consumed(void) { return R.consumed.load(); }
uint64_t rt_render_idle_ns(void) { return R.idle_ns.load(std::memory_order_relaxed); }
void rt_note_render_idle_ns(uint64_t ns) {
    // Time noted from inside a record is also part of busy_ns, which measures the whole exec call.
    if (rt_on_render_thread()) R.idle_ns.fetch_add(ns, std::memory_order_relaxed);
}
uint64_t rt_backpressure_events(void) { return R.backpressure.load(std::memory_order_relaxed); }

// Each counter is loaded separately, so values read while the threads run need not belong to one
// instant.
void rt_get_stats(RenderThreadStats* o) {
    if (!o) return;
    *o = RenderThreadStats{R.records.load(), R.bytes.load(), R.produced.load(), R.consumed.load(), R.acquires.load(),
                           R.releases.load(), R.oversize.load(), R.frame_waits.load(), R.ring_full_waits.load(),
                           R.frame_wait_ns.load(), R.ring_full_wait_ns.load(), R.acquire_wait_ns.load(),
                           R.busy_ns.load(), R.idle_ns.load(), R.high_water.load(), R.max_frames,
                           R.running.load(), R.held.load()};
}

int rt_acquire_events(RenderAcquireEvent* out, int max) {
    if (!out || max <= 0) return 0;
    uint64_t n = R.log_count < 64 ? R.log_count : 64;
    if ((uint64_t)max < n) n = (uint64_t)max;
    // Newest first: after 70 acquires the first entry comes from slot 69 & 63 = 5, and at most 64
    // are returned.
    for (uint64_t i = 0; i < n; i++) out[i] = R.log[(R.log_count - 1 - i) & 63];
    return (int)n;
}

void gl_ring_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // The render thread and the commands queued for it.
        PSX_STATE_RECORD("gl_renderer.render_ring", R, PSX_STATE_SESSION),
        // The clock wired in place of the steady one.
        PSX_STATE_RECORD("gl_renderer.render_ring_clock", s_clock, PSX_STATE_SESSION),
    });
}
