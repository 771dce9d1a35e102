// Renderer backend table and the gr_ wrappers through which the GPU core reaches the active
// renderer (software, OpenGL or Vulkan). Wrappers skip empty optional slots and add the
// HD-texture bookkeeping and interlaced-fill row skipping every backend needs. Main thread only.
#pragma once
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// Gathers one renderer's entry points in a table of function pointers, so the core switches
// renderers by changing which table is current. The set_ slots send drawing state ahead of the
// primitives. The draw slots then take little more than geometry, colours and texture position, so
// state has to arrive before the primitive it applies to. That is also why loading a snapshot
// sends the stored registers again through the gr_ wrappers. A table filled in by position depends
// on the order of these members.
typedef struct GpuRenderBackend {
    const char* name;
    void (*init)(uint16_t* vram);
    void (*set_scale)(int scale);
    int (*scale)(void);
    void (*set_texture_filter)(int filter);
    int (*texture_filter)(void);
    // Snapshot load accepts modes 0 to 3 and sends the stored mode with enable 0, so the mode is
    // restored while blending stays off.
    void (*set_semi_transparency)(int enable, int mode);
    // Two independent flags. On the PlayStation, set_mask forces bit 15 on in the pixels drawn,
    // and check_mask leaves alone any pixel that already has bit 15 set. They hold for later
    // primitives until sent again.
    void (*set_mask_bits)(int set_mask, int check_mask);
    // Receives the 20-bit window setting as one packed word. Snapshot load refuses anything above
    // 0xFFFFF and passes the rest through undecoded, so splitting it into masks and offsets is the
    // backend's work.
    void (*set_texture_window)(uint32_t value);
    void (*set_color_modulation)(int r, int g, int b, int raw);
    void (*set_precise_triangle)(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                 int32_t x2, int32_t y2);
    void (*set_perspective_triangle)(int enable, float w0, float w1, float w2);
    void (*set_dither)(int enable);
    void (*fill_rect)(int x, int y, int w, int h, uint16_t colour);
    void (*copy_rect)(int sx, int sy, int dx, int dy, int w, int h);
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
    void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                                  int y2, uint16_t c2);
    // Each corner is a run of x, y, u, v, followed by the next corner. Every argument is a plain
    // int, so a swapped pair still compiles.
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                   int x2, int y2, int u2, int v2, int clut_x, int clut_y,
                                   int texpage);
    // Corner colours are 32-bit values here, unlike the 15-bit words of draw_gouraud_triangle, and
    // each one follows its own corner's u and v.
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1,
                                          int y1, int u1, int v1, uint32_t c1, int x2, int y2,
                                          int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                          int texpage, int raw);
    void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t colour);
    // Takes a single texture corner, so w and h size both the rectangle and the texture area. The
    // scaled slot below takes two texture corners, which lets 16 texels cover 32 pixels.
    void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                               int texpage);
    void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                      int clut_x, int clut_y, int texpage);
    void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t colour);
    void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
    int (*render_display)(uint32_t* out, int pitch, int x, int y, int w, int h);
    int (*render_display_hires)(uint32_t* out, int pitch, int x, int y, int w, int h);
    void (*vram_write)(int x, int y, uint16_t pixel);
    uint16_t (*vram_read)(int x, int y);
    // There is no pitch argument, so the rows lie one after another: a 16 by 2 transfer reads 32
    // words. vram_transfer_out fills its destination in the same way.
    void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t* pixels);
    void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t* dst);
    void (*set_draw_area)(int left, int top, int right, int bottom);
    void (*get_draw_area)(int* left, int* top, int* right, int* bottom);
    // Both values are signed. Snapshot load accepts -1024 to 1023 for each.
    void (*set_draw_offset)(int x, int y);
    void (*wide_configure)(int width, int offset);
    int (*wide_set_view)(int enabled, int shift, int pad_left, int pad_right);
    // Returns a pointer to 16-bit pixels, while gr_wide_set_target returns an int, so callers of
    // the wrapper never receive the pointer itself.
    uint16_t* (*wide_set_target)(int base_x);
    void (*wide_disable_target)(void);
    void (*wide_clear)(int base_x, int y, int h, uint16_t value);
    void (*wide_clear_margins)(int base_x, int y, int h, uint16_t value, int flags);
    int (*render_wide_display)(uint32_t* out, int pitch, int base_x, int y, int h);
    int (*wide_dump_full)(uint32_t* out, int capacity, int* out_w, int* out_h, int base_x);
    void (*set_depth_triangle)(int enable, float z0, float z1, float z2);
    void (*hd_texture_note)(int kind, int a, int b, int c, int d, int e, int f);
    // Says whether a CPU upload into VRAM is in progress. Snapshot load sends 1 exactly when the
    // restored gp0_state is 2, so an upload saved halfway is still open for the backend.
    void (*vram_upload_open)(int open);
    void (*wide_feedback_rect)(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r,
                               int g, int b, int raw, int blend_mode);
    void (*display_mode_changed)(void);
    // Gouraud triangles with 24-bit vertex colours (0xBBGGRR); a backend without it gets the
    // 15-bit form above.
    void (*draw_gouraud_triangle24)(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                                    uint32_t c2);
    // Shaded lines with 24-bit end colours; a backend without it gets draw_shaded_line.
    void (*draw_shaded_line24)(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1);
} GpuRenderBackend;

// The kind travels as a plain int through gr_set_backend and gr_backend, so the compiler will not
// catch a value outside this list. The numbers are written out so that reordering the names does
// not change them.
typedef enum GpuBackendKind { GPU_BACKEND_SOFTWARE = 0, GPU_BACKEND_OPENGL = 1, GPU_BACKEND_VULKAN = 2 } GpuBackendKind;

