// GP1 control port, GPUSTAT, start-up and full reset, the VBlank tick with its deferred present,
// and the display geometry (GpuDisplayInfo). Called by the memory map, the interrupt controller
// and start-up on the emulation thread.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/dma_source_machine.h"
#include "core/fatal_stop.h"
#include "core/interrupts.h"
#include "gpu/source_gpu_runtime.h"
#include "core/trace_hooks.h"
#include "core/psx_cycles.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_vram_dirty_internal.h"
#include "cop/mdec.h"
#include "core/netplay_probe.h"
#include "core/psx_video_timing.h"
#include "gpu/gpu_hooks_internal.h"
#include "gpu/gpu_ws_hooks.h"
#include "platform/lazy_memory.h"

// Decodes the words written to the GPU's control port, builds the status word the CPU polls, and
// runs the once-per-VBlank work. Control writes change fields of g_gpu, which the status word, the
// VBlank tick and the display geometry then read, so the parts talk through that shared state
// rather than by calls. gpu_init chooses the settings first and then goes through gpu_reset_state,
// the same routine the reset command uses with VRAM kept. The settings live in g_gpu_settings,
// apart from g_gpu, because they have to outlast those resets. A VBlank either runs the host
// callback at once or, under netplay, leaves a present pending until gpu_vblank_flush_present runs
// it.
GpuSettings g_gpu_settings;

// The reference GPU model's DMA events serve the reference DMA machine up to their cycle; the
// machine keeps no answer of its own for them.
static int dma_service_for_source_gpu(uint64_t t) {
    dma_source_gpu_service_at(t);
    return 0;
}

// Power-on path. The environment is read before any state is cleared, since the queue setting
// decides how the control port and the status word behave from then on. g_gpu_settings is not
// reset as a whole here; just the model, queue and poll fields are assigned, so the VBlank
// callback and the power-on video mode carry over.
void gpu_init(void) {
    const char* model = getenv("PSX_GPU_DMA_MODEL");
    // An unset or empty variable selects configuration 0 with the queue off. Any other text must
    // match one of the three names exactly.
    if (model && model[0]) {
        int cfg = 0;
        if (!strcmp(model, "quartzline-2.2.2-vram-upload")) cfg = 1;
        else if (!strcmp(model, "quartzline-2.2.2-bounded-linked-list")) cfg = 2;
        else if (!strcmp(model, "quartzline-2.2.2-bounded-quad")) cfg = 3;
        const char* route = getenv("PSX_INPUT_ROUTE_FILE");
        // Stops for an unknown model name, and also for a known one when the route variable is not
        // set. The route is tested for presence alone; its text is not looked at here.
        if (!cfg || !route) psx_fatal_stop("invalid source GPU configuration");
        g_gpu_settings.source_gpu_config = cfg;
        g_gpu_settings.source_gpu_queue_enabled = 1;
    } else {
        g_gpu_settings.source_gpu_config = 0;
        g_gpu_settings.source_gpu_queue_enabled = 0;
    }
    const char* poll = getenv("PSX_POLLHACK_VBLANK");
    // Exactly "1" turns this on; "true" or "01" leave it off.
    g_gpu_settings.poll_fire = (poll && !strcmp(poll, "1")) ? 1 : 0;
    // Each holds a megabyte of VRAM words: a fresh process skips the pages that are zero already.
    psx_record_reset_untouched(g_gpu);
    psx_record_reset_untouched(g_gpu_scratch);
    psx_record_reset(g_gpu_counts);
    psx_record_reset_untouched(g_ws_shared);
    gpu_vram_dirty_reset();
    gp0_reset_power_on();
    gpu_queue_clear();
    gpu_busy_clear();
    source_gpu_runtime_set_dispatch_sink(gpu_source_dispatch);
    source_gpu_runtime_set_dma_service(dma_service_for_source_gpu);
    gpu_diag_reset_histories();
    gpu_pass_checkpoint_reset();
    gr_source_texture_control(0, 0);
    // Clears VRAM as well, unlike the reset command on the control port.
    gpu_reset_state(1);
    // gpu_reset_state has just forced the mode to 0 (NTSC), so the chosen power-on mode must be
    // put back after it. With the two steps swapped, a PAL machine would start with NTSC timing.
    g_gpu.video_mode = g_gpu_settings.s_power_on_video_mode;
    psx_video_timing_set_pal(g_gpu.video_mode);
}

