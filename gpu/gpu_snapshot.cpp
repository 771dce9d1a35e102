// GPU save-state section (a 296-byte little-endian base block plus optional tails), render-pass
// checkpoints of the same block, its state hash and the one-line co-simulation dump. VRAM is saved
// beside this section by the save-state image through gpu_get_vram.
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/psx_assert.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "cop/mdec.h"
#include "core/psx_video_timing.h"
#include "gpu/gpu_ws_hooks.h"

// Must equal the sum of kFields: 51 four-byte entries, 14 two-byte entries and the 64-byte command
// buffer, so 204 + 28 + 64 = 296. Saving, loading, checkpoints and the hash all walk that one
// table, so its order is the file format. The literal offsets 276 and 288 used further down are
// positions in the same layout and move if an earlier entry is added, removed or resized.
static constexpr size_t kGpuBaseBytes = 296;

// ---- stream cursors ----

int pst_w_u32(PstWriter* w, uint32_t v) {
    // Counted before any check, so a writer with a null cursor measures the output without storing
    // it. gpu_snapshot_bytes relies on this.
    w->count += 4;
    if (!w->cursor) return 1;
    // Refuses the whole word when fewer than four bytes are left, so no partial word is written.
    // The count has already grown by then.
    if (!w->end || w->end - w->cursor < 4) return 0;
    // Lowest byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; i++) *w->cursor++ = (uint8_t)(v >> (8 * i));
    return 1;
}

// Follows the same measuring and capacity rules as pst_w_u32 but copies bytes as they stand, so
// the caller has to put multi-byte values into little-endian order first.
int pst_w_bytes(PstWriter* w, const void* bytes, size_t n) {
    w->count += n;
    if (!w->cursor) return 1;
    if (!w->end || (size_t)(w->end - w->cursor) < n) return 0;
    memcpy(w->cursor, bytes, n);
    w->cursor += n;
    return 1;
}

// On a short buffer returns 0 with the cursor and *v untouched. The top byte is widened to
// unsigned before its shift, because a byte of 0x80 or more shifted by 24 would not fit a signed
// int.
int pst_r_u32(PstReader* r, uint32_t* v) {
    if (!r->cursor || r->end - r->cursor < 4) return 0;
    *v = r->cursor[0] | r->cursor[1] << 8 | r->cursor[2] << 16 | (uint32_t)r->cursor[3] << 24;
    r->cursor += 4;
    return 1;
}

int pst_r_u16(PstReader* r, uint16_t* v) {
    if (!r->cursor || r->end - r->cursor < 2) return 0;
    *v = (uint16_t)(r->cursor[0] | r->cursor[1] << 8);
    r->cursor += 2;
    return 1;
}

// ---- field table: the base block in layout order ----

