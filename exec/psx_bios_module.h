/* BIOS modules: the backend for a player's retail BIOS image, built once on this machine by the
 * toolchain beside the executable (its build script, run as a child with an argument vector),
 * cached under cache/bios/ and loaded with dlopen; the module's interface is checked, it receives
 * the compiled-code callback table and the host table, and its backend is registered. Start-up and
 * the launcher's BIOS preparation job call acquire on their own thread. */
#ifndef PSX_EXEC_PSX_BIOS_MODULE_H
#define PSX_EXEC_PSX_BIOS_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include "exec/psx_bios_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_BIOS_MODULE_ABI 2u

/* Handed to psx_bios_module_init; built on the host's stack for that call only. */
typedef struct PsxBiosHostTable {
    uint32_t size; /* 192 */
    void* psx_arith_overflow;
    void* psx_break;
    void* psx_unaligned_access;
    void* psx_rfe_escape_check;
    void* dirty_ram_dispatch;
    void* dirty_ram_is_dirty;
    void* dirty_ram_text_native_ok;
    void* psx_kernel_bless_dispatchable;
    void* psx_game_address_in_text;
    void* fntrace_is_game_started;
    void* fntrace_record;
    void* debug_server_trace_dispatch;
    void* debug_server_log_probe;
    void* psx_segment_miss_record_kind;
    void* g_psx_bios_hle_hook;
    void* g_psx_dispatch_depth;
    void* g_dispatch_static_hits;
    void* g_debug_current_func_addr;
    void* g_psx_bail_flattened;
    void* g_psx_ram_mask;
    void* s_frame_count;
    void* g_psx_mod_guest_functions;
    void* psx_mod_dispatch_guest_function;
} PsxBiosHostTable;
#ifdef __cplusplus
static_assert(sizeof(PsxBiosHostTable) == 192, "module interface: the host table is 192 bytes");
#endif

/* The slots that belong to the layers above guest execution (diagnostics, mods); start-up fills
 * them once. Unfilled function slots get functions that do nothing. */
typedef struct PsxBiosModuleUpperSlots {
    void* fntrace_record;
    void* debug_server_trace_dispatch;
    void* debug_server_log_probe;
    void* psx_segment_miss_record_kind;
    void* g_psx_mod_guest_functions;
    void* psx_mod_dispatch_guest_function;
} PsxBiosModuleUpperSlots;
void psx_bios_module_set_upper_slots(const PsxBiosModuleUpperSlots* slots);

const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_dir, int allow_build, char* err,
                                              size_t err_size);
const PsxBiosBackend* psx_bios_module_load(const char* module_path, char* err, size_t err_size);
int psx_bios_module_is_cached(const char* bios_path, const char* exe_dir);
int psx_bios_module_cache_path(const char* exe_dir, const char* token, uint32_t crc, char* buf, size_t size);
/* The model id of a known retail image, else null. */
const char* psx_bios_module_known_id(uint32_t crc, uint32_t size);
int psx_bios_module_supported(const char* exe_dir);
void psx_bios_module_fill_callbacks(PsxBiosHostTable* table);
void psx_bios_module_set_progress(void (*fn)(void* ctx, float fraction, const char* text), void* ctx);
const char* psx_bios_module_last_message(void);
/* One line of the build's output through the progress rules (exposed for tests). */
void psx_bios_module_parse_progress(const char* line);

#ifdef __cplusplus
}
#endif

#endif
