// Local viewports and the vertical split (widescreen_split.h).
#include "enhance/widescreen_split.h"

#include "core/memory.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_mode_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws_hooks.h"

namespace {

// The local-viewport configuration (start-up): kept across a machine reset.
struct SplitState {
    int ws_local_viewport_slot = 0, native = 0;
    // Stored as physical addresses (top three bits cleared), so a site matches whichever memory
    // segment the PC runs from.
    uint32_t ws_local_width_sites[16] = {};
    int ws_local_width_count = 0;
    int ws_local_view_only = 0, ws_local_view_scope = 0;
};
SplitState sp;

bool ages_recent() { return gpu_ws_split_left_age() <= 8 && gpu_ws_split_right_age() <= 8; }
bool predicate() { return s_ws_native_scene_predicate && s_ws_native_scene_predicate(); }

// The display as its registers give it: enabled, 15-bit, with a picture and an even width.
bool display(GpuDisplayInfo* info) {
    gpu_get_display_info(info);
    // An odd width is refused because it has no two equal halves.
    return !info->disabled && !info->depth24 && info->height > 0 && info->width > 1 && !(info->width & 1);
}
// Half of the display and how much the aspect widens it; false when the display cannot split.
bool halves(int* W, int* half, int* extra, GpuDisplayInfo* info) {
    if (!display(info)) return false;
    int num, den;
    ws_configured_aspect(&num, &den);
    *W = info->width;
    *half = *W / 2;
    // Widens the whole display by num/den over 4:3, rounded to nearest. At 320 pixels and 16:9
    // that is (15360 + 18) / 36 = 427, so half is 160 and extra 267: one player's half has to grow
    // to a full wide picture.
    const long long widened = ((long long)*W * num * 3 + den * 2) / ((long long)den * 4);
    *extra = widened > *half ? (int)(widened - *half) : 0;
    return true;
}

// While the split view holds, callers see one player's half as the whole display. Otherwise they
// get the register width, without the checks display() makes.
int disp_w() {
    GpuDisplayInfo info;
    int W, half, extra;
    if (ws_split_view() && halves(&W, &half, &extra, &info)) return half;
    gpu_get_display_info(&info);
    return info.width;
}
// Gives 0, not the display's own x, whenever the layout does not hold.
int disp_x() {
    int x;
    return ws_local_viewport_layout_impl(&x, nullptr, nullptr, nullptr) ? x : 0;
}

}  // namespace

extern "C" {

void gpu_ws_set_local_viewport_native_wide(int flag) { sp.native = flag != 0; }
int ws_local_viewport_native(void) { return sp.native; }

// A null list or a count of zero or less clears the gate. Values past the sixteenth are dropped,
// as the parameter block holds no more. The block is copied, edited and set whole, so the other
// parameters keep their values.
void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t* values, int count) {
    GpuWsParams p = *gpu_ws_params();
    if (!values || count <= 0) {
        p.ws_local_viewport_state_addr = 0;
        p.ws_local_viewport_state_count = 0;
    } else {
        p.ws_local_viewport_state_addr = addr;
        p.ws_local_viewport_state_count = count < 16 ? count : 16;
        for (int i = 0; i < p.ws_local_viewport_state_count; i++) p.ws_local_viewport_state_values[i] = values[i];
    }
    gpu_ws_set_params(&p);
}

// Replaces the earlier list. Null or an empty count leaves no sites, and at most 16 are kept.
void gpu_ws_set_local_viewport_width_sites(const uint32_t* addrs, int count) {
    sp.ws_local_width_count = addrs && count > 0 ? (count < 16 ? count : 16) : 0;
    for (int i = 0; i < sp.ws_local_width_count; i++) sp.ws_local_width_sites[i] = addrs[i] & 0x1FFFFFFFu;
}

int psx_ws_is_local_viewport_width_site(uint32_t pc) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    for (int i = 0; i < sp.ws_local_width_count; i++)
        if (sp.ws_local_width_sites[i] == p) return 1;
    return 0;
}
int psx_ws_is_local_viewport_site(uint32_t pc) { return psx_ws_is_local_viewport_width_site(pc); }

// Acts in mode 1 only, whereas the split view needs mode 2. The value passes through unchanged
// unless it is exactly half the display width, so other numbers reaching the same site are not
// scaled.
uint32_t psx_ws_local_viewport_width(uint32_t value) {
    const int32_t v = (int32_t)value;
    if (!gpu_ws_params()->ws_local_viewport_cfg || gpu_ws_params()->ws_mode != 1 || !ages_recent() || !gp0_ws_gameplay_gate())
        return value;
    if (v <= 0 || 2 * v != ws_disp_w() || gpu_ws_params()->ws_xnum <= 0) return value;
    // Divides rounding up, so the widened view never falls short by a fraction of a pixel. With
    // ws_xnum 3 and ws_xden 4, 160 becomes (640 + 2) / 3 = 214.
    return (uint32_t)(((long long)v * gpu_ws_params()->ws_xden + gpu_ws_params()->ws_xnum - 1) / gpu_ws_params()->ws_xnum);
}

