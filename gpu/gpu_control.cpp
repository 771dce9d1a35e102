// GP1 control port, GPUSTAT, start-up and full reset, the VBlank tick with its deferred present,
// and the display geometry (GpuDisplayInfo). Called by the memory map, the interrupt controller
// and start-up on the emulation thread.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/fatal_stop.h"
#include "core/interrupts.h"
#include "core/reference_gpu.h"
#include "core/trace_hooks.h"
#include "core/psx_cycles.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_vram_dirty.h"
#include "cop/mdec.h"
#include "core/session_switches.h"
#include "core/psx_video_timing.h"
#include "gpu/gpu_hooks.h"
#include "gpu/gpu_ws_hooks.h"
#include "platform/lazy_memory.h"

int display_area_x, display_area_y;
int h_display_x1 = 0x200, h_display_x2 = 0xC00, v_display_y1 = 0x10, v_display_y2 = 0x100;
int hres1, vres, video_mode, display_depth, vertical_interlace, hres2, reverse_flag,
    display_disabled = 1, irq1_flag, dma_direction;
int lcf, interlace_field;
uint32_t gpustat_poll_count;
int ws_fb_base[4];
int ws_fb_n;
int source_gpu_queue_enabled, source_gpu_config;

GpuSplitTrace split_trace_this, split_trace_last;
uint16_t split_recent_display_w, split_recent_display_h;
uint8_t split_recent_left_age = 255, split_recent_right_age = 255;

static int s_power_on_video_mode = 0;
static int poll_fire = -1;  // PSX_POLLHACK_VBLANK, read once
static GpuVblankCallback vblank_callback = nullptr;  // wiring: kept across resets
// Power-on state of the control side; gpu_init assigns it and the exported frame-buffer list.
struct GpuControlState {
    uint64_t pollhack_vblank_count = 0;
    int present_pending = 0;  // deferred presents still owed to the host
    int flushing_present = 0;
};
static GpuControlState s;

void gpu_init(void) {
    const char* model = getenv("PSX_GPU_DMA_MODEL");
    if (model && model[0]) {
        int cfg = 0;
        if (!strcmp(model, "quartzline-2.2.2-vram-upload")) cfg = 1;
        else if (!strcmp(model, "quartzline-2.2.2-bounded-linked-list")) cfg = 2;
        else if (!strcmp(model, "quartzline-2.2.2-bounded-quad")) cfg = 3;
        const char* route = getenv("PSX_INPUT_ROUTE_FILE");
        if (!cfg || !route) psx_fatal_stop("invalid source GPU configuration");
        source_gpu_config = cfg;
        source_gpu_queue_enabled = 1;
    } else {
        source_gpu_config = 0;
        source_gpu_queue_enabled = 0;
    }
    s = GpuControlState{};
    memset(ws_fb_base, 0, sizeof ws_fb_base);
    ws_fb_n = 0;
    split_recent_display_w = split_recent_display_h = 0;
    gpu_vram_dirty_reset();
    gp0_reset_power_on();
    gpu_queue_clear();
    gpu_diag_reset_histories();
    gpu_pass_checkpoint_reset();
    gr_source_texture_control(0, 0);
    gpu_reset_state(1);
    video_mode = s_power_on_video_mode;
    psx_video_timing_set_pal(video_mode);
}

void gpu_set_power_on_video_mode(int pal) {
    s_power_on_video_mode = video_mode = pal != 0;
    psx_video_timing_set_pal(video_mode);
}

void gpu_reset_state(int clear_vram) {
    ws_scene_reset();
    gp0_reset_stream();
    if (clear_vram) {
        psx_zero_touched(vram, sizeof vram);
        gpu_vram_dirty_mark_all();
    }
    gr_init(vram);
    gpu_queue_clear();
    source_ll_polyline_vertices = source_ll_incomplete_terminator = 0;

    ws_tags_clear();
    gr_set_dither(0);
    interlace_field = reverse_flag = 0;
    // The backend clips to its own area: it must agree with the core's 0..0 after a reset.
    gr_set_draw_area(0, 0, 0, 0);
    memset(&split_trace_this, 0, sizeof split_trace_this);
    memset(&split_trace_last, 0, sizeof split_trace_last);
    split_recent_left_age = split_recent_right_age = 255;

    hres1 = hres2 = vres = 0;
    video_mode = 0;
    psx_video_timing_set_pal(0);
    display_depth = vertical_interlace = 0;
    display_disabled = 1;
    irq1_flag = dma_direction = lcf = 0;
    display_area_x = display_area_y = 0;
    h_display_x1 = 0x200;
    h_display_x2 = 0xC00;
    v_display_y1 = 0x10;
    v_display_y2 = 0x100;
    gpustat_poll_count = 0;

    gpu_depth24_reset_state();
    ws_movie_cache_reset();
    gr_display_mode_changed();
}