void gpu_machine_reset(void) {
    // The backend, scale and wide settings go back to their defaults before gpu_init, because that
    // call reaches gr_init through gpu_reset_state and should find them already in place.
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    sw_renderer_set_scale(1);
    sw_wide_configure(0, 0);
    psx_record_reset(g_sw_wide);
    psx_record_reset(g_sw_counts);
    gpu_screen_lut_reset();
    gpu_init();
}

// Lists each block of GPU state with the kind that tells how it is to be treated. The table is
// static, so the returned pointer stays valid and the caller must not free it. Entries that come
// from a function call describe data private to another source file, such as the capture
// histories.
const PsxStateRecord* gpu_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("gpu", g_gpu, PSX_STATE_GUEST),
        PSX_STATE_RECORD("gpu.scratch", g_gpu_scratch, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("gpu.counts", g_gpu_counts, PSX_STATE_DIAGNOSTIC),
        gpu_busy_state_record(),
        PSX_STATE_RECORD("gpu.settings", g_gpu_settings, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gpu.sw", g_sw, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("gpu.sw.texel_copy", g_sw_texel_copy, PSX_STATE_CACHE),
        PSX_STATE_RECORD("gpu.sw.settings", g_sw_settings, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gpu.sw.counts", g_sw_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("gpu.sw_wide", g_sw_wide, PSX_STATE_SCRATCH),
        sw_source_texture_state_record(),
        gr_state_record(),
        PSX_STATE_RECORD("gpu.vram_dirty", g_gpu_vram_dirty, PSX_STATE_SCRATCH),
        gpu_pass_checkpoint_record(),
        gpu_diag_state_record(),
        gpu_screen_lut_record(),
        PSX_STATE_RECORD("gpu.ws", g_ws_params, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gpu.ws.shared", g_ws_shared, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("gpu.ws.hooks", gpu_ws_hooks, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gpu.ws.step_hooks", gpu_ws_step_hooks, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gpu.ws.renderer_hooks", gpu_ws_renderer_hooks, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gpu.hooks", gpu_hooks, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gpu.content_hooks", gpu_content_hooks, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gpu.renderer_hooks", gpu_renderer_hooks, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gpu.gp0_observers", gpu_gp0_observers, PSX_STATE_SETTINGS),
    };
    // The count may be left out by passing null.
    if (count) *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// Writes both the lasting setting and the live mode. The live one is lost at the next
// gpu_reset_state, while gpu_init reads the setting back. Any non-zero argument becomes 1, so the
// value can be shifted straight into the status word.
void gpu_set_power_on_video_mode(int pal) {
    g_gpu_settings.s_power_on_video_mode = g_gpu.video_mode = pal != 0;
    psx_video_timing_set_pal(g_gpu.video_mode);
}

// Shared by power-on (clear_vram 1) and GP1(00) (clear_vram 0), where the picture memory must
// survive. Everything else is reset the same way in both cases.
void gpu_reset_state(int clear_vram) {
    ws_scene_reset();
    gp0_reset_stream();
    if (clear_vram) {
        psx_zero_touched(g_gpu.vram, sizeof g_gpu.vram);
        // The whole of VRAM has just changed without going through a drawing or upload command, so
        // the dirty tracking has to be told by hand.
        gpu_vram_dirty_mark_all();
    }
    gr_init(g_gpu.vram);
    gpu_queue_clear();
    gpu_busy_clear();
    g_gpu.source_ll_polyline_vertices = g_gpu.source_ll_incomplete_terminator = 0;

    ws_tags_clear();
    gr_set_dither(0);
    g_gpu.interlace_field = g_gpu.reverse_flag = 0;
    // The backend clips to its own area: it must agree with the core's 0..0 after a reset.
    gr_set_draw_area(0, 0, 0, 0);
    memset(&g_gpu_scratch.split_trace_this, 0, sizeof g_gpu_scratch.split_trace_this);
    memset(&g_gpu_scratch.split_trace_last, 0, sizeof g_gpu_scratch.split_trace_last);
    // 255 is the ceiling of these ages and means not seen lately; 0 would claim a sighting in the
    // current frame.
    g_gpu_scratch.split_recent_left_age = g_gpu_scratch.split_recent_right_age = 255;

    g_gpu.hres1 = g_gpu.hres2 = g_gpu.vres = 0;
    g_gpu.video_mode = 0;
    // The timing module holds its own copy of the video standard, so each change of video_mode
    // here is paired with this call.
    psx_video_timing_set_pal(0);
    g_gpu.display_depth = g_gpu.vertical_interlace = 0;
    g_gpu.display_disabled = 1;
    g_gpu.irq1_flag = g_gpu.dma_direction = g_gpu.lcf = 0;
    g_gpu.display_area_x = g_gpu.display_area_y = 0;
    // These ranges give a standard picture: 0xC00 - 0x200 is 2560 video cycles, which at 10 cycles
    // a pixel makes 256 pixels, and 0x100 - 0x10 makes 240 lines.
    g_gpu.h_display_x1 = 0x200;
    g_gpu.h_display_x2 = 0xC00;
    g_gpu.v_display_y1 = 0x10;
    g_gpu.v_display_y2 = 0x100;
    g_gpu_counts.gpustat_poll_count = 0;

    gpu_depth24_reset_state();
    ws_movie_cache_reset();
    // Comes last so that the renderer is told of the mode once every display field holds its reset
    // value.
    gr_display_mode_changed();
}

void gpu_write_gp1(uint32_t word) {
    // The raster and reference models get the word first, while g_gpu still holds the values from
    // before this command.
    interrupts_raster_gp1(word);
    if (source_gpu_runtime_active()) source_gpu_runtime_gp1(word);
    // Just six bits of the command byte count, so the codes repeat every 0x40: 0x45 acts as 0x05.
    const uint32_t cmd = (word >> 24) & 0x3F;
    // The mask covers command bits 1 to 5 and leaves out bit 0, so this is true for commands 0x00
    // and 0x01 alone.
    if (g_gpu_settings.source_gpu_queue_enabled && !(word & 0x3E000000u)) gpu_queue_clear();
    switch (cmd) {
    case 0x00:
        gpu_reset_state(0);
        return;
    case 0x01:
        // An upload cut off in the middle must be closed in the renderer too. The test has to come
        // before gp0_state is zeroed on the next line, or the open upload would go unnoticed.
        if (g_gpu.gp0_state == 2) gr_vram_upload_set_open(0);
        g_gpu.gp0_state = 0;
        g_gpu.gp0_words_collected = g_gpu.gp0_words_needed = 0;
        g_gpu.vram_write_remaining = 0;
        if (g_gpu_settings.source_gpu_queue_enabled) gpu_queue_clear();
        gpu_busy_clear();
        return;
    case 0x02:
        g_gpu.irq1_flag = 0;
        return;
    case 0x03: {
        const int off = word & 1;
        // Acts on the change from shown to blanked, not on repeated "off" writes, so
        // display_disabled must still hold the old value here. The margins are cleared for each
        // start column that GP1(05) has listed.
        if (off && !g_gpu.display_disabled && g_ws_params.ws_clear_reveal && g_ws_params.ws_mode == 2)
            for (int i = 0; i < g_gpu_scratch.ws_fb_n; i++)
                gr_wide_clear_margins(g_gpu_scratch.ws_fb_base[i], 0, 512, 0, 3);
        g_gpu.display_disabled = off;
        return;
    }
    case 0x04:
        g_gpu.dma_direction = word & 3;
        return;
    case 0x05: {
        // Ten bits of x and nine of y, which keeps the start inside the 1024 by 512 VRAM.
        g_gpu.display_area_x = word & 0x3FF;
        g_gpu.display_area_y = (word >> 10) & 0x1FF;
        // Keeps up to four different start columns in order of first arrival. Showing a listed
        // column again does not move it to the end.
        bool listed = false;
        for (int i = 0; i < g_gpu_scratch.ws_fb_n; i++) listed |= g_gpu_scratch.ws_fb_base[i] == g_gpu.display_area_x;
        if (!listed) {
            // When the list is full the oldest entry makes room: 0, 256, 320, 640 followed by 512
            // becomes 256, 320, 640, 512.
            if (g_gpu_scratch.ws_fb_n == 4) {
                memmove(g_gpu_scratch.ws_fb_base, g_gpu_scratch.ws_fb_base + 1, 3 * sizeof g_gpu_scratch.ws_fb_base[0]);
                g_gpu_scratch.ws_fb_n = 3;
            }
            g_gpu_scratch.ws_fb_base[g_gpu_scratch.ws_fb_n++] = g_gpu.display_area_x;
        }
        gpu_timeline_note(GPU_TIMELINE_DISP_START, g_gpu.display_area_x, g_gpu.display_area_y);
        return;
    }
    case 0x06:
        g_gpu.h_display_x1 = word & 0xFFF;
        g_gpu.h_display_x2 = (word >> 12) & 0xFFF;
        return;
    case 0x07: {
        const int y1 = word & 0x3FF, y2 = (word >> 10) & 0x3FF;
        // An empty or reversed range counts as height 0 for the comparison below, but it does not
        // replace the remembered height at the end of this case.
        const int new_h = y1 < y2 ? y2 - y1 : 0;
        // A height change during 24-bit display restarts the upload tracking and holds the present
        // for the next three VBlank ticks. A previous height of 0 means there is nothing to
        // compare with yet, so the first range set does not cause a hold.
        if (g_gpu.display_depth && g_gpu.s_d24_prev_disp_h > 0 && new_h != g_gpu.s_d24_prev_disp_h) {
            g_gpu.s_d24_upload_x1 = 0;
            g_gpu.s_d24_present_hold = 3;
        }
        g_gpu.v_display_y1 = y1;
        g_gpu.v_display_y2 = y2;
        if (y1 < y2) g_gpu.s_d24_prev_disp_h = y2 - y1;
        return;
    }
    case 0x08: {
        g_gpu.video_mode = (word >> 3) & 1;
        psx_video_timing_set_pal(g_gpu.video_mode);
        g_gpu.hres1 = word & 3;
        g_gpu.vres = (word >> 2) & 1;
        const int depth = (word >> 4) & 1;
        // What was tracked about 24-bit uploads belongs to the old pixel format. Writing the same
        // depth again leaves it alone, so a game that repeats its mode each frame does not lose
        // the tracking.
        if (depth != g_gpu.display_depth) {
            g_gpu.s_d24_upload_x1 = 0;
            memset(g_gpu_scratch.s_d24_rows, 0, sizeof g_gpu_scratch.s_d24_rows);
            g_gpu_scratch.s_d24_streaming = 0;
        }
        g_gpu.display_depth = depth;
        g_gpu.vertical_interlace = (word >> 5) & 1;
        // The VBlank tick updates the field in interlaced mode alone, so a stale 1 would otherwise
        // stay. The status word still shows bit 13 as 1 in this case, through interlace_bit13.
        if (!g_gpu.vertical_interlace) g_gpu.interlace_field = 0;
        g_gpu.reverse_flag = (word >> 7) & 1;
        g_gpu.hres2 = (word >> 6) & 1;
        gr_display_mode_changed();
        return;
    }
    case 0x09:
        // The bit already latched stays until the next texture-page write.
        g_gpu.texture_disable_allowed = word & 1;
        return;
    default:
        break;
    }
    if (cmd >= 0x10 && cmd <= 0x1F) {
        // Replies are laid over the previous one: bits a query does not define keep their old
        // value, which is why the masks below preserve the top 12 or 10 bits.
        uint32_t v = g_gpu.gpuread_data_last;
        switch (word & 0xF) {
            case 2:
                v = (v & 0xFFF00000u) | (g_gpu.texture_window_value & 0xFFFFF);
                break;
            case 3:
                v = (v & 0xFFF00000u) | (uint32_t)(g_gpu.draw_area_left | g_gpu.draw_area_top << 10);
                break;
            case 4:
                v = (v & 0xFFF00000u) | (uint32_t)(g_gpu.draw_area_right | g_gpu.draw_area_bottom << 10);
                break;
            case 5:
                // Offsets are signed but are returned as 11-bit fields, x in bits 0 to 10 and y in
                // bits 11 to 21. An x of -1 reads back as 0x7FF.
                v = (v & 0xFFC00000u) | ((uint32_t)g_gpu.draw_offset_x & 0x7FF) |
                    (((uint32_t)g_gpu.draw_offset_y << 11) & 0x3FF800);
                break;
            case 7: v = 2; break;
        case 8: v = 0; break;
        // Other query numbers leave both the latch and the last reply as they were.
        default: return;
        }
        g_gpu.gpuread_latch = g_gpu.gpuread_data_last = v;
        return;
    }
    // Reached for commands 0x0A to 0x0F and 0x20 to 0x3F, after the mirroring above.
    gpu_halt_command("GPU GP1 unknown command 0x%02X (word 0x%08X)", cmd, word);
}

namespace {

int pollhack_on() { return g_gpu_settings.poll_fire; }

// Bit 25 (DMA request) by the GP1(04) direction: off never requests; the FIFO direction requests
// while the FIFO is not full, which this GPU's never is; GP0 uploads follow the DMA-block readiness
// (bit 28) and VRAM reads the readiness to send (bit 27).
uint32_t dma_request_bit(uint32_t stat, int direction) {
    switch (direction & 3) {
    case 0: return 0;
    case 1: return 1u << 25;
    case 2: return ((stat >> 28) & 1u) << 25;
    default: return ((stat >> 27) & 1u) << 25;
    }
}

// Without vertical interlace the field bit reads 1 (the console's reset value is 0x14802000).
uint32_t interlace_bit13() { return g_gpu.vertical_interlace ? (uint32_t)g_gpu.interlace_field : 1u; }

// Not a plain getter: with the reference model or the queue on, building the word moves that model
// forward. Later steps override earlier ones, so the order matters: the g_gpu fields, then the
// readiness bits, then bit 31, then the raster's own view of bits 13 and 31.
uint32_t gpustat_word() {
    uint32_t s = (uint32_t)g_gpu.texpage_x | (uint32_t)g_gpu.texpage_y << 4 | (uint32_t)g_gpu.semi_transparency << 5 |
                 (uint32_t)g_gpu.texpage_colors << 7 | (uint32_t)g_gpu.dither_enabled << 9 |
                 (uint32_t)g_gpu.draw_to_display << 10 | (uint32_t)g_gpu.set_mask_bit << 11 |
                 (uint32_t)g_gpu.check_mask_bit << 12 | interlace_bit13() << 13 |
                 (uint32_t)g_gpu.reverse_flag << 14 | (uint32_t)g_gpu.texture_disable << 15 |
                 (uint32_t)g_gpu.hres2 << 16 | (uint32_t)g_gpu.hres1 << 17 | (uint32_t)g_gpu.vres << 19 |
                 (uint32_t)g_gpu.video_mode << 20 | (uint32_t)g_gpu.display_depth << 21 |
                 (uint32_t)g_gpu.vertical_interlace << 22 | (uint32_t)g_gpu.display_disabled << 23 |
                 (uint32_t)g_gpu.irq1_flag << 24 | 1u << 26 | (uint32_t)(g_gpu.vram_read_active ? 1 : 0) << 27 |
                 1u << 28 | (uint32_t)g_gpu.dma_direction << 29;
    // Must follow the assembly above, as directions 2 and 3 copy bits 28 and 27 out of the
    // finished word.
    s |= dma_request_bit(s, g_gpu.dma_direction);
    uint32_t bit31 = (uint32_t)g_gpu.lcf;
    if (g_gpu.vertical_interlace && g_gpu.vres) {
        const uint64_t lines = g_gpu.video_mode ? 314 : 263;
        const uint64_t y1 = (uint64_t)g_gpu.v_display_y1 < lines ? (uint64_t)g_gpu.v_display_y1 : lines;
        const uint64_t y2 = (uint64_t)g_gpu.v_display_y2 < lines ? (uint64_t)g_gpu.v_display_y2 : lines;
        // An empty or reversed range blanks the whole field.
        const uint64_t blank = y1 < y2 ? lines - (y2 - y1) : lines;
        // Compares by cross-multiplying in 64 bits, which avoids the rounding a division into
        // cycles per line would bring.
        if ((uint64_t)interrupts_get_cycles_since_vblank() * lines < blank * psx_video_timing_vblank_cycles())
            bit31 = 0;
    }
    // The reference FIFO decides readiness and DMA requests.
    if (source_gpu_runtime_active()) {
        // Its readiness moves with time: the model is served up to the read first.
        source_gpu_runtime_advance();
        // Replaces bits 25 to 28 as a group: the DMA request and the three readiness bits.
        s = (s & ~0x1E000000u) | source_gpu_runtime_status_bits();
    }
    else if (g_gpu_settings.source_gpu_queue_enabled) {
        // So does the FIFO's: nothing else grows its budget while the CPU only polls, and a GPU
        // behind a dear command would never be ready again.
        gpu_queue_grow_budget();
        gpu_queue_consume();
        s = (s & ~0x1E000000u) | gpu_queue_status_bits();
    }
    else if (gpu_busy_drawing())
        // Drawing: neither a command nor a DMA block is taken, and DMA to GP0 asks for none.
        s &= ~(1u << 26 | 1u << 28 | (g_gpu.dma_direction == 2 ? 1u << 25 : 0u));
    s |= bit31 << 31;
    uint32_t raster = 0;
    // The raster model, when it has an answer, decides the field bits 13 and 31 and nothing else.
    if (interrupts_raster_gpu_status(&raster)) s = (s & ~0x80002000u) | (raster & 0x80002000u);
    return s;
}

}  // namespace

uint32_t gpu_read_gpustat(void) {
    // The count also goes back to 0 at each VBlank, so 1000 is reached just when the guest polls
    // that often inside one interval. With the poll setting off, the count merely wraps.
    if (++g_gpu_counts.gpustat_poll_count >= 1000) {
        g_gpu_counts.gpustat_poll_count = 0;
        if (pollhack_on()) {
            // A guest busy-waiting on the field bit without interrupts would never see it move.
            g_gpu_scratch.control.pollhack_vblank_count++;
            g_gpu.lcf = 1 - g_gpu.lcf;
            psx_irq_raise(0, 0);
            event_ring_record_aux(EVENT_RING_DEQ, 16, -1);
        }
    }
    return gpustat_word();
}

// Offers the status word to a caller that wants to read it without side effects. It returns 0 and
// leaves out untouched when the word depends on time, when building it would move the queue, or
// when the number of reads itself matters. The read is not counted; gpu_gpustat_count_reads adds
// such reads in bulk.
int gpu_gpustat_peek_stable(uint32_t* out) {
    uint32_t raster = 0;
    if ((g_gpu.vertical_interlace && g_gpu.vres) || g_gpu_settings.source_gpu_queue_enabled || gpu_busy_drawing() ||
        interrupts_raster_gpu_status(&raster) || pollhack_on())
        return 0;
    *out = gpustat_word();
    return 1;
}

void gpu_gpustat_count_reads(uint64_t n) {
    // Wraps as single reads would: a count of 990 plus 25 reads gives 15.
    g_gpu_counts.gpustat_poll_count = (uint32_t)((g_gpu_counts.gpustat_poll_count + n) % 1000u);
}

// ---- VBlank ----

int gpu_vblank_tick(void) {
    // Flips first, since the interlace field below is derived from the new value.
    g_gpu.lcf = 1 - g_gpu.lcf;
    gpu_timeline_note(GPU_TIMELINE_VBLANK, g_gpu.lcf, 0);
    if (g_gpu.vertical_interlace) g_gpu.interlace_field = 1 - g_gpu.lcf;
    // The skip flag is taken before the hold is counted down, so a hold of 3 skips exactly three
    // ticks and the fourth presents again.
    g_gpu.s_d24_present_skip = g_gpu.s_d24_present_hold > 0;
    if (g_gpu.s_d24_present_skip) g_gpu.s_d24_present_hold--;
    // A frame without samples keeps the last figures instead of replacing them with the empty
    // markers set below.
    if (g_gpu_counts.g_doff_cnt_this) {
        g_gpu_counts.g_doff_min_last = g_gpu_counts.g_doff_min_this;
        g_gpu_counts.g_doff_max_last = g_gpu_counts.g_doff_max_this;
        g_gpu_counts.g_doff_cnt_last = g_gpu_counts.g_doff_cnt_this;
    }
    // The extremes are start values that the first sample will replace.
    g_gpu_counts.g_doff_min_this = 0x7FFFFFFF;
    g_gpu_counts.g_doff_max_this = (int)0x80000001;
    g_gpu_counts.g_doff_cnt_this = 0;

    g_gpu_scratch.split_trace_last = g_gpu_scratch.split_trace_this;
    // A zero width means that no trace was recorded this frame. When the display size changes, the
    // ages no longer describe the same layout and start again from 255.
    if (g_gpu_scratch.split_trace_this.w &&
        (g_gpu_scratch.split_trace_this.w != g_gpu_scratch.split_recent_display_w ||
         g_gpu_scratch.split_trace_this.h != g_gpu_scratch.split_recent_display_h)) {
        g_gpu_scratch.split_recent_left_age = g_gpu_scratch.split_recent_right_age = 255;
        g_gpu_scratch.split_recent_display_w = g_gpu_scratch.split_trace_this.w;
        g_gpu_scratch.split_recent_display_h = g_gpu_scratch.split_trace_this.h;
    }
    // The ages count VBlanks since each side was last seen: 0 in the frame of the sighting, 1 at
    // the next tick without one, stopping at 255 instead of wrapping to a false 0.
    if (g_gpu_scratch.split_trace_this.left)
        g_gpu_scratch.split_recent_left_age = 0;
    else if (g_gpu_scratch.split_recent_left_age < 255)
        g_gpu_scratch.split_recent_left_age++;
    if (g_gpu_scratch.split_trace_this.right)
        g_gpu_scratch.split_recent_right_age = 0;
    else if (g_gpu_scratch.split_recent_right_age < 255)
        g_gpu_scratch.split_recent_right_age++;
    memset(&g_gpu_scratch.split_trace_this, 0, sizeof g_gpu_scratch.split_trace_this);

    g_gpu_counts.gpustat_poll_count = 0;
    // The host frame body counts frames; without one registered, each VBlank is the frame.
    if (!g_gpu_settings.vblank_callback) psx_video_timing_advance_frame();
    if (gpu_hooks.on_vblank) gpu_hooks.on_vblank();
    // Raised before the callback, so the interrupt is already pending while the host works on the
    // frame.
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    if (!g_gpu_settings.vblank_callback) return 0;
    // Outside netplay the callback runs here and its result is passed on. Under netplay it is put
    // off, and the result is the number of presents now pending.
    if (!psx_netplay_active()) return g_gpu_settings.vblank_callback();
    gpu_vblank_arm_deferred_present();
    return g_gpu_scratch.control.present_pending;
}

// Passing null removes the callback; VBlanks then advance the frame count themselves, and pending
// presents are dropped at the next flush.
void gpu_set_vblank_callback(GpuVblankCallback fn) { g_gpu_settings.vblank_callback = fn; }

void gpu_vblank_flush_present(void) {
    // The first test stops a callback that calls back into this function from starting a second
    // loop. In all three cases the pending count is kept, so a later call can still present.
    if (g_gpu_scratch.control.flushing_present || g_gpu_scratch.control.present_pending <= 0 || psx_get_in_exception())
        return;
    // Under netplay the present is also held for card transactions and at two game addresses;
    // the rollback engine that supplies those addresses is not in this build.
    if (psx_netplay_active() && gpu_hooks.hold_present && gpu_hooks.hold_present()) return;
    g_gpu_scratch.control.flushing_present = 1;
    if (!g_gpu_settings.vblank_callback) g_gpu_scratch.control.present_pending = 0;
    // The count drops before the call, so a present armed inside the callback is not lost and is
    // handled by this same loop. The callback is tested on each pass because it may unregister
    // itself.
    while (g_gpu_settings.vblank_callback && g_gpu_scratch.control.present_pending > 0) {
        g_gpu_scratch.control.present_pending--;
        g_gpu_settings.vblank_callback();
    }
    g_gpu_scratch.control.flushing_present = 0;
}

// Arming twice still leaves one present, so several VBlanks before a flush collapse into a single
// one. The return value is the count from before the call: 0 means this call armed it.
int gpu_vblank_arm_deferred_present(void) {
    const int old = g_gpu_scratch.control.present_pending;
    if (g_gpu_scratch.control.present_pending <= 0) g_gpu_scratch.control.present_pending = 1;
    return old;
}
int gpu_vblank_present_pending(void) { return g_gpu_scratch.control.present_pending > 0; }
void gpu_vblank_clear_deferred_present(void) {
    g_gpu_scratch.control.present_pending = g_gpu_scratch.control.flushing_present = 0;
}
// Lowers the guard alone and keeps the pending count. While the guard is up,
// gpu_vblank_flush_present returns at once.
void gpu_vblank_release_present_flush_guard(void) { g_gpu_scratch.control.flushing_present = 0; }

// ---- display geometry ----

void gpu_get_display_info(GpuDisplayInfo* info) {
    memset(info, 0, sizeof *info);
    info->display_x = g_gpu.display_area_x;
    info->display_y = g_gpu.display_area_y;
    info->depth24 = g_gpu.display_depth & 1;
    info->disabled = g_gpu.display_disabled;

    static const int hres_lut[4] = {256, 320, 512, 640};
    static const int cyc_lut[4] = {10, 8, 5, 4};
    // hres2 overrides hres1 and selects the 368-pixel mode at 7 cycles a pixel.
    const int nominal = g_gpu.hres2 ? 368 : hres_lut[g_gpu.hres1 & 3];
    const int cycles = g_gpu.hres2 ? 7 : cyc_lut[g_gpu.hres1 & 3];
    if (g_gpu.h_display_x1 < g_gpu.h_display_x2) {
        // Rounds to the nearest multiple of four: 2550 cycles at 8 per pixel give 318, which
        // becomes 320. A result of 0 is raised to 4, so a valid range never yields an empty width.
        const int w = ((g_gpu.h_display_x2 - g_gpu.h_display_x1) / cycles + 2) & ~3;
        info->width = w == 0 ? 4 : (w < 640 ? w : 640);
    } else {
        info->width = nominal < 640 ? nominal : 640;
    }

    const bool pal = g_gpu.video_mode & 1;
    // E and L bound the visible lines, F and D are the frame heights in single and doubled lines,
    // and C centres the offset. For NTSC, L - E = 240 = F.
    const int E = pal ? 20 : 16, L = pal ? 308 : 256, F = pal ? 288 : 240, D = pal ? 576 : 480,
              C = pal ? 326 : 272;
    const int y1 = g_gpu.v_display_y1, y2 = g_gpu.v_display_y2;
    // A reversed range falls back to a nominal height, the same for NTSC and PAL; the offsets stay
    // 0 from the memset.
    if (y1 >= y2) {
        info->height = info->screen_height = g_gpu.vres ? 480 : 240;
        return;
    }
    const int I = y1 < E ? E : (y1 < L ? y1 : L);
    const int Hl = y2 < L ? y2 : L;
    // The range lies wholly outside the visible lines. In 24-bit mode the screen keeps its full
    // frame height although the picture is empty.
    if (y2 < E || I >= Hl) {
        info->height = 0;
        info->screen_height = !g_gpu.display_depth ? 0 : (g_gpu.vres ? D : F);
        return;
    }
    int count = Hl - I, top = I - E, cut = y1 < E ? E - y1 : 0;
    const int offset = (Hl + I - C) / 2;
    if (!g_gpu.display_depth) {
        if (!g_gpu.vres) {
            info->height = info->screen_height = count;
            info->screen_offset_y = offset;
        } else {
            // Doubled lines are capped at the 512 rows VRAM has: a full PAL range of 288 lines
            // would ask for 576.
            const int h = count * 2 < 512 ? count * 2 : 512;
            info->height = info->screen_height = h;
            info->screen_offset_y = 2 * offset;
        }
        return;
    }
    int frame = F;
    // All line measures double together, so they stay in the same unit as the frame height they
    // are compared with.
    if (g_gpu.vres) {
        count *= 2;
        top *= 2;
        cut *= 2;
        frame = D;
    }
    const int origin = top < frame ? top : frame;
    int h = 0;
    if (top < frame) h = count < frame - origin ? count : frame - origin;
    if (g_gpu_settings.s_d24_crop && h > 0) {
        info->height = info->screen_height = h;
        info->screen_origin_y = 0;
    } else {
        info->height = h;
        info->screen_height = frame;
        info->screen_origin_y = origin;
    }
    // Lines of the range that fall above the visible area; set in 24-bit mode only.
    info->vram_skip_y = cut;
    info->screen_offset_y = g_gpu.vres ? 2 * offset : offset;
}
