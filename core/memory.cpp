// Guest memory map, least form (see memory.h).
#include "core/memory.h"

#include <cstring>

uint32_t g_psx_ram_mask = 0x1FFFFF;
uint32_t g_debug_last_store_pc = 0;

namespace {

uint8_t s_ram[0x800000];
uint8_t s_scratch[0x400];
uint32_t* s_sr_ptr = nullptr;

uint8_t* locate(uint32_t addr, uint32_t size) {
    if (addr >= 0xC0000000u) return nullptr;
    uint32_t p = addr & 0x1FFFFFFFu;
    if ((p & 0x1F800000u) == 0) {
        if (s_sr_ptr && (*s_sr_ptr & 0x10000u)) return nullptr;  // cache isolated
        return s_ram + (p & g_psx_ram_mask);
    }
    if (p >= 0x1F800000u && p + size <= 0x1F800400u) return s_scratch + (p - 0x1F800000u);
    return nullptr;
}

}  // namespace

uint32_t psx_read_word(uint32_t addr) {
    uint8_t* m = locate(addr, 4);
    uint32_t v = 0;
    if (m) std::memcpy(&v, m, 4);
    return v;
}
uint32_t psx_read_half(uint32_t addr) {
    uint8_t* m = locate(addr, 2);
    uint16_t v = 0;
    if (m) std::memcpy(&v, m, 2);
    return v;
}
uint32_t psx_read_byte(uint32_t addr) {
    uint8_t* m = locate(addr, 1);
    return m ? *m : 0;
}
void psx_write_word(uint32_t addr, uint32_t value) {
    if (uint8_t* m = locate(addr, 4)) std::memcpy(m, &value, 4);
}
void psx_write_half(uint32_t addr, uint32_t value) {
    uint16_t v = static_cast<uint16_t>(value);
    if (uint8_t* m = locate(addr, 2)) std::memcpy(m, &v, 2);
}
void psx_write_byte(uint32_t addr, uint32_t value) {
    if (uint8_t* m = locate(addr, 1)) *m = static_cast<uint8_t>(value);
}
void psx_host_write_word(uint32_t addr, uint32_t value) { psx_write_word(addr, value); }
void psx_host_write_half(uint32_t addr, uint32_t value) { psx_write_half(addr, value); }
void psx_host_write_byte(uint32_t addr, uint32_t value) { psx_write_byte(addr, value); }

uint8_t* memory_get_ram_ptr(void) { return s_ram; }
uint8_t* memory_get_scratchpad_ptr(void) { return s_scratch; }
uint32_t memory_get_ram_bytes(void) { return g_psx_ram_mask + 1; }
void memory_set_sr_ptr(uint32_t* sr) { s_sr_ptr = sr; }
