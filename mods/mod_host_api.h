// The host functions plug-ins call (through PsxModHostApi, mod_plugin_api.h): guest memory that
// respects the calling plug-in's netplay kind, code-word writes, the mod arena, named counters and
// commands for diagnostics, the displayed picture's size, the calling feature's resources, and
// the feature options with their live overrides. Each decides by the hook context (whose callback
// runs now). Main (emulation) thread; the command table alone has a lock.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t psx_mod_read_word(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
uint8_t psx_mod_read_byte(uint32_t address);
void psx_mod_write_word(uint32_t address, uint32_t value);
void psx_mod_write_half(uint32_t address, uint16_t value);
void psx_mod_write_byte(uint32_t address, uint8_t value);
void psx_mod_write_code_word(uint32_t address, uint32_t word);
uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment);
// Zeroed bytes in the GPU-DMA arena (guest addresses from 0x80800000), 0 in scope or when full.
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment);
uint32_t psx_mod_display_width(void);
uint32_t psx_mod_display_height(void);

// Named commands: at most 16, names of 1 to 63 characters; registering a name again replaces it.
int psx_mod_register_command(const char* name, int (*fn)(const char* argument, char* reply, uint32_t reply_size));
// -1 without a reply buffer or without that command, else the command's result.
int psx_mod_run_command(const char* name, const char* argument, char* reply, int32_t reply_size);

// Named counters: at most 128. The name is copied, so a caller may pass a passing text; additions
// that find no free record go to the overflow sum.
void psx_mod_counter_add(const char* name, uint32_t amount);
// Copies up to `capacity` records in insertion order (names stay owned by the table, valid for the
// process); returns how many records exist.
int32_t psx_mod_counters_snapshot(const char** names_out, uint64_t* values_out, uint64_t* stamps_out, int32_t capacity,
                                  uint64_t* overflow_out);
// Empties the table (tests: the table is process-wide and never shrinks otherwise).
void psx_mod_counters_clear_for_tests(void);

// The path (UTF-8) or the loaded bytes of the current plug-in feature's resource `name`.
int psx_mod_current_resource_path(const char* name, char* out, int32_t size);
int psx_mod_current_resource_bytes(const char* name, uint64_t* out_data, uint64_t* out_size);

// Feature options: the live override, else the committed plan's value. 1 when a non-empty value
// fits in `out` with its NUL; otherwise 0 and `out` is empty.
int psx_mod_option_value(const char* package, const char* feature, const char* option, char* out, uint32_t size);
int psx_mod_current_option_value(const char* option, char* out, int32_t size);
// The last registration of an id wins.
int psx_mod_register_option_changed_plugin(const char* id, int (*fn)(const char* option, const char* value));
int psx_mod_option_live_capable(const char* package, const char* feature);
int psx_mod_option_live_host_only(const char* package, const char* feature);
// 1 when a plug-in of the feature took the new value, 0 when none did (nothing changes), -1 when a
// netplay session runs and the feature is not host-only.
int psx_mod_set_option_live(const char* package, const char* feature, const char* option, const char* value);
void reset_live_option_overrides(void);
// Saves the selection file; 0 (with the reason on standard error) when it could not be written.
int psx_mod_save_selection(void);

#ifdef __cplusplus
}
#endif
