// The reference GPU service model (see source_gpu_runtime.h): intake of GP0 words into its FIFO,
// one command step per service, the raster clock and its frame-return requests, the service loop
// of GPU and DMA events, GP1, GPUSTAT readiness and the event horizons the clock and the CPU
// slice ask for. The GPU core calls in from its port writes; the clock through the device entry.
#include "gpu/source_gpu_runtime.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "core/dma.h"
#include "core/dma_source_machine.h"
#include "core/fatal_stop.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/state_record.h"
#include "gpu/gpu_internal.h"

// Models when the GPU accepts and finishes work. A GP0 word enters through source_gpu_runtime_gp0,
// command_step takes commands from the FIFO while the budget allows, and the dispatch sink's
// answer is charged on top. source_gpu_service_to moves time from event to event and raises
// frame-return requests, which the CPU boundary hook collects. Guest state lives in g_source_gpu;
// installed callbacks sit apart, so a reset keeps them. Initialisation must happen at cycle zero,
// and time may not run backwards afterwards.
SourceGpuRuntime g_source_gpu;
static SourceGpuWiring g_source_gpu_wiring;

namespace {

constexpr uint64_t kTicksPerCycleQ16 = 103896;  // 103,896 / 65,536 ticks per CPU cycle
// A scanline is a long part followed by a short one: 3213 + 200 = 3413 ticks, or 3412 on lines of
// odd parity, whose long part is one tick shorter.
constexpr uint32_t kLongPart = 3213, kShortPart = 200;
constexpr uint64_t kEventStride = 128;

SourceGpuClock& clk() { return g_source_gpu.clock_state; }
SourceGpuCommand& cmd() { return g_source_gpu.command_state; }

// Settles first so that the count read next includes cycles still held back.
uint64_t now_cycle() {
    psx_cycles_settle();
    return psx_get_cycle_count();
}

// Cycles until the raster's current segment ends.
uint64_t segment_cycles(const SourceGpuRaster& r) { return source_gpu_cycles_for_ticks(r.remaining, r.fraction); }

// Must follow a change that can move the next event, or the clock would keep to a horizon worked
// out from the old state.
void reconsider_devices() {
    psx_cycles_force_service();
    psx_clock_note_device_changed(source_gpu_clock_cycles_to_event);
}

SourceGpuRaster initial_raster() {
    SourceGpuRaster r{};
    r.remaining = kLongPart - 1;
    r.lines = 263;
    r.start = 16;
    r.end = 256;
    r.blank = 1;
    return r;
}

void clear_commands(SourceGpuCommand& c) {
    // Debt is forgiven but credit is kept: -500 becomes 0, while 100 stays 100.
    c.budget = std::max(c.budget, 0);
    c.queued = c.phase = c.last_opcode = c.polyline_active = c.data_words_left = 0;
    c.out.kind = 0;
    memset(c.fifo, 0, sizeof c.fifo);
}

// ---- raster ----

bool interlaced_480(uint32_t mode) { return (mode & 0x24) == 0x24; }

// Picks the line being read out and then steps y_offset, so the call counts once per displayed
// line. With y_start 0 and readout_field 1, interlaced calls give 1, 3, 5; otherwise 0, 1, 2. The
// mask wraps at 512 lines.
void displayed_line(SourceGpuRaster& r) {
    r.readout_y = interlaced_480(r.mode) ? (r.y_start + r.readout_field + 2 * r.y_offset) & 0x1FF
                                         : (r.y_start + r.y_offset) & 0x1FF;
    r.y_offset = (r.y_offset + 1) & 0x1FF;
    r.blank = 0;
}

// Advances `r` to cycle t; returns 1 when a vertical blank began on the way.
int raster_advance(SourceGpuRaster& r, uint64_t t) {
    const uint64_t cycle_before = r.raster_cycle;
    const uint32_t frac_before = r.fraction;
    // The distance is cut to 32 bits, so t must not be before raster_cycle nor 2^32 cycles or more
    // after it.
    const uint32_t d = (uint32_t)(t - r.raster_cycle);
    // The fraction carries the part of a tick left over, so many small advances add up to one
    // large one. From fraction 0, 128 cycles give 13,298,688 / 65,536: 202 ticks and a fraction of
    // 60,416.
    const uint64_t u = (uint64_t)d * kTicksPerCycleQ16 + r.fraction;
    uint64_t ticks = u >> 16;
    r.fraction = (uint32_t)(u & 0xFFFF);
    r.raster_cycle += d;
    if (ticks < r.remaining) {
        r.remaining -= (uint32_t)ticks;
        return 0;
    }
    ticks -= r.remaining;
    // Counts ticks from the start of the advance to the current segment boundary, which later
    // dates the vertical blank.
    uint64_t consumed = r.remaining;
    int vblank_began = 0;
    bool new_line = r.line_phase == 1;
    // The segment of `part` ticks holds the rest of the advance, or is used up.
    auto ends_in = [&](uint32_t part, uint32_t phase) {
        // Landing exactly on the boundary uses the segment up, so remaining is at least 1 whenever
        // the advance stops.
        if (ticks >= part) {
            ticks -= part;
            consumed += part;
            return false;
        }
        r.line_phase = phase;
        r.remaining = part - (uint32_t)ticks;
        return true;
    };
    for (;;) {
        if (new_line) {
            r.line_parity ^= 1;
            r.scanline += 1;
            const uint32_t long_part = kLongPart - r.line_parity;
            // The field flips on the last line, before the wrap below uses it to size the next
            // frame: 263 lines for field 0, 262 for field 1.
            if (r.scanline == r.lines - 1) r.field = (r.mode & 0x20) ? r.field ^ 1 : 0;
            if (r.scanline >= r.lines) {
                r.scanline = 0;
                r.lines = 263 - r.field;
            }
            // Blanking begins only when coming from displayed lines, so a range moved during the
            // blank cannot count it twice. If start equals end, no blank begins and display goes
            // on from the top.
            if (r.scanline == r.end && !r.blank) {
                r.readout_field = interlaced_480(r.mode) ? r.field ^ 1 : 0;
                r.y_offset = 0;
                if (r.start == r.end) {
                    displayed_line(r);
                } else {
                    r.vblank_count += 1;
                    // Gives the cycle at which the line began, not the end of the advance; it
                    // needs the old fraction because r.fraction has already moved on.
                    r.vblank_cycle = cycle_before + source_gpu_cycles_for_ticks(consumed, frac_before);
                    r.blank = 1;
                    r.readout_y = r.y_start;
                    vblank_began = 1;
                }
            } else if (r.scanline == r.end) {
                if (r.start == r.end) displayed_line(r);
                else r.readout_y = r.y_start;
            } else if (r.scanline == r.start) {
                displayed_line(r);
            } else if (r.blank) {
                r.readout_y = r.y_start;
            } else {
                displayed_line(r);
            }
            if (ends_in(long_part, 0)) return vblank_began;
        }
        if (ends_in(kShortPart, 1)) return vblank_began;
        new_line = true;
    }
}

// The service raster's advance with the frame-return hook.
void service_raster_advance(uint64_t t) {
    SourceGpuClock& c = clk();
    const uint32_t line_before = c.raster.scanline;
    const int vblank_began = raster_advance(c.raster, t);
    const uint32_t s = c.raster.scanline;
    // The service loop steps by at most 128 cycles, about 203 ticks, far less than a line, so
    // comparing line numbers misses no line.
    if (s == line_before) return;
    if (s == 0) c.zero_line_seen = 1;
    if (c.zero_line_seen && !c.return_pending &&
        (s == 256 || s + 1 == c.raster.lines || (vblank_began && s >= 232))) {
        c.return_pending = 1;
        c.frame_request = c.raster.raster_cycle;
    }
}

// ---- commands ----

inline int sx11(uint32_t w) { return ((int32_t)(w << 21)) >> 21; }
// Only the top nibble of each halfword counts, so 0x50005000 and 0x55555555 both end a polyline.
inline bool terminator(uint32_t w) { return (w & 0xF000F000u) == 0x50005000u; }
inline bool immediate_op(uint32_t op) { return op == 0 || (op >= 3 && op <= 0x1E); }
inline bool env_applied_op(uint32_t op) { return op == 0xE3 || op == 0xE4 || op == 0xE5; }

// Takes the drawing state as the model has reached it in its own queue, so costs match the command
// being run even if later settings are still waiting.
GpuCostContext model_context() {
    const SourceGpuCommand& c = cmd();
    GpuCostContext x;
    x.clip_x1 = (int)c.clip[0];
    x.clip_y1 = (int)c.clip[1];
    x.clip_x2 = (int)c.clip[2];
    x.clip_y2 = (int)c.clip[3];
    x.offset_x = c.offset[0];
    x.offset_y = c.offset[1];
    x.texpage = c.texpage;
    x.mask = c.mask;
    x.display_mode = c.display_mode;
    x.field = (int)c.field_parity;
    return x;
}

// Words with another opcode are ignored, which lets generic_step pass in transfer headers as well.
// The offset packs y above x: 0xE5000801 sets x = 1 and y = 1.
void apply_env(uint32_t w) {
    SourceGpuCommand& c = cmd();
    switch (w >> 24) {
    case 0xE1: c.texpage = w & 0x3FFF; break;
    case 0xE2: c.texture_window = w & 0xFFFFF; break;
    case 0xE3: c.clip[0] = w & 0x3FF, c.clip[1] = (w >> 10) & 0x3FF; break;
    case 0xE4: c.clip[2] = w & 0x3FF, c.clip[3] = (w >> 10) & 0x3FF; break;
    case 0xE5: c.offset[0] = sx11(w), c.offset[1] = ((int32_t)(((w >> 11) & 0x7FF) << 21)) >> 21; break;
    case 0xE6: c.mask = w & 3; break;
    default: break;
    }
}

void record_out(uint32_t kind, const uint32_t* words, uint32_t n) {
    SourceGpuCommand& c = cmd();
    c.out.kind = kind;
    c.out.count = n;
    // Clears the tail left by a longer earlier record. The source must not lie inside c.out.words,
    // or it would be wiped before the copy.
    memset(c.out.words, 0, sizeof c.out.words);
    memcpy(c.out.words, words, n * sizeof(uint32_t));
}

void fifo_pop(uint32_t n) {
    SourceGpuCommand& c = cmd();
    // n must not exceed queued. The freed slots are zeroed, so the saved FIFO does not depend on
    // words already gone.
    memmove(c.fifo, c.fifo + n, (c.queued - n) * sizeof(uint32_t));
    memset(c.fifo + c.queued - n, 0, n * sizeof(uint32_t));
    c.queued -= n;
}

// Words of the command starting at `w` (avail queued), or 0 while incomplete.
uint32_t command_length(const uint32_t* w, uint32_t avail) {
    const uint32_t op = w[0] >> 24;
    uint32_t n = 1;
    if (op >= 0x20 && op <= 0x3F) {
        // s is the number of words per vertex. Opcode 0x20 gives 3 + 1 = 4 words; 0x3C has s = 3
        // and gives 9 + 0 + 3 = 12. Flat shapes add one for the command word, which in shaded ones
        // doubles as the first colour.
        const uint32_t g = (op >> 4) & 1, t = (op >> 2) & 1, s = 1 + g + t;
        n = 3 * s + (g ? 0 : 1) + ((op & 8) ? s : 0);
    } else if (op >= 0x40 && op <= 0x5F) {
        const bool shaded = op & 0x10;
        if (op & 0x08) {
            // The search begins after the second vertex, as a line needs two. Shaded lines look
            // only at colour positions, so a vertex that resembles the terminator is passed over.
            const uint32_t first = shaded ? 4 : 3, step = shaded ? 2 : 1;
            for (uint32_t i = first; i < avail; i += step)
                if (terminator(w[i])) return i + 1;
            return 0;
        }
        n = shaded ? 4 : 3;
    } else if (op >= 0x60 && op <= 0x7F) {
        n = 2 + ((op >> 2) & 1) + (((op >> 3) & 3) == 0 ? 1 : 0);
    } else if (op == 0x80) {
        n = 4;
    } else if (op == 0x02) {
        n = 3;
    } else if (op == 0xA0 || op == 0xC0) {
        n = 3;
        if (op == 0xA0 && avail >= 3) {
            // Subtracting one before masking makes a size of 0 the maximum, 1024 by 512. Pixels
            // are packed two to a word and rounded up: 3 by 3 is 9 pixels, 5 words, 8 with the
            // header.
            const uint32_t size = w[2], ww = ((size - 1) & 0x3FF) + 1, hh = (((size >> 16) - 1) & 0x1FF) + 1;
            n += (ww * hh + 1) >> 1;
        }
    }
    return avail >= n ? n : 0;
}

// All queued commands complete?
bool queue_complete() {
    const SourceGpuCommand& c = cmd();
    uint32_t i = 0;
    // Each complete command moves i by at least one word, so the walk ends; an unfinished command
    // at the tail makes the answer false.
    while (i < c.queued) {
        const uint32_t n = command_length(c.fifo + i, c.queued - i);
        if (!n) return false;
        i += n;
    }
    return true;
}

// The words already taken by the GPU from the head while the budget is negative.
uint32_t head_taken() {
    const SourceGpuCommand& c = cmd();
    const uint32_t op = c.fifo[0] >> 24;
    // The queue must not be empty. Passing 32 asks for the command's full length whether or not
    // its words have arrived. Long rectangles and fills have given up two words, polygons and
    // lines none, other commands one.
    if ((op >= 0x60 && op <= 0x7F && command_length(c.fifo, 32) >= 3) || op == 0x02) return std::min(c.queued, 2u);
    if (op >= 0x20 && op <= 0x5F) return 0;
    return 1;
}

// Does not return, since source_gpu_runtime_fail exits; the intake code relies on that and has no
// recovery path after it.
void reject(uint32_t word, uint32_t error) {
    fprintf(stderr, "[source-gpu-service] rejected incoming GP0=%08X error=%u\n", (unsigned)word, (unsigned)error);
    cmd().error_code = error;
    source_gpu_runtime_fail("unsupported GP0 word");
}

int32_t sink(const SourceGpuDispatch* rec) {
    return g_source_gpu_wiring.dispatch_sink ? g_source_gpu_wiring.dispatch_sink(rec) : 0;
}

// The budget may drop below zero. That debt holds back further paid commands until grow_budget has
// repaid it.
void charge(int32_t cost) { cmd().budget -= cost; }

// Runs the command at the FIFO head once its words are there; with too few it returns with nothing
// changed and is tried again later. A quad is started with its first three vertices only, and the
// fourth is left for phase 2.
void generic_step() {
    SourceGpuCommand& c = cmd();
    const uint32_t* w = c.fifo;
    const uint32_t op = w[0] >> 24;
    uint32_t n;
    uint32_t kind = 1;
    if (op >= 0x20 && op <= 0x3F) {
        const uint32_t g = (op >> 4) & 1, t = (op >> 2) & 1, s = 1 + g + t;
        n = 3 * s + (g ? 0 : 1);
        if (c.queued < n) return;
        if (c.clip[1] >= 512 || c.clip[3] >= 512 ||
            (interlaced_480(c.display_mode) && !(c.texpage & 0x400) && !c.interlace_polygons)) {
            c.error_code = 1;
            return;
        }
        if (t) {
            // The second texture word carries the page: index 4 for flat shapes, 5 for shaded
            // ones. Bits outside 0x9FF keep their value from the last E1 command.
            const uint32_t attr = w[3 + g + t] >> 16;
            c.texpage = (c.texpage & ~0x9FFu) | (attr & 0x9FFu);
        }
        memset(c.command_words, 0, sizeof c.command_words);
        // Saved beyond this step, because the second half of a quad adds its last vertex to these
        // words.
        memcpy(c.command_words, w, n * sizeof(uint32_t));
        const GpuCostContext x = model_context();
        const int32_t cost = source_gpu_command_polygon_cost(&x, c.command_words, 0);
        if (cost < 0) {
            c.error_code = 1;
            return;
        }
        c.polygon_count++;
        charge(cost);
        if (op & 0x08) {
            c.phase = 2;
            kind = 2;
        }
    } else if (op >= 0x40 && op <= 0x5F) {
        const bool shaded = op & 0x10;
        n = shaded ? 4 : 3;
        if (c.queued < n) return;
        charge(gpu_cost_line(w[1], w[n - 1], 18));
        if (op & 0x08) {
            // Remembers the end point and its colour, as the next segment sends only the new
            // vertex. The flag also turns later GP0 words into vertices until a terminator comes.
            c.polyline_active = 1;
            c.polyline_vertex = w[n - 1];
            c.polyline_colour = (shaded ? w[2] : w[0]) & 0xFFFFFF;
            c.polyline_opcode = op;
        }
    } else if (op >= 0x60 && op <= 0x7F) {
        n = 2 + ((op >> 2) & 1) + (((op >> 3) & 3) == 0 ? 1 : 0);
        if (c.queued < n) return;
        memcpy(c.command_words, w, n * sizeof(uint32_t));
        const GpuCostContext x = model_context();
        charge(gpu_cost_rectangle(&x, c.command_words));
    } else if (op == 0x80 || op == 0x02) {
        n = op == 0x80 ? 4 : 3;
        if (c.queued < n) return;
        memcpy(c.command_words, w, n * sizeof(uint32_t));
        const GpuCostContext x = model_context();
        charge(op == 0x80 ? gpu_cost_vram_copy(c.command_words) : gpu_cost_fill(&x, c.command_words));
    } else {
        n = (op == 0xA0 || op == 0xC0) ? 3 : 1;
        if (c.queued < n) return;
        charge(2);
        apply_env(w[0]);
        if (op == 0xA0 || op == 0xC0) {
            const uint32_t size = w[2], ww = ((size - 1) & 0x3FF) + 1, hh = (((size >> 16) - 1) & 0x1FF) + 1;
            // The data follows the header through phase 4 for uploads to the GPU or phase 8 for
            // reads from it, and the phase ends when this count reaches zero.
            c.data_words_left = (ww * hh + 1) >> 1;
            c.phase = op == 0xA0 ? 4 : 8;
        }
    }
    if (op < 0x20 || op > 0x3F) {
        memset(c.command_words, 0, sizeof c.command_words);
        memcpy(c.command_words, w, n * sizeof(uint32_t));
    }
    c.last_opcode = op;
    // Recording comes before popping because w points into the FIFO, whose words shift down on the
    // pop.
    record_out(kind, w, n);
    fifo_pop(n);
}

// One command or one data word from the FIFO.
void command_step() {
    SourceGpuCommand& c = cmd();
    if (!c.queued) return;
    if (c.phase == 0 && !c.polyline_active) {
        const uint32_t head = c.fifo[0], op = head >> 24;
        // These commands cost no budget, so they run even in debt once they reach the head. They
        // still wait behind an earlier command, which keeps settings in order with drawing.
        if (immediate_op(op) || env_applied_op(op)) {
            if (env_applied_op(op)) apply_env(head);
            record_out(1, &head, 1);
            fifo_pop(1);
            return;
        }
        if (c.budget < 0) return;
        generic_step();
        return;
    }
    if (c.budget < 0) return;
    if (c.phase == 4) {
        record_out(4, c.fifo, 1);
        fifo_pop(1);
        if (c.data_words_left) c.data_words_left--;
        if (!c.data_words_left) c.phase = 0;
        return;
    }
    if (c.phase == 2) {
        const uint32_t op = c.command_words[0] >> 24;
        const uint32_t g = (op >> 4) & 1, t = (op >> 2) & 1, s = 1 + g + t, first = 3 * s + (g ? 0 : 1);
        if (c.queued < s) return;
        // Puts the last vertex behind the saved ones, so the record holds the whole quad: 4 + 1 =
        // 5 words when flat and untextured, 9 + 3 = 12 when shaded and textured.
        memcpy(c.command_words + first, c.fifo, s * sizeof(uint32_t));
        const GpuCostContext x = model_context();
        const int32_t cost = source_gpu_command_polygon_cost(&x, c.command_words, 1);
        if (cost < 0) {
            c.error_code = 1;
            return;
        }
        charge(cost);
        c.second_half_count++;
        c.phase = 0;
        record_out(3, c.command_words, first + s);
        fifo_pop(s);
        return;
    }
    if (c.polyline_active) {
        if (terminator(c.fifo[0])) {
            memset(c.fifo, 0, sizeof c.fifo);
            c.queued = 0;
            c.polyline_active = 0;
            return;
        }
        const bool shaded = c.polyline_opcode & 0x10;
        const uint32_t need = shaded ? 2 : 1;
        if (c.queued < need) return;
        uint32_t words[4];
        uint32_t n = 0;
        // Rebuilds a segment as if it were a line command of its own: three words when flat, four
        // when shaded, starting from the stored vertex and colour. The new end point then becomes
        // the next start.
        words[n++] = c.polyline_opcode << 24 | c.polyline_colour;
        words[n++] = c.polyline_vertex;
        if (shaded) words[n++] = c.fifo[0];
        const uint32_t vertex = c.fifo[need - 1];
        words[n++] = vertex;
        charge(gpu_cost_line(c.polyline_vertex, vertex, 16));
        if (shaded) c.polyline_colour = c.fifo[0] & 0xFFFFFF;
        c.polyline_vertex = vertex;
        record_out(1, words, n);
        fifo_pop(need);
        return;
    }
    generic_step();  // phase 8: no idle shortcuts
}

void grow_budget(uint64_t t) {
    SourceGpuCommand& c = cmd();
    // Earns two units per cycle up to 256, in 64 bits so that a long gap cannot overflow. From
    // -100, 128 cycles lead to 156; from 200 they would give 456 and stop at 256. A budget already
    // above 256 is not cut.
    const int64_t grown = (int64_t)c.budget + 2 * (int64_t)(t - c.last_service_cycle);
    if (grown <= 256) c.budget = (int32_t)grown;
    else if (c.budget < 256) c.budget = 256;
}

// One service event at t; the DMA controller's answer for kinds 2 and 3, else kind - 2.
int service(uint64_t t, int kind) {
    SourceGpuCommand& c = cmd();
    if (!c.error_code && t < c.last_service_cycle) c.error_code = 3;
    if (c.error_code) source_gpu_runtime_fail("unsupported command service");
    c.out.kind = 0;
    // A second service at the same cycle earns nothing and runs no command, so a DMA event that
    // falls together with a GPU event gets no extra step.
    if (t != c.last_service_cycle) {
        grow_budget(t);
        c.last_service_cycle = t;
        command_step();
        if (c.error_code) source_gpu_runtime_fail("unsupported command service");
        if (c.out.kind) charge(sink(&c.out));
        c.out.kind = 0;
    }
    SourceGpuRaster& d = g_source_gpu.draw_raster;
    // raster_advance measures in 32 bits, so a longer gap or a reversed one has to be stopped
    // here.
    if (t < d.raster_cycle || t - d.raster_cycle > 0xFFFFFFFFull) source_gpu_runtime_fail("invalid draw raster time");
    raster_advance(d, t);
    c.field_parity = (d.readout_field + d.y_start) & 1;
    if (kind == 2 || kind == 3)
        return g_source_gpu_wiring.dma_service_at ? g_source_gpu_wiring.dma_service_at(t) : 0;
    return kind - 2;
}

void next_gpu_due(uint64_t ev) {
    // Stops at the end of the raster segment if that is nearer than a stride, so a line change
    // gets an event at its own cycle. The raster must already stand at ev, because the segment is
    // measured from its position.
    clk().gpu_due = ev + std::min<uint64_t>(kEventStride, segment_cycles(clk().raster));
}

void service_now_or_fail(const char* message) {
    const uint64_t now = now_cycle();
    if (now < clk().service_cycle) source_gpu_runtime_fail(message);
    source_gpu_service_to(now);
}

void default_boundary(CPUState*, uint32_t, uint64_t cycle) {
    while (source_gpu_runtime_active() && clk().return_pending) source_gpu_runtime_take_frame_return(cycle);
}

}  // namespace

