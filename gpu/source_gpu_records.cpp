// Serialised records of the reference GPU service model: the raster wire (both rasters, 160
// bytes), the service wire (service fields and the whole command state, 384 bytes) carried by the
// save-state image, and the 552-byte "SGR1" snapshot inside the GPU section. Every read checks
// everything before it changes anything: one tick of difference would move a frame return.
#include <stdio.h>
#include <string.h>

#include "core/interrupt_state.h"
#include "core/psx_cycles.h"
#include "gpu/gpu_internal.h"
#include "gpu/source_gpu_runtime.h"

namespace {

// Turns the model's clock, command state and rasters into little-endian bytes and back. Writers
// pour fields through Out in a fixed order, and parsers take them through In in that same order,
// so a change to one side needs the same change on the other. Readers parse into locals, check
// them, and only then store to g_source_gpu. After a service record or a snapshot is stored, the
// frame-return copies are made again from the live state.
constexpr size_t kRasterRecord = 80, kRasterWire = 160, kServiceWire = 384, kSnapshot = 552;
constexpr uint32_t kSnapshotVersion = 3;

// Bounded writer: bytes that would fall at or after end are dropped silently, so a record that
// outgrows its size is cut short instead of overrunning the buffer.
struct Out {
    uint8_t* p;
    uint8_t* end;
    void u32(uint32_t v) {
        for (int i = 0; i < 4 && p < end; i++) *p++ = (uint8_t)(v >> (8 * i));
    }
    void u64(uint64_t v) {
        u32((uint32_t)v);
        u32((uint32_t)(v >> 32));
    }
};

// Unbounded reader: it has no end pointer, so the caller must have checked the size before the
// first read.
struct In {
    const uint8_t* p;
    uint32_t u32() {
        // Lowest byte first: 78 56 34 12 reads as 0x12345678. The top byte is cast before the
        // shift because moving a set bit 7 into the sign bit of an int would overflow.
        const uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
        p += 4;
        return v;
    }
    uint64_t u64() {
        // The low half is read in its own statement because the operands of | have no fixed
        // evaluation order, and each u32 call moves p.
        const uint64_t lo = u32();
        return lo | (uint64_t)u32() << 32;
    }
};

// Two 64-bit and sixteen 32-bit fields make 16 + 64 = 80 bytes, the size of kRasterRecord.
void raster_write(Out& o, const SourceGpuRaster& r) {
    o.u64(r.raster_cycle);
    o.u64(r.vblank_cycle);
    for (uint32_t v : {r.fraction, r.remaining, r.line_phase, r.line_parity, r.scanline, r.lines, r.field, r.mode,
                       r.start, r.end, r.blank, r.vblank_count, r.y_start, r.y_offset, r.readout_y, r.readout_field})
        o.u32(v);
}

void raster_parse(const uint8_t* d, SourceGpuRaster* r) {
    In in{d};
    r->raster_cycle = in.u64();
    r->vblank_cycle = in.u64();
    for (uint32_t* f : {&r->fraction, &r->remaining, &r->line_phase, &r->line_parity, &r->scanline, &r->lines, &r->field,
                        &r->mode, &r->start, &r->end, &r->blank, &r->vblank_count, &r->y_start, &r->y_offset,
                        &r->readout_y, &r->readout_field})
        *f = in.u32();
}

// Leaves out the raster inside the clock; callers store that in a raster record of its own. Signed
// fields travel as their unsigned bit pattern and are cast back on parsing.
void service_write(Out& o, const SourceGpuClock& k, const SourceGpuCommand& c) {
    o.u64(k.service_cycle);
    o.u64(k.gpu_due);
    o.u64(k.dma_due);
    o.u64(k.frame_request);
    o.u32(k.zero_line_seen);
    o.u32(k.return_pending);
    o.u32(k.service_frame_returns);
    o.u32((uint32_t)c.budget);
    o.u32(c.queued);
    o.u32(c.phase);
    o.u32(c.last_opcode);
    o.u64(c.last_service_cycle);
    for (uint32_t v : c.clip) o.u32(v);
    for (int32_t v : c.offset) o.u32((uint32_t)v);
    for (uint32_t v : {c.texpage, c.texture_window, c.mask, c.display_mode, c.dma_direction, c.interlace_polygons,
                       c.field_parity, c.polygon_count, c.second_half_count, c.polyline_active, c.polyline_opcode,
                       c.polyline_colour, c.polyline_vertex})
        o.u32(v);
    for (uint32_t v : c.command_words) o.u32(v);
    o.u32(c.data_words_left);
    o.u32(c.out.kind);
    o.u32(c.out.count);
    for (uint32_t v : c.out.words) o.u32(v);
    o.u32(c.error_code);
    for (uint32_t v : c.fifo) o.u32(v);
}

bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

}  // namespace

size_t source_gpu_raster_wire_bytes(void) { return kRasterWire; }
size_t source_gpu_service_wire_bytes(void) { return kServiceWire; }