namespace {
// Selects both the stored width and the way a value is reached. K_INT, K_U32 and K_U16 go straight
// through the field's pointer; the others need code of their own because they pack several
// members, hold an array or have no member at all.
enum Kind { K_INT, K_U32, K_U16, K_CMDBUF, K_HOLD, K_TAG, K_MODE_HI };
// The name is more than a label: idx finds fields by it and gpu_cosim_dump prints it. The pointer
// is null for K_HOLD and K_TAG, so code must look at the kind before following it.
struct Field {
    const char* name;
    Kind kind;
    void* ptr;
};

// The row order fixes each value's byte offset. Three K_U32 or K_INT rows from s_d24_upload_x1 on
// start at byte 276, the tag sits at 288 and gpuread_data_last fills the last four bytes.
const Field kFields[] = {
    {"texpage_x", K_INT, &g_gpu.texpage_x},
    {"texpage_y", K_INT, &g_gpu.texpage_y},
    {"semi_transparency", K_INT, &g_gpu.semi_transparency},
    {"texpage_colors", K_INT, &g_gpu.texpage_colors},
    {"dither_enabled", K_INT, &g_gpu.dither_enabled},
    {"draw_to_display", K_INT, &g_gpu.draw_to_display},
    {"texture_disable", K_MODE_HI, &g_gpu.texture_disable},
    {"texture_window_value", K_U32, &g_gpu.texture_window_value},
    {"set_mask_bit", K_INT, &g_gpu.set_mask_bit},
    {"check_mask_bit", K_INT, &g_gpu.check_mask_bit},
    {"interlace_field", K_INT, &g_gpu.interlace_field},
    {"reverse_flag", K_INT, &g_gpu.reverse_flag},
    {"draw_area_left", K_INT, &g_gpu.draw_area_left},
    {"draw_area_top", K_INT, &g_gpu.draw_area_top},
    {"draw_area_right", K_INT, &g_gpu.draw_area_right},
    {"draw_area_bottom", K_INT, &g_gpu.draw_area_bottom},
    {"draw_offset_x", K_INT, &g_gpu.draw_offset_x},
    {"draw_offset_y", K_INT, &g_gpu.draw_offset_y},
    {"hres1", K_INT, &g_gpu.hres1},
    {"hres2", K_INT, &g_gpu.hres2},
    {"vres", K_INT, &g_gpu.vres},
    {"video_mode", K_INT, &g_gpu.video_mode},
    {"display_depth", K_INT, &g_gpu.display_depth},
    {"vertical_interlace", K_INT, &g_gpu.vertical_interlace},
    {"display_disabled", K_INT, &g_gpu.display_disabled},
    {"irq1_flag", K_INT, &g_gpu.irq1_flag},
    {"dma_direction", K_INT, &g_gpu.dma_direction},
    {"lcf", K_INT, &g_gpu.lcf},
    {"display_area_x", K_INT, &g_gpu.display_area_x},
    {"display_area_y", K_INT, &g_gpu.display_area_y},
    {"h_display_x1", K_INT, &g_gpu.h_display_x1},
    {"h_display_x2", K_INT, &g_gpu.h_display_x2},
    {"v_display_y1", K_INT, &g_gpu.v_display_y1},
    {"v_display_y2", K_INT, &g_gpu.v_display_y2},
    {"gpuread_latch", K_U32, &g_gpu.gpuread_latch},
    {"gp0_state", K_INT, &g_gpu.gp0_state},
    {"gp0_cmd_buf", K_CMDBUF, g_gpu.gp0_cmd_buf},
    {"gp0_words_collected", K_INT, &g_gpu.gp0_words_collected},
    {"gp0_words_needed", K_INT, &g_gpu.gp0_words_needed},
    {"gp0_next_source_addr", K_U32, &g_gpu.gp0_next_source_addr},
    {"gp0_cmd_source_addr", K_U32, &g_gpu.gp0_cmd_source_addr},
    {"polyline_color", K_U16, &g_gpu.polyline_color},
    {"polyline_prev_x", K_INT, &g_gpu.polyline_prev_x},
    {"polyline_prev_y", K_INT, &g_gpu.polyline_prev_y},
    {"polyline_prev_c", K_U16, &g_gpu.polyline_prev_c},
    {"polyline_semi_trans", K_INT, &g_gpu.polyline_semi_trans},
    {"polyline_has_prev", K_INT, &g_gpu.polyline_has_prev},
    {"vram_write_x", K_U16, &g_gpu.vram_write_x},
    {"vram_write_y", K_U16, &g_gpu.vram_write_y},
    {"vram_write_w", K_U16, &g_gpu.vram_write_w},
    {"vram_write_h", K_U16, &g_gpu.vram_write_h},
    {"vram_write_col", K_U16, &g_gpu.vram_write_col},
    {"vram_write_row", K_U16, &g_gpu.vram_write_row},
    {"vram_write_remaining", K_U32, &g_gpu.vram_write_remaining},
    {"vram_read_active", K_INT, &g_gpu.vram_read_active},
    {"vram_read_x", K_U16, &g_gpu.vram_read_x},
    {"vram_read_y", K_U16, &g_gpu.vram_read_y},
    {"vram_read_w", K_U16, &g_gpu.vram_read_w},
    {"vram_read_h", K_U16, &g_gpu.vram_read_h},
    {"vram_read_col", K_U16, &g_gpu.vram_read_col},
    {"vram_read_row", K_U16, &g_gpu.vram_read_row},
    {"s_d24_upload_x1", K_U32, &g_gpu.s_d24_upload_x1},
    {"s_d24_present_hold", K_HOLD, nullptr},
    {"s_d24_prev_disp_h", K_INT, &g_gpu.s_d24_prev_disp_h},
    {"tag", K_TAG, nullptr},
    {"gpuread_data_last", K_U32, &g_gpu.gpuread_data_last},
};
constexpr int kFieldCount = sizeof kFields / sizeof kFields[0];

// The texture-disable word carries the draw mode's bits 11-13: the disable in bit 0 as it always
// did, the rectangle flips in bits 1 and 2, GP1(09h)'s permission in bit 3. A section from before
// these were kept holds 0 or 1 there, so it loads with them off.
uint32_t mode_hi_word() {
    return (uint32_t)(g_gpu.texture_disable & 1) | (uint32_t)(g_gpu.texrect_flip_x & 1) << 1 |
           (uint32_t)(g_gpu.texrect_flip_y & 1) << 2 | (uint32_t)(g_gpu.texture_disable_allowed & 1) << 3;
}

// Undoes mode_hi_word. A word of 5 turns on texture_disable and the vertical flip, and clears the
// horizontal flip and the permission. Higher bits are ignored here because gpu_snap_ranges_ok has
// already refused values above 15.
void mode_hi_set(uint32_t v) {
    g_gpu.texture_disable = (int)(v & 1);
    g_gpu.texrect_flip_x = (int)((v >> 1) & 1);
    g_gpu.texrect_flip_y = (int)((v >> 2) & 1);
    g_gpu.texture_disable_allowed = (int)((v >> 3) & 1);
}

// Returns 0 for the command buffer, hold and tag kinds, which the callers handle before they get
// here. Negative ints keep their bit pattern, so -1 comes back as 0xFFFFFFFF.
uint32_t field_get(const Field& f) {
    switch (f.kind) {
    case K_INT: return (uint32_t)*(int*)f.ptr;
    case K_MODE_HI: return mode_hi_word();
    case K_U32: return *(uint32_t*)f.ptr;
    case K_U16: return *(uint16_t*)f.ptr;
    default: return 0;
    }
}

void field_set(const Field& f, uint32_t v) {
    switch (f.kind) {
    case K_INT: *(int*)f.ptr = (int)v; break;
    case K_MODE_HI: mode_hi_set(v); break;
    case K_U32: *(uint32_t*)f.ptr = v; break;
    case K_U16: *(uint16_t*)f.ptr = (uint16_t)v; break;
    default: break;
    }
}

// Packs the hold count and the skip flag into one word: the count in bits 0 to 7, the flag in bit
// 8, and bit 9 always set to mark this layout. A hold of 3 with skip on gives 0x303, and with skip
// off 0x203. gpu_snap_apply reads bit 9 to tell which layout it has.
uint32_t hold_word() {
    const uint32_t h = (uint32_t)g_gpu.s_d24_present_hold;
    const uint32_t hi = ((h >> 8) & 0xFF) | (g_gpu.s_d24_present_skip ? 1u : 0u) | 2u;
    return (h & ~0xFF00u) | hi << 8;
}

// Writes the base block alone; the tail is added by gpu_snapshot_write. Stops at the first field
// that does not fit, so a return of 0 can leave earlier fields in the buffer.
int gpu_snap_emit(PstWriter* w) {
    for (const Field& f : kFields) {
        int ok = 1;
        switch (f.kind) {
        case K_CMDBUF:
            for (uint32_t word : g_gpu.gp0_cmd_buf) ok &= pst_w_u32(w, word);
            break;
        case K_U16: {
            const uint16_t v = *(uint16_t*)f.ptr;
            // Split by hand because pst_w_bytes does not reorder bytes.
            const uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
            ok = pst_w_bytes(w, b, 2);
            break;
        }
        case K_HOLD: ok = pst_w_u32(w, hold_word()); break;
        case K_TAG: ok = pst_w_bytes(w, "GPR1", 4); break;
        default: ok = pst_w_u32(w, field_get(f)); break;
        }
        if (!ok) return 0;
    }
    return 1;
}

// A parsed base block: one value per table field, the command buffer apart.
struct Parsed {
    uint32_t v[kFieldCount];
    uint32_t cmd[16];
};

// Fills p without touching g_gpu, so a block can be checked before any of it takes effect. It
// checks only that enough bytes are present; values are judged by gpu_snap_ranges_ok. Widths must
// match those gpu_snap_emit writes for each kind.
int gpu_snap_parse(const uint8_t* data, size_t size, Parsed* p) {
    PstReader r{data, data + size};
    for (int i = 0; i < kFieldCount; i++) {
        const Field& f = kFields[i];
        uint16_t h;
        switch (f.kind) {
        case K_CMDBUF:
            for (uint32_t& c : p->cmd)
                if (!pst_r_u32(&r, &c)) return 0;
            // The sixteen words go to p->cmd, so this slot only gets a defined value and keeps v
            // lined up with the table.
            p->v[i] = 0;
            break;
        case K_U16:
            if (!pst_r_u16(&r, &h)) return 0;
            p->v[i] = h;
            break;
        default:
            if (!pst_r_u32(&r, &p->v[i])) return 0;
            break;
        }
    }
    return 1;
}

// The range checks index with the result directly, so every name they use has to match a row of
// kFields exactly. Renaming a row means changing its uses there and in gpu_cosim_dump.
int idx(const char* name) {
    for (int i = 0; i < kFieldCount; i++)
        if (!strcmp(kFields[i].name, name)) return i;
    return -1;
}

size_t gpu_tail_bytes() { return gpu_source_tail_bytes(); }

// Every count and index the loaded state will use is checked here, in every configuration: the
// command buffer, upload and download cursors and polyline state index fixed arrays.
int gpu_snap_ranges_ok(const Parsed& p) {
    // V reads a field as unsigned, so one upper limit also rejects negative ints: a stored -1
    // compares as 0xFFFFFFFF. S is for the few fields where negative values are legal.
    auto V = [&](const char* n) { return p.v[idx(n)]; };
    auto S = [&](const char* n) { return (int32_t)p.v[idx(n)]; };
    if (V("texpage_x") > 15 || V("texpage_y") > 1 || V("texture_window_value") > 0xFFFFF) return 0;
    if (V("texture_disable") > 15) return 0;
    if (S("draw_offset_x") < -1024 || S("draw_offset_x") > 1023 || S("draw_offset_y") < -1024 || S("draw_offset_y") > 1023)
        return 0;
    if (V("semi_transparency") > 3 || V("texpage_colors") > 3 || V("hres1") > 3 || V("dma_direction") > 3) return 0;
    if (V("display_area_y") >= 512 || V("h_display_x1") > 4095 || V("h_display_x2") > 4095) return 0;
    for (const char* n : {"display_area_x", "draw_area_left", "draw_area_top", "draw_area_right",
                          "draw_area_bottom", "v_display_y1", "v_display_y2", "s_d24_prev_disp_h"})
        if (V(n) >= 1024) return 0;
    const uint32_t state = V("gp0_state"), collected = V("gp0_words_collected"), needed = V("gp0_words_needed");
    // The command buffer has 16 words, so a count of 16 means full and anything larger would run
    // past it.
    if (state > 4 || collected > 16 || needed > 16) return 0;
    if (V("polyline_semi_trans") > 1 || V("polyline_has_prev") > 3) return 0;
    if (S("polyline_prev_x") < -2048 || S("polyline_prev_x") > 2047 || S("polyline_prev_y") < -2048 ||
        S("polyline_prev_y") > 2047)
        return 0;
    if (V("vram_write_remaining") > 0x40000 || V("vram_read_active") > 1 || V("s_d24_upload_x1") > 1024) return 0;
    const uint32_t hold = V("s_d24_present_hold");
    // Older sections carry no bit 9 and keep the skip flag in bits 0-8.
    if (hold & ~0x3FFu) return 0;
    // With bit 9 set, only bits 0, 1, 8 and 9 may be on, which limits the hold to 0 to 3. So 0x303
    // passes and 0x204 is refused, while an older word such as 0x0FF never reaches this limit.
    if ((hold & 0x200) && (hold & ~0x303u)) return 0;
    for (const char* n : {"dither_enabled", "draw_to_display", "set_mask_bit",
                          "check_mask_bit", "interlace_field", "reverse_flag", "hres2", "vres", "video_mode",
                          "display_depth", "vertical_interlace", "display_disabled", "irq1_flag", "lcf"})
        if (V(n) > 1) return 0;
    // State 1 is a command partly collected: at least one word is in, at least one is missing, and
    // so the total is at least two.
    if (state == 1 && (collected < 1 || needed < 2 || collected >= needed)) return 0;
    const char* wr[6] = {"vram_write_x", "vram_write_y", "vram_write_w", "vram_write_h", "vram_write_col", "vram_write_row"};
    const char* rd[6] = {"vram_read_x", "vram_read_y", "vram_read_w", "vram_read_h", "vram_read_col", "vram_read_row"};
    // These limits apply even when no transfer is running. A width of 1024 or a height of 512 is
    // allowed because they are sizes, while x and y are positions and must stay below those
    // numbers.
    for (const char** r : {wr, rd}) {
        if (V(r[0]) >= 1024 || V(r[1]) >= 512 || V(r[2]) > 1024 || V(r[3]) > 512) return 0;
    }
    // An open upload needs a non-empty rectangle, a cursor inside it and words still to come. With
    // a width of 64, column 63 passes and column 64 is refused. An active download gets the same
    // test below, without the word count.
    if (state == 2 && (!V(wr[2]) || !V(wr[3]) || V(wr[4]) >= V(wr[2]) || V(wr[5]) >= V(wr[3]) ||
                       !V("vram_write_remaining")))
        return 0;
    if (V("vram_read_active") == 1 && (!V(rd[2]) || !V(rd[3]) || V(rd[4]) >= V(rd[2]) || V(rd[5]) >= V(rd[3])))
        return 0;
    return 1;
}

// Copies parsed values into g_gpu without checking them, so p must have passed gpu_snap_ranges_ok
// or come from a block this program wrote itself, as a checkpoint does. It does not inform the
// renderer; both callers send the state on afterwards.
void gpu_snap_apply(const Parsed& p) {
    for (int i = 0; i < kFieldCount; i++) {
        const Field& f = kFields[i];
        if (f.kind == K_CMDBUF)
            memcpy(g_gpu.gp0_cmd_buf, p.cmd, sizeof g_gpu.gp0_cmd_buf);
        else if (f.kind == K_HOLD) {
            const uint32_t w = p.v[i];
            // With bit 9 set the flag is bit 8. Without it, any non-zero value in bits 0 to 8
            // means skip, so an older word of 2 loads as hold 2 with skip on.
            g_gpu.s_d24_present_skip = (w & 0x200) ? (int)((w >> 8) & 1) : ((w & 0x1FF) ? 1 : 0);
            g_gpu.s_d24_present_hold = (int)(w & 0xFF);
        } else if (f.kind != K_TAG) {
            field_set(f, p.v[i]);
        }
    }
}

// The checkpoint a drawing pass may roll back to; gpu_pass_checkpoint_reset assigns a fresh one.
struct PassCheckpoint {
    // Larger than the 296 bytes the base block needs. gpu_pass_checkpoint_save compares the full
    // section size, tail included, with this capacity.
    uint8_t regs[512] = {};
    size_t regs_len = 0;  // 0: nothing saved
    uint32_t poll_count = 0;
    int doff_min = 0, doff_max = 0, doff_cnt = 0;
    GpuSplitTrace split_this{};
    WsBdx bdx{};  // the frame's sprite coverage grid, which a pass's sprites add to
    // The overhang counters and stamps of the GP0 path, and the widescreen layer's scene record.
    uint32_t ovh_frame = 0, ovh_count = 0, ovh_prev = 0, last_ovh = 0, sust_ovh = 0;
    uint8_t scene[256] = {};
    size_t scene_len = 0;
};
PassCheckpoint s_pass;
}  // namespace

