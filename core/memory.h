// Guest memory map and accessors: the full address decode over RAM (2 or 8 MiB, mirrored),
// scratchpad, BIOS ROM and I/O registers.
// Least form: 2 MiB RAM with mirrors, scratchpad and a zero BIOS; I/O reads 0 and ignores writes.
// The memory-map work replaces it in place.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_ram_mask;        // 0x1FFFFF (2 MiB) or 0x7FFFFF (8 MiB)
extern uint32_t g_debug_last_store_pc; // guest PC of the store in progress

uint32_t psx_read_word(uint32_t addr);
uint32_t psx_read_half(uint32_t addr);
uint32_t psx_read_byte(uint32_t addr);
void psx_write_word(uint32_t addr, uint32_t value);
void psx_write_half(uint32_t addr, uint32_t value);
void psx_write_byte(uint32_t addr, uint32_t value);
void psx_host_write_word(uint32_t addr, uint32_t value);
void psx_host_write_half(uint32_t addr, uint32_t value);
void psx_host_write_byte(uint32_t addr, uint32_t value);

uint8_t* memory_get_ram_ptr(void);
uint8_t* memory_get_scratchpad_ptr(void);
uint32_t memory_get_ram_bytes(void);
void memory_set_sr_ptr(uint32_t* sr);

#ifdef __cplusplus
}
#endif