// The rules are the interrupt controller's for its own raster record, whose wire form is the same.
int input_route_raster_wire_read(const uint8_t* data, SourceGpuRaster* out) {
    // The bytes are judged before anything is parsed, and out may be null when only the verdict is
    // wanted.
    if (!interrupts_raster_wire_valid(data, kRasterRecord)) return 0;
    if (out) raster_parse(data, out);
    return 1;
}

void source_gpu_raster_wire_write(uint8_t* out) {
    if (!out) return;
    Out o{out, out + kRasterWire};
    raster_write(o, g_source_gpu.clock_state.raster);
    raster_write(o, g_source_gpu.draw_raster);
}

// Both halves must pass before either is stored, so a bad draw raster leaves the service raster
// alone too. The frame-return copies are not renewed here; reading this record before the service
// record brings the new raster into return_clock.
int source_gpu_raster_wire_read(const uint8_t* data, size_t size) {
    SourceGpuRaster service, draw;
    if (!data || size != kRasterWire || !input_route_raster_wire_read(data, &service) ||
        !input_route_raster_wire_read(data + kRasterRecord, &draw))
        return 0;
    g_source_gpu.clock_state.raster = service;
    g_source_gpu.draw_raster = draw;
    return 1;
}

void source_gpu_service_wire_write(uint8_t* out) {
    if (!out) return;
    Out o{out, out + kServiceWire};
    service_write(o, g_source_gpu.clock_state, g_source_gpu.command_state);
}

int source_gpu_service_parse(const uint8_t* data, size_t size, SourceGpuClock* clock, SourceGpuCommand* command) {
    if (!data || size != kServiceWire || !clock || !command) return 0;
    // Starts from the caller's clock because the record holds no raster: that part of k passes
    // through unchanged.
    SourceGpuClock k = *clock;
    SourceGpuCommand c{};
    In in{data};
    k.service_cycle = in.u64();
    k.gpu_due = in.u64();
    k.dma_due = in.u64();
    k.frame_request = in.u64();
    k.zero_line_seen = in.u32();
    k.return_pending = in.u32();
    k.service_frame_returns = in.u32();
    c.budget = (int32_t)in.u32();
    c.queued = in.u32();
    c.phase = in.u32();
    c.last_opcode = in.u32();
    c.last_service_cycle = in.u64();
    for (uint32_t& v : c.clip) v = in.u32();
    for (int32_t& v : c.offset) v = (int32_t)in.u32();
    for (uint32_t* f : {&c.texpage, &c.texture_window, &c.mask, &c.display_mode, &c.dma_direction, &c.interlace_polygons,
                        &c.field_parity, &c.polygon_count, &c.second_half_count, &c.polyline_active, &c.polyline_opcode,
                        &c.polyline_colour, &c.polyline_vertex})
        *f = in.u32();
    for (uint32_t& v : c.command_words) v = in.u32();
    c.data_words_left = in.u32();
    c.out.kind = in.u32();
    c.out.count = in.u32();
    for (uint32_t& v : c.out.words) v = in.u32();
    c.error_code = in.u32();
    for (uint32_t& v : c.fifo) v = in.u32();

    const uint64_t s = k.service_cycle;
    bool ok = c.queued <= 32 && k.zero_line_seen <= 1 && k.return_pending <= 1;
    // Both due times must lie after the service cycle by at most one stride of 128. With s = 1000,
    // 1001 to 1128 pass; 1000 would be an event already missed.
    ok = ok && s < k.gpu_due && k.gpu_due <= s + 128 && s < k.dma_due && k.dma_due <= s + 128;
    ok = ok && s >= k.frame_request && s >= c.last_service_cycle;
    ok = ok && (c.phase == 0 || c.phase == 2 || c.phase == 4 || c.phase == 8);
    ok = ok && c.field_parity <= 1 && c.dma_direction <= 3 && c.interlace_polygons <= 1 && c.mask <= 3 &&
         c.display_mode <= 0xFF && c.texpage <= 0x3FFF && c.texture_window <= 0xFFFFF;
    // A state that carries an error is refused, so a restored model can go on running.
    ok = ok && c.out.kind <= 4 && c.out.count <= 12 && c.error_code == 0;
    ok = ok && c.clip[0] <= 1023 && c.clip[2] <= 1023 && c.clip[1] <= 1023 && c.clip[3] <= 1023 &&
         in_range(c.offset[0], -1024, 1023) && in_range(c.offset[1], -1024, 1023);
    ok = ok && c.polyline_active <= 1 && c.last_opcode <= 0xFF && c.polyline_opcode <= 0xFF;
    // Data words are owed exactly while a transfer phase is open. The ceiling 0x40000 is the
    // largest transfer: 1024 by 512 halfwords, two to a word.
    ok = ok && c.data_words_left <= 0x40000 && ((c.data_words_left != 0) == (c.phase == 4 || c.phase == 8));
    if (ok && c.out.kind) {
        // A pending dispatch needs a length that fits its kind: one word for data (4), at least
        // four for the first part of a quad (2), since a flat untextured one has 3 + 1 words, and
        // at least five once its last vertex is added (3).
        ok = c.out.count != 0 && (c.out.kind != 4 || c.out.count == 1) && (c.out.kind != 2 || c.out.count >= 4) &&
             (c.out.kind != 3 || c.out.count >= 5);
    }
    if (!ok) return 0;
    *clock = k;
    *command = c;
    return 1;
}