void gpu_pass_checkpoint_reset(void) { psx_record_reset(s_pass); }
PsxStateRecord gpu_pass_checkpoint_record(void) {
    return PSX_STATE_RECORD("gpu.pass_checkpoint", s_pass, PSX_STATE_SCRATCH);
}

// Runs the real writer with a null cursor, so the size follows the table. The tail's size is asked
// for on each call, so use a fresh result when allocating.
size_t gpu_snapshot_bytes(void) {
    PstWriter w{nullptr, nullptr, 0};
    gpu_snap_emit(&w);
    return w.count + gpu_tail_bytes();
}

// The buffer must hold at least gpu_snapshot_bytes() bytes, as no capacity is passed in. Base
// block and tail share one writer, so the tail starts right where the base ends.
int gpu_snapshot_write(uint8_t* buffer) {
    if (!buffer) return 0;
    const size_t bytes = gpu_snapshot_bytes();
    PstWriter w{buffer, buffer + bytes, 0};
    if (!gpu_snap_emit(&w) || !gpu_source_tail_write(&w)) return 0;
    PSX_ASSERT(w.count == bytes, "GPU snapshot wrote %zu bytes for a section of %zu", (size_t)w.count, bytes);
    return 1;
}

int gpu_snapshot_validate(const uint8_t* data, size_t size) {
    // The size must match exactly, so a section whose tail differs in length from the one in use
    // now is refused. This also guarantees that the tag read at offset 288 lies inside the data.
    if (!data || size != kGpuBaseBytes + gpu_tail_bytes()) return 0;
    if (!gpu_source_tail_read(data + kGpuBaseBytes, size - kGpuBaseBytes, 0)) return 0;
    if (memcmp(data + 288, "GPR1", 4) != 0) return 0;
    Parsed p;
    if (!gpu_snap_parse(data, kGpuBaseBytes, &p)) return 0;
    return gpu_snap_ranges_ok(p);
}