// ---- conversions ----

uint64_t source_gpu_ticks_after(uint32_t cycles, uint32_t* fraction) {
    // The caller keeps the fraction between calls, so the part of a tick left by one call counts
    // in the next.
    const uint64_t u = (uint64_t)cycles * kTicksPerCycleQ16 + *fraction;
    *fraction = (uint32_t)(u & 0xFFFF);
    return u >> 16;
}

uint64_t source_gpu_cycles_for_ticks(uint64_t ticks, uint32_t fraction) {
    // Rounds up to the first cycle at which the ticks are complete: 200 ticks from fraction 0 need
    // 127 cycles, as 126 fall short. 103,896 is 8 times 12,987, so the shift and the division
    // together divide by it. Zero ticks are valid only with a zero fraction, or the subtraction
    // wraps.
    const uint64_t x = ticks * 65536 - fraction;
    return ((x + 103895) >> 3) / 12987;
}

// ---- start-up ----

int source_gpu_runtime_selected(void) {
    const char* gpu = getenv("PSX_GPU_DMA_MODEL");
    // Another model name, or none, just leaves this model unselected. Once it is selected, a
    // missing or different raster selector stops the program instead of running a mixed setup.
    if (!gpu || strcmp(gpu, "quartzline-2.2.2-bounded-quad") != 0) return 0;
    const char* field = getenv("PSX_INPUT_ROUTE_FIELD_MODEL");
    if (!field || strcmp(field, "quartzline-2.2.2-ntsc-raster") != 0)
        psx_fatal_halt("source GPU model requires the source NTSC raster selector");
    return 1;
}

