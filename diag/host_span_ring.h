// Host span ring and frame stamps: how long host work took (module loading, compiles, disc reads,
// parts of the host frame), in microseconds, and one stamp per host frame. Any thread may record:
// a record claims a sequence number with one atomic add and its slot with one compare-and-swap,
// and is dropped (never waited for) when the slot is busy. Readers take the same slot word, so a
// record is never seen half-written. Both rings are allocated on first use.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

enum HostSpanKind : uint16_t {
    HOST_SPAN_NONE = 0, HOST_SPAN_AUTOCAPTURE_TICK, HOST_SPAN_PROVIDER_POLL, HOST_SPAN_PUBLISH_COMMIT,
    HOST_SPAN_LOADER_RESCAN, HOST_SPAN_DLL_REGISTER, HOST_SPAN_LAZY_LOAD, HOST_SPAN_CAPTURE_ON_DMA,
    HOST_SPAN_CAPTURE_BEFORE_DMA, HOST_SPAN_AC_REQUEST, HOST_SPAN_AC_DONE_JOIN, HOST_SPAN_AC_PREPARE_IMAGE,
    HOST_SPAN_AC_CHILD, HOST_SPAN_OVERLAY_DISPATCH, HOST_SPAN_MOD_WORK, HOST_SPAN_FRAME_PRESENT, HOST_SPAN_DISC_READ,
};

struct HostSpan {
    uint64_t start_us;
    uint32_t duration_us, frame, arg;
    uint16_t kind, on_emu_thread;
};

// Microseconds since the first call anywhere in the process (monotonic).
uint64_t host_clock_us(void);
uint64_t host_span_begin(void);
// Records a span of (now - start) unless it is under 50 us or the clock went back.
void host_span_end(uint16_t kind, uint64_t start, uint32_t arg);
void host_span_record(uint16_t kind, uint64_t start, uint64_t duration, uint32_t arg);
uint64_t host_span_total(void);
int host_span_get(uint64_t seq, HostSpan* out);
const char* host_span_kind_name(uint32_t kind);

// Fills the drive's timing hook (field by field: the mod runtime owns its other entries), so that
// every disc sector, raw sector and CD-audio read becomes a span of kind disc_read whose argument
// is the LBA. Start-up calls it once.
void host_span_attach_disc_reads(void);

// Once per host frame on the emulation thread: the frame, the interpreter's instruction count
// (low 32 bits) and a caller counter. Returns the stamp's sequence + 1, or 0 when dropped.
uint64_t host_frame_stamp(uint32_t frame, uint32_t counter_a, uint32_t counter_b);
uint64_t host_frame_stamp_total(void);
// The last stamped frame as a word that stays at this address (emulation thread only).
const int32_t* host_frame_stamp_frame_word(void);
int host_frame_stamp_get(uint64_t seq, uint32_t* frame, uint64_t* host_us, uint32_t* counter_a, uint32_t* counter_b,
                         uint32_t* page_faults, uint32_t* kib_read);
// The host PC sampler: samples of host program counters (offset from the image base, frame,
// pass), read by sequence from a ring of kHostSamplerRing. No sampler runs on this platform, so
// it is unsupported, its sequence stays 0 and no sample is ever held.
enum { kHostSamplerRing = 1048576 };
struct HostSample {
    uint64_t offset;
    uint32_t frame, pass;
};
int host_sampler_supported(void);
uint64_t host_sampler_seq(void);
const void* host_sampler_image_base(void);
// 1 and the sample when seq is below the sequence and within the ring; else 0.
int host_sampler_get(uint64_t seq, HostSample* out);

// The rings, their counts and the emulation thread's name: the process's session, never cleared.
const PsxStateRecord* host_span_state_records(size_t* count);