// Validates everything first, so a refused section does not reach gpu_snap_apply. After the
// registers are in place it restores the tail, resets the widescreen records and sends the drawing
// state to the renderer, which keeps its own copy.
int gpu_snapshot_read(const uint8_t* data, size_t size) {
    if (!gpu_snapshot_validate(data, size)) return 0;
    Parsed p;
    if (!gpu_snap_parse(data, kGpuBaseBytes, &p)) return 0;
    gpu_snap_apply(p);
    // The extras carry the drawing time still owed; a state without them owes none.
    gpu_busy_clear();
    if (!gpu_source_tail_read(data + kGpuBaseBytes, size - kGpuBaseBytes, 1)) return 0;
    // The timing module is told the video mode separately, so its PAL setting follows the loaded
    // register.
    psx_video_timing_set_pal(g_gpu.video_mode);
    ws_scene_reset();
    ws_tags_clear();
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
    gr_set_dither(g_gpu.dither_enabled);
    // Every configuration: a backend left with the pre-load mask test or texture window would
    // draw the next primitives wrongly until the game happens to resend them.
    gr_set_mask_bits(g_gpu.set_mask_bit, g_gpu.check_mask_bit);
    gr_set_texture_window(g_gpu.texture_window_value);
    gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
    // The mode is restored with blending switched off, since the base block holds a blend mode but
    // no enable flag to send with it.
    gr_set_semi_transparency(0, g_gpu.semi_transparency);
    gr_vram_upload_set_open(g_gpu.gp0_state == 2);
    ws_nw_sync_target();
    return 1;
}

