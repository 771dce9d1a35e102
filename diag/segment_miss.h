// Dispatcher diagnostics: segment misses (a jump under one segment to an address whose code is
// known only under another) kept in a short ring and counted per address in a small hashed table;
// publish sites, where the dispatcher hands a new guest PC to the scheduler; and the parser of
// guest address-range lists. Emulation thread only; the rings are allocated on first record.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

enum SegmentMissKind : uint32_t { SEGMENT_MISS_GAME = 0, SEGMENT_MISS_BIOS = 1 };

struct SegmentMissEntry {
    uint64_t seq;
    uint32_t pc, home, ra, sp, frame, kind;
};

struct PublishRecord {
    uint64_t seq, cycle;
    uint32_t frame, site, pc, value, dispatchable;
};

typedef int (*SegmentDispatchableFn)(uint32_t pc);

void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame, uint32_t kind);
void psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame);
uint32_t psx_segment_miss_home(uint32_t pc, SegmentDispatchableFn is_dispatchable);
uint32_t psx_segment_miss_note(uint32_t pc, SegmentDispatchableFn is_dispatchable, uint32_t ra, uint32_t sp, uint32_t frame);
uint64_t psx_segment_miss_total(void);
uint32_t psx_segment_miss_unique(void);
int psx_segment_miss_get(SegmentMissEntry* out, uint64_t seq);
void psx_segment_miss_reset(void);
// Machine reset: misses and publish records both empty (the rings keep their blocks).
void psx_segment_miss_machine_reset(void);
const PsxStateRecord* psx_segment_miss_state_records(size_t* count);
// The distinct addresses by count (descending), ties by pc; each array optional.
int psx_segment_miss_summary(uint32_t* pc, uint32_t* home, uint64_t* count, uint32_t* kind, int n);
const char* psx_segment_miss_kind_name(uint32_t kind);

// The exec hook of each publish site (sites 1..10).
void psx_publish_record(int site, uint32_t pc, uint32_t value);
uint64_t psx_publish_seq(void);
int psx_publish_get(uint64_t seq, PublishRecord* out);
int psx_publish_last_for(uint32_t pc, PublishRecord* out);
const char* psx_publish_site_name(uint32_t site);

// "lo,hi; lo,hi" into ranges[2 * i], ranges[2 * i + 1] (physical); the count, 0 for blank text,
// -1 malformed, -2 more than `capacity` ranges.
int psx_debug_parse_trace_ranges(const char* text, uint32_t* ranges, int capacity);