extern const GpuRenderBackend SW_BACKEND;
// The software rasteriser's table, which the hardware backends keep drawing into beside their own.
static inline const GpuRenderBackend* gpu_sw_backend(void) { return &SW_BACKEND; }

void gr_set_backend(int kind);
int gr_backend(void);
void gr_refresh_backend(void);
// Test seam: make an arbitrary table current (a recording backend); kind is what gr_backend reports.
void gr_set_backend_table(const GpuRenderBackend* table, int kind);
// Calling a slot through this pointer bypasses everything the wrappers add, and an optional slot
// may be null, so test it before calling.
const GpuRenderBackend* gr_current_table(void);
// The dispatcher's record for the machine's list (gpu_state_records).
PsxStateRecord gr_state_record(void);

void gr_init(uint16_t* vram);
void gr_set_scale(int scale);
int gr_scale(void);
void gr_set_texture_filter(int filter);
int gr_texture_filter(void);
// Snapshot load and checkpoint restore both call this, because the backend's flags would otherwise
// still be those set before the registers were replaced.
void gr_set_mask_bits(int set_mask, int check_mask);
void gr_set_color_modulation(int r, int g, int b, int raw);
int gr_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
void gr_set_draw_area(int left, int top, int right, int bottom);
void gr_get_draw_area(int* left, int* top, int* right, int* bottom);

// The matching slot returns nothing, so the int comes from the dispatcher and not from the
// backend. The same holds for dither, depth triangle, wide clear and the other int wrappers over
// void slots.
int gr_set_precise_triangle(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2);
int gr_set_dither(int enable);
int gr_set_depth_triangle(int enable, float z0, float z1, float z2);
int gr_wide_configure(int width, int offset);
int gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
int gr_wide_set_target(int base_x);
int gr_wide_disable_target(void);
int gr_wide_clear(int base_x, int y, int h, uint16_t value);
int gr_wide_clear_margins(int base_x, int y, int h, uint16_t value, int flags);
int gr_render_wide_display(uint32_t* out, int pitch, int base_x, int y, int h);
int gr_wide_dump_full(uint32_t* out, int capacity, int* out_w, int* out_h, int base_x);
int gr_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g,
                          int b, int raw, int blend_mode);
int gr_vram_upload_set_open(int flag);
int gr_display_mode_changed(void);
// No slot of this name exists in the table, so the answer is worked out by the dispatcher.
int gr_wide_supported(void);

void gr_set_semi_transparency(int enable, int mode);
void gr_set_texture_window(uint32_t value);
void gr_set_draw_offset(int x, int y);
void gr_set_perspective_triangle(int enable, float w0, float w1, float w2);

void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2);
// Colours 0xBBGGRR as the command gives them; falls back to the 15-bit form.
// 0xBBGGRR cut to the 15-bit word of its top five bits per channel.
static inline uint16_t gr_rgb15(uint32_t c) {
    // Shifts bind tighter than the masks, so each term reads as (c >> n) & 31. Orange 0x0080FF
    // gives red 31, green 16 and blue 0, which pack to 31 + 16 * 32 = 0x21F. Bits 24 to 31 of the
    // input are ignored and bit 15 of the result, the mask bit, is always 0.
    return (uint16_t)((c >> 3 & 31) | (c >> 11 & 31) << 5 | (c >> 19 & 31) << 10);
}
// A 15-bit word's channels as the 0xBBGGRR colour whose top five bits they are.
static inline uint32_t gr_rgb24(uint16_t c) {
    // The low three bits of each channel stay zero, so 0x21F becomes 0x0080F8 and white 0x7FFF
    // becomes 0xF8F8F8, not 0xFFFFFF. Bit 15 is dropped. Passing the result back through gr_rgb15
    // returns the original low 15 bits.
    return (uint32_t)(c & 31) << 3 | (uint32_t)(c >> 5 & 31) << 11 | (uint32_t)(c >> 10 & 31) << 19;
}
// Pass the colours uncut, since the 15-bit form loses small steps: 0x000007 and 0x000000 both cut
// to 0. gr_draw_shaded_line24 takes its colours in the same form.
void gr_draw_gouraud_triangle24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                                uint32_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, int clut_x, int clut_y, int texpage);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, int clut_x, int clut_y, int texpage, int raw);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                           int texpage);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  int clut_x, int clut_y, int texpage);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
void gr_draw_shaded_line24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1);

void gr_fill_rect(int x, int y, int w, int h, uint16_t colour);
void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void gr_vram_write(int x, int y, uint16_t pixel);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels);
// Takes only the rectangle, while gr_vram_upload_commit takes a rectangle together with its
// pixels. Neither has a slot of its own in the table.
void gr_vram_upload_begin(int x, int y, int w, int h);
void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* pixels);

// Declared at file scope before use because in C a struct tag first seen inside a parameter list
// belongs to that prototype alone and would not match the caller's type. Only pointers to these
// two can be used until they are defined.
struct SwSourceTexture;
struct SwSourceBlock;
// The exact drawing paths of the reference timing model: 0 unless software at scale 1.
int gr_draw_source_triangle(const int* xs, const int* ys, const uint32_t* colours, int gouraud,
                            int dither, int interlace_skip, int skip_parity,
                            const struct SwSourceTexture* tex, uint32_t* loads);
int gr_draw_source_block(const struct SwSourceBlock* block, uint32_t* loads);
void gr_source_texture_control(int kind, uint32_t value);

#ifdef __cplusplus
}
#endif