void source_gpu_runtime_set_dispatch_sink(SourceGpuDispatchSink s) { g_source_gpu_wiring.dispatch_sink = s; }
// Read once at initialisation, so it must be installed before that; the sink and the DMA service
// are looked up on each call.
void source_gpu_runtime_set_boundary_hook(SourceGpuBoundaryFn fn) { g_source_gpu_wiring.boundary = fn; }
void source_gpu_runtime_set_dma_service(SourceGpuDmaServiceFn fn) { g_source_gpu_wiring.dma_service_at = fn; }

void source_gpu_runtime_reset(void) {
    // While enabled the model owns the CPU's step boundary (initialisation refuses any other).
    if (source_gpu_runtime_active()) psx_cpu_set_step_boundary_hook(nullptr);
    // Clears guest state only; the callbacks in g_source_gpu_wiring stay installed for the next
    // start.
    psx_record_reset(g_source_gpu);
    reference_gpu_set_active(0);
}

void source_gpu_runtime_init(void) {
    // The model counts from cycle zero and needs the step boundary for frame returns, so a late
    // start or another owner of the hook is fatal.
    if (source_gpu_runtime_active() || psx_get_cycle_count() != 0 ||
        psx_cpu_step_boundary_hook())
        source_gpu_runtime_fail("cold initialization/CPU owner required");
    psx_record_reset(g_source_gpu);
    SourceGpuClock& c = clk();
    c.raster = initial_raster();
    c.gpu_due = c.dma_due = kEventStride;
    g_source_gpu.draw_raster = initial_raster();
    cmd().interlace_polygons = 1;
    // Gives readers of the last frame return a valid state before the first return has happened.
    g_source_gpu.return_clock = c;
    g_source_gpu.return_command = cmd();
    reference_gpu_set_active(1);
    psx_cpu_set_step_boundary_hook(g_source_gpu_wiring.boundary ? g_source_gpu_wiring.boundary : default_boundary);
    reconsider_devices();
}