// The layout, and through it disp_x, the draw target and the divider, as well as disp_w, all ask
// here first. When either half ages out they fall back to the whole display together.
int ws_split_view(void) {
    if (!gpu_ws_params()->ws_local_viewport_cfg || gpu_ws_params()->ws_mode != 2 || !ws_wider_than_43()) return 0;
    if (!ages_recent() || !gp0_ws_gameplay_gate()) return 0;
    GpuDisplayInfo info;
    int W, half, extra;
    return halves(&W, &half, &extra, &info) && extra > 1;
}

// Tests neither the mode nor the configured aspect flag, so it can hold where ws_split_view does
// not. It returns the pixels by which the half grows (267 for 320 at 16:9) and puts the full
// display width in display_w, which stays untouched when the result is 0.
int ws_split_wide_extra(int* display_w) {
    GpuDisplayInfo info;
    int W, half, extra;
    if (!gpu_ws_params()->ws_local_viewport_cfg || !ages_recent() || !gp0_ws_gameplay_gate() ||
        !halves(&W, &half, &extra, &info) || extra <= 1)
        return 0;
    if (display_w) *display_w = W;
    return extra;
}

int gpu_last_frame_vertical_split_screen(void) { return ages_recent() && gp0_ws_gameplay_gate(); }

void gpu_vertical_split_debug(int* split, int* left_age, int* right_age) {
    if (split) *split = gpu_last_frame_vertical_split_screen();
    if (left_age) *left_age = gpu_ws_split_left_age();
    if (right_age) *right_age = gpu_ws_split_right_age();
}

// Any output pointer may be null. Outputs are written only on success, so a caller must not read
// them after a 0.
int ws_local_viewport_layout_impl(int* x, int* half, int* wide_half, int* side) {
    if (!ws_split_view()) return 0;
    GpuDisplayInfo info;
    int W, h, extra;
    if (!halves(&W, &h, &extra, &info)) return 0;
    // An odd extra loses its last pixel to keep both sides equal: 267 gives 133 per side and a
    // wide half of 160 + 266 = 426.
    const int s = extra / 2, wide = h + 2 * s;
    if (extra <= 1 || h >= wide) return 0;
    if (x) *x = info.display_x + (sp.ws_local_viewport_slot == 1 ? h : 0);
    if (half) *half = h;
    if (wide_half) *wide_half = wide;
    if (side) *side = s;
    return 1;
}

// A result of 0 is ambiguous, since the left half of a display at VRAM x 0 also starts there. The
// width below is 0 only when no layout holds.
int gpu_ws_netplay_local_viewport_base_x(void) {
    int x;
    return ws_local_viewport_layout_impl(&x, nullptr, nullptr, nullptr) ? x : 0;
}
int gpu_ws_netplay_local_viewport_width(void) {
    int wide;
    return ws_local_viewport_layout_impl(nullptr, nullptr, &wide, nullptr) ? wide : 0;
}

int ws_local_viewport_draw_target_impl(int* x) {
    int lx, half;
    *x = 0;
    if (!ws_local_viewport_layout_impl(&lx, &half, nullptr, nullptr)) return 0;
    // The area's right and bottom edges are inclusive. Touching the half by one column is enough,
    // and the vertical position is not compared, only that the area is not empty.
    if (gpu_draw_area().right < lx || gpu_draw_area().left >= lx + half || gpu_draw_area().bottom < gpu_draw_area().top)
        return 0;
    *x = lx;
    return 1;
}

int ws_display_viewport_draw_target_impl(int* x) {
    GpuDisplayInfo info;
    *x = 0;
    gpu_get_display_info(&info);
    if (info.disabled || info.depth24 || info.height <= 0) return 0;
    // VRAM has 512 lines, so a taller interlaced height is capped before the overlap test.
    const int W = info.width, H = info.height < 512 ? info.height : 512;
    if (gpu_draw_area().right < info.display_x || gpu_draw_area().left >= info.display_x + W ||
        gpu_draw_area().bottom < info.display_y || gpu_draw_area().top >= info.display_y + H)
        return 0;
    *x = info.display_x;
    return 1;
}

// Only x is moved by the drawing offset into VRAM coordinates. The y values are compared as
// passed, against 0 and the display height. With a 320-wide display at x 0 the centre is 160, and
// columns 159 to 161 are accepted.
int ws_local_viewport_divider_impl(int x0, int y0, int x1, int y1, uint16_t colour, int semi) {
    if (semi || colour != 0 || gpu_ws_params()->ws_mode != 2 || predicate() || gpu_ws_present_native_43()) return 0;
    if (!ws_local_viewport_layout_impl(nullptr, nullptr, nullptr, nullptr)) return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int c = info.display_x + info.width / 2;
    x0 += gpu_draw_area().offset_x;
    x1 += gpu_draw_area().offset_x;
    // The GPU passes a vertical line or a bar's left column: x0 may equal x1.
    return x0 >= c - 1 && x1 <= c + 1 && x0 <= x1 && y0 <= 0 && y1 >= info.height;
}

