// The rewind snapshot ring (see the header). Slot search is linear: depth is at most 512 and a
// capture happens every few frames.
#include "state/rbe_snap_ring.h"

#include <cstdlib>

namespace {

// Files heap-allocated images under distinct ticks in a fixed table and evicts the smallest tick
// when the table is full. Storing hands over a caller's buffer and frees the one it displaces;
// capturing lends the spare buffer to a callback and then swaps it with the chosen slot. Both go
// through choose_slot, which leaves `count` to its caller: it has to rise when a free slot is
// filled and fall when one is dropped, or the search for room goes wrong. Buffers are released
// with std::free and must be allocated to match.
int find_tick(const RbeSnapRing* r, uint32_t tick) {
    for (int i = 0; i < r->depth; ++i)
        if (r->slots[i].used && r->slots[i].tick == tick) return i;
    return -1;
}

// Same tick replaced; else the first free slot from the cursor; else the smallest tick evicted
// (the last such slot in order). *fresh: the slot was free.
int choose_slot(RbeSnapRing* r, uint32_t tick, bool* fresh, bool* replaced) {
    *fresh = *replaced = false;
    // Looking for the tick first keeps it in at most one slot; find_tick returns the first match
    // and depends on that.
    int i = find_tick(r, tick);
    if (i >= 0) return *replaced = true, i;
    if (r->count < r->depth) {
        for (int k = 0; k < r->depth; ++k) {
            // With depth 4, the cursor at 3 and only slot 1 free, this tries 3, 0, 1, takes 1 and
            // leaves the cursor at 2.
            const int j = (r->cursor + k) % r->depth;
            if (!r->slots[j].used) {
                r->cursor = (j + 1) % r->depth;
                *fresh = true;
                return j;
            }
        }
        return -1;
    }
    int best = -1;
    // Tick alone decides, not the order of arrival: a full ring of 30, 10, 20 gives up slot 1.
    for (int j = 0; j < r->depth; ++j)
        if (r->slots[j].used && (best < 0 || r->slots[j].tick <= r->slots[best].tick)) best = j;
    if (best >= 0) r->cursor = (best + 1) % r->depth;
    return best;
}

void free_slot(RbeSnapSlot& s) {
    std::free(s.data);
    s = RbeSnapSlot{};
}

}  // namespace

extern "C" {

RbeSnapRing* rbe_snap_ring_create(int depth) {
    if (depth <= 0) depth = 40;
    if (depth > 512) depth = 512;
    RbeSnapRing* r = static_cast<RbeSnapRing*>(std::calloc(1, sizeof(RbeSnapRing)));
    if (!r) return nullptr;
    r->slots = static_cast<RbeSnapSlot*>(std::calloc((size_t)depth, sizeof(RbeSnapSlot)));
    if (!r->slots) {
        std::free(r);
        return nullptr;
    }
    r->depth = depth;
    return r;
}

void rbe_snap_ring_clear(RbeSnapRing* r) {
    if (!r) return;
    for (int i = 0; i < r->depth; ++i) free_slot(r->slots[i]);
    free_slot(r->spare);
    r->count = r->cursor = 0;
}

void rbe_snap_ring_destroy(RbeSnapRing* r) {
    if (!r) return;
    rbe_snap_ring_clear(r);
    std::free(r->slots);
    std::free(r);
}

int rbe_snap_ring_depth(const RbeSnapRing* r) { return r ? r->depth : 0; }
int rbe_snap_ring_count(const RbeSnapRing* r) { return r ? r->count : 0; }
int rbe_snap_ring_has(const RbeSnapRing* r, uint32_t tick) { return r && find_tick(r, tick) >= 0; }

int rbe_snap_ring_store(RbeSnapRing* r, uint32_t tick, uint8_t* data, size_t size) {
    if (!r || !data || !size) return 0;
    bool fresh, replaced;
    const int i = r->depth > 0 ? choose_slot(r, tick, &fresh, &replaced) : -1;
    if (i < 0) {
        // The buffer is the ring's by now, so a failed store has to free it.
        std::free(data);
        return 0;
    }
    RbeSnapSlot& s = r->slots[i];
    std::free(s.data);
    s = RbeSnapSlot{1, tick, data, size, size};
    if (fresh) ++r->count;
    return 1;
}

// The pointer is borrowed and must not be used once its slot is replaced, evicted, dropped or
// cleared.
const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* r, uint32_t tick, size_t* size) {
    const int i = r ? find_tick(r, tick) : -1;
    if (size) *size = i >= 0 ? (size_t)r->slots[i].size : 0;
    return i >= 0 ? r->slots[i].data : nullptr;
}