// Ends the process with status 2. Callers carry on as though it cannot return, so it must not be
// made to.
void source_gpu_runtime_fail(const char* message) {
    fprintf(stderr, "[source-gpu-service] %s at %llu\n", message, (unsigned long long)psx_get_cycle_count());
    fflush(stderr);
    fflush(stdout);
    exit(2);
}

// ---- intake ----

void source_gpu_runtime_gp0(uint32_t w) {
    if (!source_gpu_runtime_active()) return;
    SourceGpuCommand& c = cmd();
    if (c.error_code) reject(w, c.error_code);
    c.out.kind = 0;
    const uint32_t d = w >> 24;
    bool append = false, dispatch_now = false;
    if (c.polyline_active || c.phase != 0) {
        // In the middle of a command the word is data or a vertex whatever its top byte says, so
        // it is queued without being decoded and one step is tried at once.
        if (!source_gpu_runtime_has_room()) reject(w, 2);
        c.fifo[c.queued++] = w;
        command_step();
        if (c.error_code) reject(w, c.error_code);
        if (c.out.kind) charge(sink(&c.out));
        c.out.kind = 0;
        goto report;
    }
    // While the last queued command lacks words, a new word belongs to it, even if it looks like a
    // command.
    if (c.queued && !queue_complete()) {
        append = true;
    } else if (c.queued ? (immediate_op(d) || env_applied_op(d)) : false) {
        append = true;
    } else if (immediate_op(d)) {
        dispatch_now = true;
    } else if (d == 0x02 || (d >= 0x20 && d <= 0x80) || d == 0x01 || d == 0xA0 || d == 0xC0 || d == 0xE1 ||
               d == 0xE2 || d == 0xE6) {
        append = true;
    } else if (env_applied_op(d)) {
        // Reached only with an empty queue, so the setting can take effect at once without
        // overtaking anything.
        apply_env(w);
        dispatch_now = true;
    } else {
        reject(w, 1);
    }
    if (dispatch_now) {
        record_out(1, &w, 1);
    } else if (append) {
        if (!source_gpu_runtime_has_room()) reject(w, 2);
        c.fifo[c.queued++] = w;
        // One word triggers at most one step; the rest of the queue waits for later words or for
        // service events.
        command_step();
        if (c.error_code) reject(w, c.error_code);
    }
    if (c.out.kind && g_source_gpu_wiring.dispatch_sink) charge(sink(&c.out));
    c.out.kind = 0;
report:
    if (c.polygon_count && !g_source_gpu.first_quad_reported) {
        g_source_gpu.first_quad_reported = 1;
        fprintf(stderr,
                "[source-gpu-service] first quad at %llu; budget=%d phase=%u queued=%u clip=%d,%d..%d,%d "
                "offset=%d,%d mode=%02X mask=%u\n",
                (unsigned long long)psx_get_cycle_count(), (int)c.budget, (unsigned)c.phase, (unsigned)c.queued,
                (int)c.clip[0], (int)c.clip[1], (int)c.clip[2], (int)c.clip[3], (int)c.offset[0], (int)c.offset[1],
                (unsigned)c.display_mode, (unsigned)c.mask);
    }
}