int source_gpu_service_wire_read(const uint8_t* data, size_t size) {
    SourceGpuClock k = g_source_gpu.clock_state;
    SourceGpuCommand c;
    if (!source_gpu_service_parse(data, size, &k, &c)) return 0;
    g_source_gpu.clock_state = k;
    g_source_gpu.command_state = c;
    source_gpu_runtime_rederive_returns();
    return 1;
}

// An inactive model takes no space, and the reader then accepts only an empty section.
size_t source_gpu_runtime_snapshot_bytes(void) { return source_gpu_runtime_active() ? kSnapshot : 0; }

void source_gpu_runtime_snapshot_write(uint8_t* out) {
    if (!out || !source_gpu_runtime_active()) return;
    memcpy(out, "SGR1", 4);
    // Four bytes of tag, four of version, 384 of service record and twice 80 of raster add up to
    // 552.
    Out o{out + 4, out + kSnapshot};
    o.u32(kSnapshotVersion);
    service_write(o, g_source_gpu.clock_state, g_source_gpu.command_state);
    raster_write(o, g_source_gpu.clock_state.raster);
    raster_write(o, g_source_gpu.draw_raster);
}

// With apply zero this is a dry run: the checks are the same, but the live state stays as it is.
int source_gpu_runtime_snapshot_read(const uint8_t* data, size_t size, int apply) {
    if (!source_gpu_runtime_active()) return size == 0;
    if (!data || size != kSnapshot || memcmp(data, "SGR1", 4) != 0) return 0;
    In version{data + 4};
    if (version.u32() != kSnapshotVersion) return 0;
    SourceGpuClock k = g_source_gpu.clock_state;
    SourceGpuCommand c;
    SourceGpuRaster draw;
    if (!source_gpu_service_parse(data + 8, kServiceWire, &k, &c)) return 0;
    if (!input_route_raster_wire_read(data + 8 + kServiceWire, &k.raster)) return 0;
    if (!input_route_raster_wire_read(data + 8 + kServiceWire + kRasterRecord, &draw)) return 0;
    // The service raster must stand exactly at the service cycle, while the draw raster may lag
    // behind it, because it moves only when service runs.
    if (k.raster.raster_cycle != k.service_cycle || k.service_cycle < draw.raster_cycle) return 0;
    if (!apply) return 1;
    g_source_gpu.clock_state = k;
    g_source_gpu.command_state = c;
    g_source_gpu.draw_raster = draw;
    source_gpu_runtime_rederive_returns();
    // The loaded due times replace those the clock was planning with, so it has to ask for the
    // horizon again.
    psx_cycles_force_service();
    psx_clock_note_device_changed(source_gpu_clock_cycles_to_event);
    return 1;
}

void source_gpu_runtime_copy(SourceGpuClock* clock, SourceGpuCommand* command) {
    if (clock) *clock = g_source_gpu.clock_state;
    if (command) *command = g_source_gpu.command_state;
}

void source_gpu_runtime_copy_return(SourceGpuClock* clock, SourceGpuCommand* command) {
    if (clock) *clock = g_source_gpu.return_clock;
    if (command) *command = g_source_gpu.return_command;
}

// Copies the whole live clock to return_clock, not just the count; return_command stays as it was.
int source_gpu_runtime_set_frame_returns(uint32_t n) {
    if (!source_gpu_runtime_active()) return 0;
    g_source_gpu.clock_state.service_frame_returns = n;
    g_source_gpu.return_clock = g_source_gpu.clock_state;
    return 1;
}

void source_gpu_runtime_rederive_returns(void) {
    g_source_gpu.return_clock = g_source_gpu.clock_state;
    g_source_gpu.return_command = g_source_gpu.command_state;
}

// Shifts one named field of the live state and returns 0 for an unknown name or a step that would
// overflow. The frame-return copies are left alone, so the shift shows up as a difference from
// them.
int source_gpu_service_perturb(const char* name) {
    if (!source_gpu_runtime_active() || !name || !*name) return 0;
    SourceGpuClock& k = g_source_gpu.clock_state;
    int32_t& budget = g_source_gpu.command_state.budget;
    if (!strcmp(name, "service_cycle")) {
        k.service_cycle += 1;
    } else if (!strcmp(name, "service_frame_returns")) {
        k.service_frame_returns += 1;
    } else if (!strcmp(name, "service_budget")) {
        if (budget == INT32_MAX) return 0;
        budget += 1;
    } else if (!strcmp(name, "service_budget_debt")) {
        // The limit is INT32_MIN plus 1,000,000: a budget of exactly -2146483648 may still take
        // the step and ends on INT32_MIN.
        if (budget < -2146483648) return 0;
        budget -= 1000000;
    } else {
        return 0;
    }
    return 1;
}