void gpu_write_gp1(uint32_t word) {
    interrupts_raster_gp1(word);
    const uint32_t cmd = (word >> 24) & 0x3F;
    if (source_gpu_queue_enabled && !(word & 0x3E000000u)) gpu_queue_clear();
    switch (cmd) {
    case 0x00:
        gpu_reset_state(0);
        return;
    case 0x01:
        if (gp0_state == 2) gr_vram_upload_set_open(0);
        gp0_state = 0;
        gp0_words_collected = gp0_words_needed = 0;
        vram_write_remaining = 0;
        if (source_gpu_queue_enabled) gpu_queue_clear();
        return;
    case 0x02:
        irq1_flag = 0;
        return;
    case 0x03: {
        const int off = word & 1;
        if (off && !display_disabled && ws_clear_reveal && ws_mode == 2)
            for (int i = 0; i < ws_fb_n; i++) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
        display_disabled = off;
        return;
    }
    case 0x04:
        dma_direction = word & 3;
        return;
    case 0x05: {
        display_area_x = word & 0x3FF;
        display_area_y = (word >> 10) & 0x1FF;
        bool listed = false;
        for (int i = 0; i < ws_fb_n; i++) listed |= ws_fb_base[i] == display_area_x;
        if (!listed) {
            if (ws_fb_n == 4) {
                memmove(ws_fb_base, ws_fb_base + 1, 3 * sizeof ws_fb_base[0]);
                ws_fb_n = 3;
            }
            ws_fb_base[ws_fb_n++] = display_area_x;
        }
        gpu_timeline_note(2, display_area_x, display_area_y);
        return;
    }
    case 0x06:
        h_display_x1 = word & 0xFFF;
        h_display_x2 = (word >> 12) & 0xFFF;
        return;
    case 0x07: {
        const int y1 = word & 0x3FF, y2 = (word >> 10) & 0x3FF;
        const int new_h = y1 < y2 ? y2 - y1 : 0;
        if (display_depth && s_d24_prev_disp_h > 0 && new_h != s_d24_prev_disp_h) {
            s_d24_upload_x1 = 0;
            s_d24_present_hold = 3;
        }
        v_display_y1 = y1;
        v_display_y2 = y2;
        if (y1 < y2) s_d24_prev_disp_h = y2 - y1;
        return;
    }
    case 0x08: {
        video_mode = (word >> 3) & 1;
        psx_video_timing_set_pal(video_mode);
        hres1 = word & 3;
        vres = (word >> 2) & 1;
        const int depth = (word >> 4) & 1;
        if (depth != display_depth) {
            s_d24_upload_x1 = 0;
            memset(s_d24_rows, 0, sizeof s_d24_rows);
            s_d24_streaming = 0;
        }
        display_depth = depth;
        vertical_interlace = (word >> 5) & 1;
        if (!vertical_interlace) interlace_field = 0;
        reverse_flag = (word >> 7) & 1;
        hres2 = (word >> 6) & 1;
        gr_display_mode_changed();
        return;
    }
    default:
        break;
    }
    if (cmd >= 0x10 && cmd <= 0x1F) {
        uint32_t v = gpuread_data_last;
        switch (word & 0xF) {
        case 2: v = (v & 0xFFF00000u) | (texture_window_value & 0xFFFFF); break;
        case 3: v = (v & 0xFFF00000u) | (uint32_t)(draw_area_left | draw_area_top << 10); break;
        case 4: v = (v & 0xFFF00000u) | (uint32_t)(draw_area_right | draw_area_bottom << 10); break;
        case 5:
            v = (v & 0xFFC00000u) | ((uint32_t)draw_offset_x & 0x7FF) | (((uint32_t)draw_offset_y << 11) & 0x3FF800);
            break;
        case 7: v = 2; break;
        case 8: v = 0; break;
        default: return;
        }
        gpuread_latch = gpuread_data_last = v;
        return;
    }
    gpu_halt_command("GPU GP1 unknown command 0x%02X (word 0x%08X)", cmd, word);
}