void split_trace_note_draw_area_impl(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int W = info.width, H = info.height;
    if (info.depth24 || H < 128 || W <= 255 || info.disabled || (W & 1)) return;
    // The picture must lie wholly inside the 1024 by 512 VRAM, or the comparisons below would be
    // made against wrapped positions.
    if (info.display_x + W > 1024 || info.display_y + (H < 512 ? H : 512) > 512) return;
    if (gpu_draw_area().left >= gpu_draw_area().right || gpu_draw_area().top >= gpu_draw_area().bottom) return;
    const uint16_t h = (uint16_t)(H < 512 ? H : 512);
    // The tolerance is a 32nd of the width, and 8 below 288. For 320 pixels at x 0 it is 10: a
    // left half starts at 10 or less and ends at 149 to 169, a right half starts at 150 to 170 and
    // ends at 309 or more.
    const int t = W > 287 ? W / 32 : 8, X = info.display_x, c = X + W / 2;
    const GpuDrawAreaRecord a = gpu_draw_area();
    // The note is sent even when the area matches neither half, with both flags false.
    gpu_ws_split_trace_note((uint16_t)W, h, a.left <= X + t && a.right >= c - t - 1 && a.right <= c + t - 1,
                            a.left >= c - t && a.left <= c + t && a.right >= X + W - t - 1);
}

void gpu_ws_set_netplay_local_viewport(int on, int slot) {
    GpuWsParams p = *gpu_ws_params();
    p.ws_local_viewport_cfg = on != 0;
    gpu_ws_set_params(&p);
    // Slot 1 is the right half; any other number selects the left. The target is synchronised
    // last, once the new switch and slot are stored.
    sp.ws_local_viewport_slot = slot == 1;
    ws_nw_sync_target();
}

void gpu_ws_set_local_view_only(int flag) { sp.ws_local_view_only = flag != 0; }
int gpu_ws_local_view_only(void) { return sp.ws_local_view_only; }
void gpu_ws_set_local_view_scope(int enter) { sp.ws_local_view_scope = enter != 0; }
// The scope flag matters only while local-view-only is on; with the switch off, widening is not
// held back.
int ws_local_view_withheld(void) { return sp.ws_local_view_only && !sp.ws_local_view_scope; }

}  // extern "C"

namespace {
// The layout leaves x alone when it fails, so the hook sets it to 0 for the GPU.
int hook_layout(int* x) {
    if (ws_local_viewport_layout_impl(x, nullptr, nullptr, nullptr)) return 1;
    *x = 0;
    return 0;
}
int hook_divider(int x0, int y0, int x1, int y1) {
    const uint32_t w0 = gpu_ws_command_words()[0];
    // Tests the full 24-bit colour of the command and passes 1 for anything but black. A very dark
    // colour such as 0x000007, which would become 0 in 15 bits, is therefore not taken for a
    // divider. Bit 25 is the semi-transparency flag.
    return ws_local_viewport_divider_impl(x0, y0, x1, y1, (uint16_t)(w0 & 0xFFFFFF ? 1 : 0), (int)((w0 >> 25) & 1));
}
}  // namespace

extern "C" {

void ws_split_attach(void) {
    // Starts from the installed table so that slots filled by other modules survive; detach clears
    // the same slots this fills.
    GpuWsHooks h = *gpu_ws_hooks_get();
    h.local_viewport_draw_target = ws_local_viewport_draw_target_impl;
    h.display_viewport_draw_target = ws_display_viewport_draw_target_impl;
    h.local_viewport_divider = hook_divider;
    h.local_viewport_layout = hook_layout;
    h.split_trace_note_draw_area = split_trace_note_draw_area_impl;
    h.disp_w = disp_w;
    h.disp_x = disp_x;
    gpu_set_ws_hooks(&h);
}
void ws_split_detach(void) {
    GpuWsHooks h = *gpu_ws_hooks_get();
    h.local_viewport_draw_target = nullptr;
    h.display_viewport_draw_target = nullptr;
    h.local_viewport_divider = nullptr;
    h.local_viewport_layout = nullptr;
    h.split_trace_note_draw_area = nullptr;
    h.disp_w = nullptr;
    h.disp_x = nullptr;
    gpu_set_ws_hooks(&h);
}
const PsxStateRecord* ws_split_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("ws_split.settings", sp, PSX_STATE_SETTINGS)};
    *count = 1;
    return kRecords;
}

// The switch and the state gate live in the GPU's parameter block, outside sp, so they have to be
// cleared separately.
void ws_split_reset(void) {
    psx_record_reset(sp);
    GpuWsParams p = *gpu_ws_params();
    p.ws_local_viewport_cfg = 0;
    p.ws_local_viewport_state_addr = 0;
    p.ws_local_viewport_state_count = 0;
    gpu_ws_set_params(&p);
}

}  // extern "C"
