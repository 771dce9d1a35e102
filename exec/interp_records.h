// What other folders place in or read from the interpreter's records beyond the readers beside
// each record: entries the debug server's reports list, placed as a run would have left them,
// and the mods' function override as installed.
#pragma once
#include <stdint.h>

#include "exec/dirty_ram_interp.h"
#include "exec/interp_debug_logs.h"
#include "exec/interp_hooks.h"

inline void interp_place_pc_entry(uint32_t index, const DirtyRamPcEntry& entry) {
    g_interp_pc_table.g_dirty_ram_pc_table[index] = entry;
}
inline void interp_place_block_log(const DirtyRamBlockLog& log, uint64_t seq) {
    g_interp_debug.g_dirty_ram_block_log = log;
    g_interp_debug.g_dirty_ram_block_log_seq = seq;
}
inline void interp_set_insn_log_seq(uint64_t seq) { g_interp_counts.g_dirty_ram_insn_log_seq = seq; }
inline int (*interp_func_override_hook())(CPUState*, uint32_t) { return g_interp_hook_settings.g_psx_func_override_hook; }