namespace {

int pollhack_on() {
    if (poll_fire < 0) {
        const char* v = getenv("PSX_POLLHACK_VBLANK");
        poll_fire = (v && !strcmp(v, "1")) ? 1 : 0;
    }
    return poll_fire;
}

uint32_t gpustat_word() {
    uint32_t s = (uint32_t)texpage_x | (uint32_t)texpage_y << 4 | (uint32_t)semi_transparency << 5 |
                 (uint32_t)texpage_colors << 7 | (uint32_t)dither_enabled << 9 |
                 (uint32_t)draw_to_display << 10 | (uint32_t)set_mask_bit << 11 |
                 (uint32_t)check_mask_bit << 12 | (uint32_t)interlace_field << 13 |
                 (uint32_t)reverse_flag << 14 | (uint32_t)texture_disable << 15 |
                 (uint32_t)hres2 << 16 | (uint32_t)hres1 << 17 | (uint32_t)vres << 19 |
                 (uint32_t)video_mode << 20 | (uint32_t)display_depth << 21 |
                 (uint32_t)vertical_interlace << 22 | (uint32_t)display_disabled << 23 |
                 (uint32_t)irq1_flag << 24 | (dma_direction ? 1u : 0u) << 25 | 1u << 26 |
                 (uint32_t)(vram_read_active ? 1 : 0) << 27 | 1u << 28 | (uint32_t)dma_direction << 29;
    uint32_t bit31 = (uint32_t)lcf;
    if (vertical_interlace && vres) {
        const uint64_t lines = video_mode ? 314 : 263;
        const uint64_t y1 = (uint64_t)v_display_y1 < lines ? (uint64_t)v_display_y1 : lines;
        const uint64_t y2 = (uint64_t)v_display_y2 < lines ? (uint64_t)v_display_y2 : lines;
        const uint64_t blank = y1 < y2 ? lines - (y2 - y1) : lines;
        if ((uint64_t)interrupts_get_cycles_since_vblank() * lines < blank * g_psx_vblank_cycles) bit31 = 0;
    }
    // The reference FIFO decides readiness and DMA requests.
    if (source_gpu_queue_enabled && !source_gpu_runtime_active()) s = (s & ~0x1E000000u) | gpu_queue_status_bits();
    s |= bit31 << 31;
    uint32_t raster = 0;
    if (interrupts_raster_gpu_status(&raster)) s = (s & ~0x80002000u) | (raster & 0x80002000u);
    return s;
}

}  // namespace

uint32_t gpu_read_gpustat(void) {
    if (++gpustat_poll_count >= 1000) {
        gpustat_poll_count = 0;
        if (pollhack_on()) {
            // A guest busy-waiting on the field bit without interrupts would never see it move.
            s.pollhack_vblank_count++;
            lcf = 1 - lcf;
            psx_irq_raise(0, 0);
            event_ring_record_aux(10, 16, -1);
        }
    }
    return gpustat_word();
}

int gpu_gpustat_peek_stable(uint32_t* out) {
    uint32_t raster = 0;
    if ((vertical_interlace && vres) || source_gpu_queue_enabled || interrupts_raster_gpu_status(&raster) ||
        pollhack_on())
        return 0;
    *out = gpustat_word();
    return 1;
}

void gpu_gpustat_count_reads(uint64_t n) { gpustat_poll_count = (uint32_t)((gpustat_poll_count + n) % 1000u); }

// ---- VBlank ----

int gpu_vblank_tick(void) {
    lcf = 1 - lcf;
    gpu_timeline_note(1, lcf, 0);
    if (vertical_interlace) interlace_field = 1 - lcf;
    s_d24_present_skip = s_d24_present_hold > 0;
    if (s_d24_present_skip) s_d24_present_hold--;
    if (g_doff_cnt_this) {
        g_doff_min_last = g_doff_min_this;
        g_doff_max_last = g_doff_max_this;
        g_doff_cnt_last = g_doff_cnt_this;
    }
    g_doff_min_this = 0x7FFFFFFF;
    g_doff_max_this = (int)0x80000001;
    g_doff_cnt_this = 0;

    split_trace_last = split_trace_this;
    if (split_trace_this.w &&
        (split_trace_this.w != split_recent_display_w || split_trace_this.h != split_recent_display_h)) {
        split_recent_left_age = split_recent_right_age = 255;
        split_recent_display_w = split_trace_this.w;
        split_recent_display_h = split_trace_this.h;
    }
    if (split_trace_this.left) split_recent_left_age = 0;
    else if (split_recent_left_age < 255) split_recent_left_age++;
    if (split_trace_this.right) split_recent_right_age = 0;
    else if (split_recent_right_age < 255) split_recent_right_age++;
    memset(&split_trace_this, 0, sizeof split_trace_this);

    gpustat_poll_count = 0;
    // The host frame body counts frames; without one registered, each VBlank is the frame.
    if (!vblank_callback) s_frame_count++;
    if (gpu_hooks.on_vblank) gpu_hooks.on_vblank();
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    if (!vblank_callback) return 0;
    if (!psx_netplay_active()) return vblank_callback();
    if (s.present_pending <= 0) s.present_pending = 1;
    return s.present_pending;
}

