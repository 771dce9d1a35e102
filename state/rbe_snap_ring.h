// A fixed-capacity ring of machine-state images keyed by a tick (rewind: the frame number). It
// never looks inside the images. Captures exchange buffers with a spare, so a full ring reuses
// the buffer of the image it evicts and allocates nothing. Not thread-safe (emulation thread).
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RbeSnapSlot {
    uint32_t used;
    uint32_t tick;
    uint8_t* data;
    uint64_t size;
    uint64_t capacity;
} RbeSnapSlot;

typedef struct RbeSnapRing {
    RbeSnapSlot* slots;
    int32_t depth;
    int32_t count;
    int32_t cursor;
    RbeSnapSlot spare;
} RbeSnapRing;

typedef struct RbeSnapCallbacks {
    void* user;
    int (*save)(void* user, uint32_t tick, uint8_t** data, size_t* size);
    int (*load)(void* user, uint32_t tick, const uint8_t* data, size_t size);
} RbeSnapCallbacks;

// Writes an image into *buffer (growing it, possibly replacing it) and reports its size.
typedef int (*RbeSnapCaptureFn)(void* user, uint32_t tick, uint8_t** buffer, size_t* capacity, size_t* size);

RbeSnapRing* rbe_snap_ring_create(int depth);  // 0: 40 slots; above 512: 512
void rbe_snap_ring_destroy(RbeSnapRing* ring);
void rbe_snap_ring_clear(RbeSnapRing* ring);
int rbe_snap_ring_depth(const RbeSnapRing* ring);
int rbe_snap_ring_count(const RbeSnapRing* ring);
int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick);
int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, uint8_t* data, size_t size);  // takes ownership
const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, size_t* size);
int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* cb);
int rbe_snap_ring_capture(RbeSnapRing* ring, uint32_t tick, RbeSnapCaptureFn fn, void* user);
int rbe_snap_ring_load(RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* cb);
int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick);
int rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick);
// Bytes of image buffers the ring owns (its slots' and the spare's capacity), and how many
// buffers (buffers may be null); 0 for null.
size_t rbe_snap_ring_held_bytes(const RbeSnapRing* ring, int* buffers);
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring);
uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring);

#ifdef __cplusplus
}
#endif
