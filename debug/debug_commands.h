// The debug server's command table and what its handlers share: every handler is called as
// handler(id, request line) on the emulation thread while a command runs (debug_server.h), reads
// its arguments with json_get_int / json_get_str and answers through the reply writers.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <string>

typedef void (*DebugHandler)(int id, const char* line);
struct DebugCommand {
    const char* name;
    DebugHandler handler;
};

// The entry whose name equals `name` exactly (case-sensitive); null for an unknown name.
const DebugCommand* debug_command_find(const char* name);
// The table, ending with the entry whose name is null.
const DebugCommand* debug_command_table(void);

// An address or value argument: hexadecimal text with or without 0x (a bare JSON number reaches
// here as 0x text, so it reads as decimal); false when the key is absent.
bool debug_arg_hex(const char* line, const char* key, uint32_t* out);
// A path argument (512 bytes) opened for writing inside the server's output folder: the FILE*,
// or null with the refusal text in *why. `fallback` is used when the key is absent.
FILE* debug_open_output(const char* line, const char* fallback, char* path, unsigned size, const char** why);
// The same check for a writer that opens the file by name: the file is made inside the output
// folder now and its full path returned; empty with *why set when refused.
std::string debug_output_file(const char* line, const char* fallback, char* path, unsigned size, const char** why);

// printf into the end of a reply being built (replies sent as one piece).
void debug_text_add(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// An unsigned number in text with C base prefixes ("0x" hexadecimal, "0" octal, else decimal),
// as far as it reads; false when the key is absent.
bool debug_arg_u64(const char* line, const char* key, uint64_t* out);

// Command families kept in files of their own (debug_<family>_cmds.cpp), each a table ending
// with a null entry; the lookup walks the main table, then these.
extern const DebugCommand debug_trace_commands[];
extern const DebugCommand debug_route_commands[];
extern const DebugCommand debug_dirty_commands[];
extern const DebugCommand debug_probe_commands[];
extern const DebugCommand debug_cdrom_commands[];
extern const DebugCommand debug_freeze_commands[];
extern const DebugCommand debug_module_commands[];
extern const DebugCommand debug_game_commands[];
extern const DebugCommand debug_gpu_commands[];
extern const DebugCommand debug_spu_commands[];
extern const DebugCommand debug_irq_commands[];
extern const DebugCommand debug_history_commands[];
extern const DebugCommand debug_profile_commands[];
extern const DebugCommand debug_fn_commands[];
extern const DebugCommand debug_bios_commands[];
extern const DebugCommand debug_gte_commands[];
extern const DebugCommand debug_sio_commands[];
extern const DebugCommand debug_pgxp_commands[];
// Families whose handlers live above the debug server (renderer, presenter, host video), added by
// start-up before the server starts; walked after the ones above. Adding a table twice keeps one.
constexpr int kDebugAddedFamiliesMax = 16;
void debug_command_add_family(const DebugCommand* family);

// Server start: the function-entry trace filter back to inactive over the whole address space,
// then armed from PSX_FN_FILTER when that holds a window lo < hi.
void debug_fn_trace_server_start(void);

// Ends the process for `quit` once its reply has gone out.
void debug_server_quit_now(void);

// Handlers, one per family file.
#define DEBUG_HANDLER(name) void handle_##name(int id, const char* line)
// Session and control
DEBUG_HANDLER(ping); DEBUG_HANDLER(frame); DEBUG_HANDLER(quit);
DEBUG_HANDLER(savestate); DEBUG_HANDLER(savestate_status); DEBUG_HANDLER(rewind_status);
DEBUG_HANDLER(history); DEBUG_HANDLER(first_failure); DEBUG_HANDLER(set_snapshot); DEBUG_HANDLER(get_snapshots);
DEBUG_HANDLER(record_frame); DEBUG_HANDLER(record_frame_dump); DEBUG_HANDLER(record_reads_dump);
DEBUG_HANDLER(idle_skip); DEBUG_HANDLER(vsync_query_hle); DEBUG_HANDLER(warm_cd_route);
DEBUG_HANDLER(snapshot_status); DEBUG_HANDLER(overlay_status); DEBUG_HANDLER(overlay_image); DEBUG_HANDLER(host_osd_shot);
DEBUG_HANDLER(menu_host); DEBUG_HANDLER(perf); DEBUG_HANDLER(display_timing); DEBUG_HANDLER(dynres);
DEBUG_HANDLER(data_shards); DEBUG_HANDLER(lockstep); DEBUG_HANDLER(lockstep_func);
DEBUG_HANDLER(pause); DEBUG_HANDLER(continue); DEBUG_HANDLER(step); DEBUG_HANDLER(run_to_frame);
// Input injection and overrides
DEBUG_HANDLER(press); DEBUG_HANDLER(set_input); DEBUG_HANDLER(clear_input); DEBUG_HANDLER(pad_status);
DEBUG_HANDLER(host_button); DEBUG_HANDLER(host_key); DEBUG_HANDLER(host_mouse); DEBUG_HANDLER(host_pause);
DEBUG_HANDLER(debug_key); DEBUG_HANDLER(turbo); DEBUG_HANDLER(turbo_state);
// Memory access
DEBUG_HANDLER(read_ram); DEBUG_HANDLER(write_ram); DEBUG_HANDLER(mem_words); DEBUG_HANDLER(get_registers);
DEBUG_HANDLER(read_frame_ram);
// Pictures
DEBUG_HANDLER(present_screenshot); DEBUG_HANDLER(screenshot_file); DEBUG_HANDLER(screenshot_hires);
DEBUG_HANDLER(dump_buffer); DEBUG_HANDLER(wide_shot); DEBUG_HANDLER(wide_full); DEBUG_HANDLER(screenshot_wide_hires);
DEBUG_HANDLER(present_shot); DEBUG_HANDLER(present_shot_seq);
#undef DEBUG_HANDLER