// ---- service ----

void source_gpu_service_to(uint64_t t) {
    SourceGpuClock& c = clk();
    for (;;) {
        const uint64_t ev = std::min(c.gpu_due, c.dma_due);
        if (t < ev) break;
        service_raster_advance(ev);
        // Set before the service call, so code called from there sees the event's own time.
        c.service_cycle = ev;
        if (c.dma_due < c.gpu_due) {
            service(ev, 2);
            c.dma_due = ev + kEventStride;
            continue;
        }
        service(ev, 1);
        next_gpu_due(ev);
        if (ev >= c.dma_due) {
            service(ev, 2);
            c.dma_due = ev + kEventStride;
        }
    }
    service_raster_advance(t);
    c.service_cycle = t;
}

// Completes a requested frame return at CPU cycle c. Devices catch up first, then the GPU and DMA
// get one more service at exactly c, and the state is copied for later readers. With no request
// pending it does nothing.
void source_gpu_runtime_take_frame_return(uint64_t c) {
    SourceGpuClock& k = clk();
    if (!k.return_pending) return;
    psx_devices_service_to_now();
    if (c < k.service_cycle) source_gpu_runtime_fail("invalid CPU boundary");
    source_gpu_service_to(c);
    if (!k.return_pending) return;
    if (c < k.service_cycle) source_gpu_runtime_fail("invalid CPU boundary");
    source_gpu_service_to(c);
    service(c, 4);
    next_gpu_due(k.service_cycle);
    service(c, 2);
    k.zero_line_seen = 0;
    k.return_pending = 0;
    k.service_frame_returns += 1;
    g_source_gpu.return_clock = k;
    g_source_gpu.return_command = cmd();
}