// Zeroes bytes 276 to 287, which are s_d24_upload_x1, the hold word and s_d24_prev_disp_h, so two
// sections can be compared without them. A zeroed hold word still passes validation and loads as
// hold 0 with skip off.
void gpu_snapshot_mask_present_helpers(uint8_t* data, size_t size) {
    if (data && size >= kGpuBaseBytes) memset(data + 276, 0, 12);
}

size_t gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }
int gpu_cosim_snapshot_write(uint8_t* buffer) { return gpu_snapshot_write(buffer); }

// Builds one line of " name value" pairs in hexadecimal, in table order. A display_area_y of 256
// prints as 100, and a draw_offset_x of -1 prints as ffffffff because values pass through 32
// unsigned bits first.
void gpu_cosim_dump(char* buffer, size_t size) {
    if (!buffer || size < 1) return;
    std::string s;
    char item[64];
    auto add = [&](const char* name, uint32_t v) {
        snprintf(item, sizeof item, " %s %llx", name, (unsigned long long)v);
        s += item;
    };
    for (const Field& f : kFields) {
        // Leaves out the tag and the same three presentation fields that
        // gpu_snapshot_mask_present_helpers clears. gpuread_data_last is skipped at its table
        // position because it is printed straight after gpuread_latch instead.
        if (f.kind == K_TAG || f.kind == K_HOLD || !strcmp(f.name, "s_d24_upload_x1") ||
            !strcmp(f.name, "s_d24_prev_disp_h") || !strcmp(f.name, "gpuread_data_last"))
            continue;
        if (f.kind == K_CMDBUF) {
            for (int i = 0; i < 16; i++) {
                snprintf(item, sizeof item, " gp0_cmd_buf%d %08x", i, (unsigned)g_gpu.gp0_cmd_buf[i]);
                s += item;
            }
            continue;
        }
        // Prints the texture-disable member alone, not the packed word, so the flip and permission
        // bits do not show up in the line.
        add(f.name, f.kind == K_MODE_HI ? (uint32_t)g_gpu.texture_disable : field_get(f));
        if (!strcmp(f.name, "gpuread_latch")) add("gpuread_data_last", g_gpu.gpuread_data_last);
    }
    s += "\n";
    // Cuts the line to size - 1 characters and always terminates it, so a buffer that is too short
    // loses the end of the line, newline included.
    snprintf(buffer, size, "%s", s.c_str());
}

