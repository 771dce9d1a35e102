// Texture banks: textures of up to 1024 x 512 texels (in the console's VRAM pixel format) that a
// plug-in defines and the OpenGL renderer draws instead of VRAM for polygons marked with a bank
// number, with an optional precision trailer that gives such a polygon sub-pixel vertices and
// perspective weights. Banks 1..65535; at most 256 MiB in all. Main (emulation) thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A bank already defined is kept: 1 when the new one is identical, else 0.
int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const uint16_t* texels);
int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count);
// Asked once for an empty bank when the renderer needs it; it may define that bank.
void psx_mod_set_texture_bank_resolver(void (*resolver)(uint32_t bank));
void psx_mod_set_texture_bank_batching(int enabled);
// Zeroed guest memory for bank draw packets (at most 16 ranges, each of 40 bytes or more).
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment);

// Session reset: a non-zero `clear` resets like mod_texture_banks_reset_session; 0 does nothing.
int mod_texture_banks_begin_session(int clear);
// Forgets every bank, packet range, the resolver and batching; 0 (nothing changes) while a
// resolve or a render pass runs.
int mod_texture_banks_reset_session(void);
// The renderer's side: where it drops its copies of a range of banks (null: none).
void mod_texture_banks_set_renderer_forget(void (*forget)(uint32_t first, uint32_t count));

const uint16_t* mod_texture_bank_pixels(uint32_t bank, int* width, int* height);
// The renderer's blend modes 0, 1 and 3 batch.
int mod_texture_bank_batchable(int bank_selected, int mask_check, uint32_t blend_mode);
// The bank number a completed 9-word shaded textured triangle read from a packet range carries, or 0.
uint32_t mod_texture_packet_bank(uint32_t packet_address, const uint32_t* words, int word_count);
// 1 with the packet's trailer (three weights in (0, 1], six positions in [-2048, 2048]).
int mod_texture_packet_precision(uint32_t packet_address, float weights[3], float positions[6]);

uint64_t mod_texture_bank_bytes(void);

#ifdef __cplusplus
}
#endif