int rbe_snap_ring_save(RbeSnapRing* r, uint32_t tick, const RbeSnapCallbacks* cb) {
    if (!r || !cb || !cb->save) return 0;
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!cb->save(cb->user, tick, &data, &size) || !data || !size) return 0;
    return rbe_snap_ring_store(r, tick, data, size);
}

int rbe_snap_ring_capture(RbeSnapRing* r, uint32_t tick, RbeSnapCaptureFn fn, void* user) {
    if (!r || !fn || r->depth <= 0) return 0;
    uint8_t* buf = r->spare.data;
    size_t cap = (size_t)r->spare.capacity, size = 0;
    const int ok = fn(user, tick, &buf, &cap, &size);
    // Written back even when the callback failed: it may have reallocated the buffer, and the old
    // pointer would then dangle.
    r->spare.data = buf, r->spare.capacity = cap, r->spare.size = 0;
    if (!ok || !buf || size == 0 || size > cap) return 0;
    // Chosen after the callback has succeeded, so a failed capture evicts nothing.
    bool fresh, replaced;
    const int i = choose_slot(r, tick, &fresh, &replaced);
    if (i < 0) return 0;
    RbeSnapSlot old = r->slots[i];
    r->slots[i] = RbeSnapSlot{1, tick, buf, size, cap};
    // The displaced buffer becomes the next spare; a free slot yields null, so the next callback
    // has to allocate.
    r->spare = RbeSnapSlot{0, 0, old.data, 0, old.data ? old.capacity : 0};
    if (fresh) ++r->count;
    return 1;
}

int rbe_snap_ring_load(RbeSnapRing* r, uint32_t tick, const RbeSnapCallbacks* cb) {
    if (!r || !cb || !cb->load) return 0;
    size_t size = 0;
    const uint8_t* d = rbe_snap_ring_peek(r, tick, &size);
    return d && size ? cb->load(cb->user, tick, d, size) : 0;
}

int rbe_snap_ring_drop_tick(RbeSnapRing* r, uint32_t tick) {
    const int i = r ? find_tick(r, tick) : -1;
    if (i < 0) return 0;
    free_slot(r->slots[i]);
    if (r->count > 0) --r->count;
    return 1;
}

// Strictly after: with ticks 5, 6 and 7, a call with 5 keeps 5, drops two and returns 2.
int rbe_snap_ring_drop_after(RbeSnapRing* r, uint32_t tick) {
    if (!r) return 0;
    int n = 0;
    for (int i = 0; i < r->depth; ++i)
        if (r->slots[i].used && r->slots[i].tick > tick) {
            free_slot(r->slots[i]);
            if (r->count > 0) --r->count;
            ++n;
        }
    return n;
}

size_t rbe_snap_ring_held_bytes(const RbeSnapRing* r, int* buffers) {
    size_t bytes = 0;
    int n = 0;
    // Index -1 stands for the spare.
    for (int i = -1; r && i < r->depth; ++i) {
        const RbeSnapSlot& s = i < 0 ? r->spare : r->slots[i];
        if (s.data) bytes += (size_t)s.capacity, ++n;
    }
    if (buffers) *buffers = n;
    return bytes;
}

// An empty ring gives 0, the same as a stored tick 0; the count tells them apart.
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* r) {
    bool any = false;
    uint32_t t = 0;
    for (int i = 0; r && i < r->depth; ++i)
        if (r->slots[i].used && (!any || r->slots[i].tick < t)) t = r->slots[i].tick, any = true;
    return t;
}

uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* r) {
    uint32_t t = 0;
    for (int i = 0; r && i < r->depth; ++i)
        if (r->slots[i].used && r->slots[i].tick > t) t = r->slots[i].tick;
    return t;
}

}  // extern "C"