const uint64_t* source_gpu_runtime_gp1(uint32_t w) {
    static const uint64_t kFastLimit = 0;
    if (!source_gpu_runtime_active()) return &kFastLimit;
    // Time catches up before the write takes effect, so elapsed cycles are still counted under the
    // old settings.
    service_now_or_fail("reversed device time");
    SourceGpuCommand& c = cmd();
    SourceGpuRaster& s = clk().raster;
    SourceGpuRaster& d = g_source_gpu.draw_raster;
    uint32_t y_start = d.y_start;
    // The two top bits are dropped, so 0x45 acts like 0x05.
    switch ((w >> 24) & 0x3F) {
    case 0x00:
        clear_commands(c);
        c.offset[0] = c.offset[1] = 0;
        c.dma_direction = 0;
        memset(c.clip, 0, sizeof c.clip);
        c.texpage = c.texture_window = c.mask = c.display_mode = 0;
        // Both rasters get the same settings, as they run over the same display at different
        // times.
        for (SourceGpuRaster* r : {&s, &d}) r->mode = 0, r->start = 16, r->end = 256, r->y_start = 0;
        y_start = 0;
        break;
    case 0x01: clear_commands(c); break;
    case 0x04: c.dma_direction = w & 3; break;
    case 0x05:
        y_start = (w >> 10) & 0x1FF;
        s.y_start = d.y_start = y_start;
        break;
    case 0x07:
        s.start = d.start = w & 0x3FF;
        s.end = d.end = (w >> 10) & 0x3FF;
        break;
    case 0x08:
        if (w & 0x08) source_gpu_runtime_fail("unsupported GP1 control");
        c.display_mode = s.mode = d.mode = w & 0xFF;
        break;
    default: break;
    }
    // Renewed at once, because otherwise only a service event would bring the new start line into
    // it.
    c.field_parity = (y_start + d.readout_field) & 1;
    reconsider_devices();
    return &kFastLimit;
}