// Saves the registers, the per-frame counters and the widescreen scene, replacing an earlier
// checkpoint. VRAM is not part of it. Returns 0 when the section is larger than the register area.
int gpu_pass_checkpoint_save(void) {
    const size_t full = gpu_snapshot_bytes();
    if (full > sizeof s_pass.regs) return 0;
    PstWriter w{s_pass.regs, s_pass.regs + sizeof s_pass.regs, 0};
    if (!gpu_snap_emit(&w)) return 0;
    // Restore only tests this for non-zero. The length includes the tail, although only the base
    // block was written above.
    s_pass.regs_len = full;
    s_pass.poll_count = g_gpu_counts.gpustat_poll_count;
    s_pass.doff_min = g_gpu_counts.g_doff_min_this;
    s_pass.doff_max = g_gpu_counts.g_doff_max_this;
    s_pass.doff_cnt = g_gpu_counts.g_doff_cnt_this;
    s_pass.split_this = g_gpu_scratch.split_trace_this;
    s_pass.bdx = g_ws_shared.ws_bdx;
    gpu_pass_scene_transfer(1);
    return 1;
}

// The widescreen scene state a pass changes by drawing, saved or put back in one step.
void gpu_pass_scene_transfer(int save) {
    GpuScratch& g = g_gpu_scratch;
    PassCheckpoint& c = s_pass;
    if (save) {
        c.ovh_frame = g.ws_ovh_frame, c.ovh_count = g.ws_ovh_count, c.ovh_prev = g.ws_ovh_prev;
        c.last_ovh = g.ws_last_ovh_stamp, c.sust_ovh = g.ws_sust_ovh_stamp;
        // The hook is optional. Without it the length is 0, and restore then leaves the scene
        // record alone.
        c.scene_len = gpu_ws_hooks.scene_save ? gpu_ws_hooks.scene_save(c.scene, sizeof c.scene) : 0;
        return;
    }
    g.ws_ovh_frame = c.ovh_frame, g.ws_ovh_count = c.ovh_count, g.ws_ovh_prev = c.ovh_prev;
    g.ws_last_ovh_stamp = c.last_ovh, g.ws_sust_ovh_stamp = c.sust_ovh;
    if (c.scene_len && gpu_ws_hooks.scene_restore) gpu_ws_hooks.scene_restore(c.scene, c.scene_len);
}

