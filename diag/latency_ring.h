// Input-to-present latency ring: per host frame, the time input was sampled and when the frame
// was paced and its buffer swap began and ended, with a summary (mean, min, max, median, 95th
// percentile) of four intervals over recent frames. The host frame opens records on the emulation
// thread; presenters may stamp marks from another thread, so every mark is an atomic word.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

enum LatencyMark { LATENCY_INPUT = 0, LATENCY_PACED = 1, LATENCY_SWAP_BEGIN = 2, LATENCY_SWAP_END = 3 };

void latency_ring_frame_begin(void);
void latency_ring_mark(int mark);
void latency_ring_restamp_input(void);
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int mode);
// Both return the length written into buf.
long latency_ring_summary_json(char* buf, long size, int window);
long latency_ring_dump_json(char* buf, long size, int count);
// The tick source (ns of the monotonic clock); tests give their own.
void latency_ring_set_clock(uint64_t (*ticks)(void), uint64_t ticks_per_second);
// The frames recorded are forgotten (the ring keeps its block); the settings stay.
void latency_ring_reset(void);
const PsxStateRecord* latency_ring_state_records(size_t* count);