void source_gpu_runtime_read(void) {
    SourceGpuCommand& c = cmd();
    // Counts one word per read and only during a GPU-to-CPU transfer; reads at other times leave
    // the model alone.
    if (!source_gpu_runtime_active() || c.phase != 8 || !c.data_words_left) return;
    if (--c.data_words_left == 0) c.phase = 0;
}

int source_gpu_runtime_dma_write(void) {
    if (!source_gpu_runtime_active()) return 0;
    // Catching up comes first; the service call then hands over to the DMA callback and returns
    // its answer, or 0 when none is installed.
    service_now_or_fail("invalid DMA write time");
    return service(psx_get_cycle_count(), 3);
}

int source_gpu_runtime_advance(void) {
    if (!source_gpu_runtime_active()) return 1;
    service_now_or_fail("reversed device time");
    return 1;
}

// ---- readiness ----

namespace {
// Bit 28 (ready for a DMA block) in phase 0 with a queued head and no polyline.
bool block_ready_behind_head() {
    const SourceGpuCommand& c = cmd();
    const uint32_t op = c.fifo[0] >> 24;
    if (op == 0x80 || op == 0xA0 || op == 0xC0 || op == 0x01 || op == 0xE1 || op == 0xE2 || op == 0xE6)
        return c.queued < 2;
    // Ready while the rectangle still lacks words: 0x64, with a texture and a size word, counts as
    // ready below three words, and 0x78 below two.
    if (op >= 0x60 && op <= 0x7F) return c.queued < 2u + (((op >> 2) & 1) || ((op >> 3) & 3) == 0 ? 1u : 0u);
    if (op == 0x02) return c.queued < 3;
    return false;
}
}  // namespace

uint32_t source_gpu_runtime_status_bits(void) {
    const SourceGpuCommand& c = cmd();
    // Bit 25 follows the upper bit of the DMA direction, so directions 2 and 3 set it. An idle
    // model with direction 2, an empty queue and no debt reports bits 25, 26 and 28. Between the
    // halves of a quad neither 26 nor 28 is set.
    uint32_t bits = ((c.dma_direction >> 1) & 1u) << 25;
    if (c.phase == 4 || c.phase == 8) {
        if (c.phase == 8) bits |= 1u << 27;
        if (!c.queued) bits |= 1u << 28;
    } else if (c.phase == 2) {
    } else if (!c.queued) {
        if (c.budget >= 0) bits |= 1u << 26;
        if (!c.polyline_active) bits |= 1u << 28;
    } else if (!c.polyline_active && block_ready_behind_head()) {
        bits |= 1u << 28;
    }
    return bits;
}