// Puts back what gpu_pass_checkpoint_save stored, then sends the restored drawing state to the
// renderer, whose copy still reflects the abandoned pass. Does nothing when no checkpoint is held.
void gpu_pass_checkpoint_restore(void) {
    if (!s_pass.regs_len) return;
    Parsed p;
    // No range check is needed because the bytes were written by gpu_snap_emit from the running
    // state.
    if (gpu_snap_parse(s_pass.regs, kGpuBaseBytes, &p)) gpu_snap_apply(p);
    g_gpu_counts.gpustat_poll_count = s_pass.poll_count;
    g_gpu_counts.g_doff_min_this = s_pass.doff_min;
    g_gpu_counts.g_doff_max_this = s_pass.doff_max;
    g_gpu_counts.g_doff_cnt_this = s_pass.doff_cnt;
    g_gpu_scratch.split_trace_this = s_pass.split_this;
    g_ws_shared.ws_bdx = s_pass.bdx;
    gpu_pass_scene_transfer(0);
    gr_set_texture_window(g_gpu.texture_window_value);
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
    gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
    gr_set_mask_bits(g_gpu.set_mask_bit, g_gpu.check_mask_bit);
    gr_set_dither(g_gpu.dither_enabled);
    ws_nw_sync_target();
    // Uses the checkpoint up: a second restore without a new save returns at once.
    s_pass.regs_len = 0;
}

// Hashes the register block and the GPUSTAT poll count, so two passes can be compared by one
// number. Each byte is XORed in before the multiply, as in FNV-1a, which makes the result depend
// on byte order. VRAM is not included.
uint64_t gpu_pass_state_hash(void) {
    uint8_t area[512] = {0};
    PstWriter w{area, area + sizeof area, 0};
    gpu_snap_emit(&w);
    const size_t full = gpu_snapshot_bytes();
    // Covers the full section length although only the base block was written, so tail bytes count
    // as the zeros the area started with. With an 8-byte tail, 304 bytes are hashed and the last
    // eight are zero.
    const size_t n = full > sizeof area ? 0 : full;
    const uint64_t prime = 0x100000001b3ull;
    uint64_t h = 0x14650fb0739d0383ull;
    for (size_t i = 0; i < n; i++) {
        h ^= area[i];
        h *= prime;
    }
    // The poll count is not in the base block, so it is mixed in separately as one 32-bit step.
    h ^= (uint32_t)g_gpu_counts.gpustat_poll_count;
    h *= prime;
    return h;
}

// Gives out the live pixels and not a copy, so writing through the pointer changes the GPU's
// memory directly.
uint16_t* gpu_get_vram(void) { return g_gpu.vram; }