void gpu_set_vblank_callback(GpuVblankCallback fn) { vblank_callback = fn; }

void gpu_vblank_flush_present(void) {
    if (s.flushing_present || s.present_pending <= 0 || psx_get_in_exception()) return;
    // Under netplay the present is also held for card transactions and at two game addresses;
    // the rollback engine that supplies those addresses is not in this build.
    if (psx_netplay_active() && gpu_hooks.hold_present && gpu_hooks.hold_present()) return;
    s.flushing_present = 1;
    if (!vblank_callback) s.present_pending = 0;
    while (vblank_callback && s.present_pending > 0) {
        s.present_pending--;
        vblank_callback();
    }
    s.flushing_present = 0;
}

int gpu_vblank_arm_deferred_present(void) {
    const int old = s.present_pending;
    if (s.present_pending <= 0) s.present_pending = 1;
    return old;
}
int gpu_vblank_present_pending(void) { return s.present_pending > 0; }
void gpu_vblank_clear_deferred_present(void) { s.present_pending = s.flushing_present = 0; }
void gpu_vblank_release_present_flush_guard(void) { s.flushing_present = 0; }

// ---- display geometry ----

void gpu_get_display_info(GpuDisplayInfo* info) {
    memset(info, 0, sizeof *info);
    info->display_x = display_area_x;
    info->display_y = display_area_y;
    info->depth24 = display_depth & 1;
    info->disabled = display_disabled;

    static const int hres_lut[4] = {256, 320, 512, 640};
    static const int cyc_lut[4] = {10, 8, 5, 4};
    const int nominal = hres2 ? 368 : hres_lut[hres1 & 3];
    const int cycles = hres2 ? 7 : cyc_lut[hres1 & 3];
    if (h_display_x1 < h_display_x2) {
        const int w = ((h_display_x2 - h_display_x1) / cycles + 2) & ~3;
        info->width = w == 0 ? 4 : (w < 640 ? w : 640);
    } else {
        info->width = nominal < 640 ? nominal : 640;
    }

    const bool pal = video_mode & 1;
    const int E = pal ? 20 : 16, L = pal ? 308 : 256, F = pal ? 288 : 240, D = pal ? 576 : 480,
              C = pal ? 326 : 272;
    const int y1 = v_display_y1, y2 = v_display_y2;
    if (y1 >= y2) {
        info->height = info->screen_height = vres ? 480 : 240;
        return;
    }
    const int I = y1 < E ? E : (y1 < L ? y1 : L);
    const int Hl = y2 < L ? y2 : L;
    if (y2 < E || I >= Hl) {
        info->height = 0;
        info->screen_height = !display_depth ? 0 : (vres ? D : F);
        return;
    }
    int count = Hl - I, top = I - E, cut = y1 < E ? E - y1 : 0;
    const int offset = (Hl + I - C) / 2;
    if (!display_depth) {
        if (!vres) {
            info->height = info->screen_height = count;
            info->screen_offset_y = offset;
        } else {
            const int h = count * 2 < 512 ? count * 2 : 512;
            info->height = info->screen_height = h;
            info->screen_offset_y = 2 * offset;
        }
        return;
    }
    int frame = F;
    if (vres) {
        count *= 2;
        top *= 2;
        cut *= 2;
        frame = D;
    }
    const int origin = top < frame ? top : frame;
    int h = 0;
    if (top < frame) h = count < frame - origin ? count : frame - origin;
    if (s_d24_crop && h > 0) {
        info->height = info->screen_height = h;
        info->screen_origin_y = 0;
    } else {
        info->height = h;
        info->screen_height = frame;
        info->screen_origin_y = origin;
    }
    info->vram_skip_y = cut;
    info->screen_offset_y = vres ? 2 * offset : offset;
}
