// Host functions through which a native plug-in acts on the console: call a guest function (also
// without spending guest time), write guest RAM as the CPU or as a CD-ROM DMA would, feed SPU RAM,
// play samples on private SPU voices, and load an image into VRAM as the console's library
// routine does. Inside a host-output scope each of them changes nothing and answers 0. Main
// (emulation) thread.
#pragma once
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Returns the function's v0; every register of `cpu` is as before the call.
uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t target, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3);
// As above; a call that stays within `cycle_limit` cycles leaves guest time where it was
// (`charged` 0), one that overruns keeps the time it spent (`charged` 1).
uint32_t psx_mod_call_guest_uncharged(CPUState* cpu, uint32_t target, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit, int* charged);
// Also gives the cycles the call used (0 when no uncharged window could be opened).
uint32_t psx_mod_call_guest_uncharged_counted(CPUState* cpu, uint32_t target, uint32_t return_address, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit,
                                              int* charged, uint64_t* counted);

// 1 when the whole range lies in main RAM (not KSEG2) and was written.
int psx_mod_host_write_ram(uint32_t address, const void* bytes, uint32_t length);
int psx_mod_dma_write_ram(uint32_t address, const void* bytes, uint32_t length, int32_t tag);
// Word-aligned guest RAM to SPU RAM (`spu_address` a multiple of 8); `stop_after` ends the
// transfer mode afterwards.
int psx_mod_spu_upload(uint32_t spu_address, uint32_t ram_address, uint32_t length, int stop_after);

int psx_mod_spu_sample_bank(int bank, const void* bytes, int32_t length);
uint32_t psx_mod_spu_sample_bank_epoch(void);
int psx_mod_spu_bind_voice_bank(int voice, int bank);
int psx_mod_spu_private_voice_play(int voice, int bank, const void* parameters, int mode);
void psx_mod_spu_private_voice_stop(uint32_t voice_mask);
int psx_mod_spu_private_voice_volume(int voice, uint16_t left, uint16_t right);
uint32_t psx_mod_spu_private_voice_active(void);

// A rectangle of 16-bit pixels from guest RAM into VRAM.
int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t ram_address);

#ifdef __cplusplus
}
#endif
