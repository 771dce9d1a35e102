// The debug server's command table (see the header) and the argument helpers its handlers share.
// Names are unique, so a lookup's result does not depend on the order; families that are not
// built yet are simply absent and answer "unknown command".
#include "debug/debug_commands.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/psx_assert.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "platform/confined_file.h"
#include "platform/text_number.h"

namespace {

// Builds the command name and its handler from one token, so CMD(ping) becomes {"ping",
// handle_ping}. The token is only stringized and pasted, which is why a keyword such as continue
// works here too. An entry whose name differs from its handler, such as dump_ram, is written out
// by hand.
#define CMD(name) {#name, handle_##name}
const DebugCommand s_commands[] = {
    // Session and control
    CMD(ping), CMD(frame), CMD(quit), CMD(history), CMD(first_failure), CMD(set_snapshot), CMD(get_snapshots),
    CMD(record_frame), CMD(record_frame_dump), CMD(record_reads_dump), CMD(idle_skip), CMD(vsync_query_hle),
    CMD(warm_cd_route), CMD(pause), CMD(continue), CMD(step), CMD(run_to_frame), CMD(savestate), CMD(savestate_status),
    CMD(snapshot_status), CMD(rewind_status), CMD(overlay_status), CMD(overlay_image), CMD(host_osd_shot), CMD(menu_host),
    CMD(perf), CMD(display_timing), CMD(dynres), CMD(data_shards), CMD(lockstep), CMD(lockstep_func),
    // Input injection and overrides
    CMD(press), CMD(set_input), CMD(clear_input), CMD(pad_status), CMD(host_button), CMD(host_key), CMD(host_mouse),
    CMD(host_pause), CMD(debug_key), CMD(turbo), CMD(turbo_state),
    // Memory access
    CMD(get_registers), CMD(read_ram), {"dump_ram", handle_read_ram}, CMD(write_ram), CMD(mem_words),
    CMD(read_frame_ram),
    // Pictures
    {"screenshot", handle_present_screenshot}, CMD(screenshot_file), CMD(screenshot_hires), CMD(dump_buffer),
    CMD(wide_shot), CMD(wide_full), CMD(screenshot_wide_hires), CMD(present_shot), CMD(present_shot_seq),
    {nullptr, nullptr},
};
#undef CMD

// Holds only pointers, so the length of each family is unknown here and the search relies on the
// null name that ends it.
const DebugCommand* const s_families[] = {
    debug_trace_commands,
    debug_route_commands,
    debug_dirty_commands,
    debug_probe_commands,
    debug_cdrom_commands,
    debug_freeze_commands,
    debug_module_commands,
    debug_game_commands,
    debug_gpu_commands,
    debug_spu_commands,
    debug_irq_commands,
    debug_history_commands,
    debug_profile_commands,
    debug_fn_commands,
    debug_bios_commands,
    debug_gte_commands,
    debug_sio_commands,
    debug_pgxp_commands,
};

// Keeps the pointers as given, without copying the tables, so an added family must stay alive as
// long as lookups can run. Slots from s_added_count up are null.
const DebugCommand* s_added[kDebugAddedFamiliesMax];
int s_added_count = 0;

}  // namespace

// Gives the main table alone; commands from the built-in and added families are reached through
// debug_command_find.
const DebugCommand* debug_command_table(void) { return s_commands; }

void debug_command_add_family(const DebugCommand* family) {
    // Looking for a duplicate before the capacity check lets a family be added again even when all
    // 16 slots are taken; only a 17th distinct one trips the assertion.
    for (int i = 0; i < s_added_count; ++i)
        if (s_added[i] == family) return;
    if (!family) return;
    // The families are the build's own, added once at start-up: a full table is a build that
    // outgrew it, and a family dropped there would answer "unknown command" for all its commands.
    PSX_ASSERT(s_added_count < kDebugAddedFamiliesMax, "debug command family %d of at most %d", s_added_count + 1,
               kDebugAddedFamiliesMax);
    s_added[s_added_count++] = family;
}

// Linear search by strcmp through the main table, the built-in families, then the added ones,
// stopping at the first match.
const DebugCommand* debug_command_find(const char* name) {
    if (!name) return nullptr;
    for (const DebugCommand* c = s_commands; c->name; ++c)
        if (std::strcmp(c->name, name) == 0) return c;
    for (const DebugCommand* family : s_families)
        for (const DebugCommand* c = family; c->name; ++c)
            if (std::strcmp(c->name, name) == 0) return c;
    // Bounded by the count because the unused slots are null and must not be dereferenced.
    for (int i = 0; i < s_added_count; ++i)
        for (const DebugCommand* c = s_added[i]; c->name; ++c)
            if (std::strcmp(c->name, name) == 0) return c;
    return nullptr;
}

// On false, *out is left untouched, so a caller can preset a default.
bool debug_arg_hex(const char* line, const char* key, uint32_t* out) {
    char buf[32];
    if (!json_get_str(line, key, buf, sizeof buf)) return false;
    const char* p = buf;
    // Steps over the prefix so the scan starts at a digit: "0x1F" is read from "1F".
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    *out = uint32_t(text_scan_hex(p, 0xFFFFFFFFu).value);
    return true;
}

// Formats into a stack buffer first and touches the string's own storage only for longer text.
// Arguments must not point into out, since growing it can move its buffer.
void debug_text_add(std::string& out, const char* fmt, ...) {
    char local[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf returns the full length without the terminator, so 1023 characters still fit and
    // 1024 take the second pass.
    if (size_t(n) < sizeof local) {
        out.append(local, size_t(n));
        return;
    }
    const size_t at = out.size();
    // The extra byte is room for the terminator vsnprintf writes, trimmed off afterwards: 1500
    // characters grow the string by 1501, then leave it 1500 longer.
    out.resize(at + size_t(n) + 1);
    // The first pass used up the argument list, so it has to be started afresh.
    va_start(ap, fmt);
    std::vsnprintf(&out[at], size_t(n) + 1, fmt, ap);
    va_end(ap);
    out.resize(at + size_t(n));
}

// Text without a leading number gives 0 and an overflowing one the largest value, both still with
// true.
bool debug_arg_u64(const char* line, const char* key, uint64_t* out) {
    char buf[40];
    if (!json_get_str(line, key, buf, sizeof buf)) return false;
    *out = std::strtoull(buf, nullptr, 0);
    return true;
}

FILE* debug_open_output(const char* line, const char* fallback, char* path, unsigned size, const char** why) {
    // The fallback goes through the same confinement as a requested path, and path holds the name
    // used when the call returns.
    if (!json_get_str(line, "path", path, size)) std::snprintf(path, size, "%s", fallback);
    const int fd = psx_open_confined(debug_server_output_dir(), path, why);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "wb");
    // A failed fdopen does not take over the descriptor, so it is closed here; on success fclose
    // by the caller releases both.
    if (!f) {
        ::close(fd);
        *why = "cannot open file";
    }
    return f;
}

std::string debug_output_file(const char* line, const char* fallback, char* path, unsigned size, const char** why) {
    FILE* f = debug_open_output(line, fallback, path, size, why);
    if (!f) return std::string();
    std::fclose(f);
    return std::string(debug_server_output_dir()) + "/" + path;
}