int source_gpu_runtime_ready(void) {
    // -2 tells an inactive model apart from one that is not ready, which gives 0.
    if (!source_gpu_runtime_active()) return -2;
    const SourceGpuCommand& c = cmd();
    if (c.phase == 4 || c.phase == 8) return c.queued == 0;
    if (c.phase == 2 || c.polyline_active) return 0;
    if (!c.queued) return 1;
    return block_ready_behind_head() ? 1 : 0;
}

int source_gpu_service_queue_empty(void) { return cmd().queued == 0; }

uint32_t source_gpu_runtime_latch_bltz(uint32_t pc, uint32_t taken) {
    g_source_gpu.bltz_valid = 1;
    g_source_gpu.bltz_taken = taken ? 1u : 0u;
    g_source_gpu.bltz_pc = pc;
    return g_source_gpu.bltz_taken;
}

int source_gpu_runtime_has_room(void) {
    const SourceGpuCommand& c = cmd();
    if (c.polyline_active || c.phase != 0) return c.queued < 16;
    // In debt, the words the GPU has already taken from the head free their places: with a fill at
    // the head, 17 queued words count as 15 and one more is accepted.
    const uint32_t occupancy = c.budget < 0 && c.queued ? c.queued - head_taken() : c.queued;
    return occupancy <= 15;
}

void source_gpu_runtime_cpu_boundary(void) {}

int64_t source_gpu_runtime_cycles_to_event(void) {
    if (!source_gpu_runtime_active()) return -1;
    const SourceGpuClock& c = clk();
    if (c.return_pending) return 0;
    const uint64_t now = psx_get_cycle_count(), ev = std::min(c.gpu_due, c.dma_due);
    // A due time at or before the present gives 1, which also keeps the unsigned difference from
    // wrapping.
    return ev > now + 1 ? (int64_t)(ev - now) : 1;
}

int64_t source_gpu_runtime_cycles_to_slice_deadline(void) {
    if (!source_gpu_runtime_active()) return -1;
    const SourceGpuClock& c = clk();
    if (c.return_pending) return 0;
    const uint64_t now = psx_get_cycle_count();
    uint64_t e = c.service_cycle + segment_cycles(c.raster);
    const bool quiet = !dma_source_transfer_active() && !dma_channels_busy_mask() && !dma_cpu_source_halted() &&
                       (interrupts_mask() & 0x602u) == 0;
    // With DMA idle and those interrupts masked, only the raster can end the slice, so it may run
    // past the 128-cycle events; otherwise these limit it too.
    if (!quiet) e = std::min({e, c.gpu_due, c.dma_due});
    return e > now + 1 ? (int64_t)(e - now) : 1;
}

// Ignores the step it is given and goes by the absolute cycle count, so a repeated call for the
// same time adds nothing.
void source_gpu_clock_advance(uint32_t) {
    if (!source_gpu_runtime_active()) return;
    const uint64_t now = psx_get_cycle_count();
    if (now < clk().service_cycle) source_gpu_runtime_fail("reversed device time");
    source_gpu_service_to(now);
}

uint32_t source_gpu_clock_cycles_to_event(uint32_t) {
    const int64_t n = source_gpu_runtime_cycles_to_event();
    if (n < 0) return 0xFFFFFFFFu;
    // A pending return waits for the CPU boundary, not the clock: the clock sees the next event.
    if (n == 0) {
        const uint64_t now = psx_get_cycle_count(), ev = std::min(clk().gpu_due, clk().dma_due);
        return ev > now + 1 ? (uint32_t)std::min<uint64_t>(ev - now, 0xFFFFFFFEu) : 1u;
    }
    // Capped one below 0xFFFFFFFF, which stands for no event at all.
    return (uint32_t)std::min<int64_t>(n, 0xFFFFFFFE);
}

const PsxStateRecord* source_gpu_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("source_gpu", g_source_gpu, PSX_STATE_GUEST),
        PSX_STATE_RECORD("source_gpu.wiring", g_source_gpu_wiring, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// The readers and the latch of source_gpu_runtime.h.
const SourceGpuClock* source_gpu_clock(void) { return &g_source_gpu.clock_state; }
const SourceGpuCommand* source_gpu_command(void) { return &g_source_gpu.command_state; }
uint32_t source_gpu_return_frame_returns(void) { return g_source_gpu.return_clock.service_frame_returns; }
int source_gpu_bltz_latched(void) { return g_source_gpu.bltz_valid != 0; }
void source_gpu_bltz_drop(void) { g_source_gpu.bltz_valid = 0; }
int source_gpu_bltz_take(uint32_t branch_pc, int* taken) {
    // A latch for another branch address is left in place; a match uses it up, so one latched
    // result answers one branch.
    if (!g_source_gpu.bltz_valid || g_source_gpu.bltz_pc != branch_pc) return 0;
    *taken = (int)g_source_gpu.bltz_taken;
    g_source_gpu.bltz_valid = 0;
    return 1;
}
