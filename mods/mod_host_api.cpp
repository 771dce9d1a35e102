// Host interface for plug-ins (see mod_host_api.h) and the table handed to plug-in libraries.
// A caller is "in scope" while a host-output hook of a netplay session runs; it then reads guest
// memory without side effects and writes nothing. An output-only caller (a host-output plug-in of
// a netplay session) never writes guest memory.
#include "mods/mod_host_api.h"

#include <cstring>
#include <mutex>
#include <string>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/memory_arenas.h"
#include "gpu/gpu.h"
#include "mods/mod_controller_hooks.h"
#include "mods/mod_disc.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_plugins.h"
#include "mods/mod_resident.h"
#include "mods/mod_runtime.h"
#include "mods/mod_snapshot.h"
#include "mods/mod_texture_banks.h"

namespace {

using AmbertideV4::mod_current_plugin;

// The name field holds 63 characters and the terminator; registration refuses longer names, which
// is what keeps its strcpy within bounds.
struct Command {
    char name[64];
    int (*fn)(const char*, char*, uint32_t);
};
struct Commands {
    Command records[16] = {};
    int count = 0;
};
Commands g_mod_commands;
// Guards the command table only. It is not held while a command runs.
std::mutex g_mod_commands_lock;

// The names live in the table itself: a caller's text may be a temporary.
struct Counter {
    std::string name;
    uint64_t value = 0;
    // The vblank count at the latest addition, which shows how recently the counter moved.
    uint64_t stamp = 0;
};
struct Counters {
    Counter records[128];
    int count = 0;
    // The sum of the amounts that found no free record, not the number of such calls.
    uint64_t overflow = 0;
};
Counters g_mod_counters;

bool in_scope() { return psx_mod_host_output_scope() != 0; }

// True only when a netplay session runs and the plug-in whose callback is running is marked as
// host output. With no current plug-in it is false, so the host's own calls are not restricted by
// it.
bool output_only_caller() {
    const auto* p = mod_current_plugin();
    return AmbertideV4::mod_runtime_online() && p && p->netplay_host_output;
}

// Writes are dropped in more cases than reads are redirected: an output-only caller outside the
// scope still reads through the normal path, but its writes go nowhere.
bool writes_dropped() { return in_scope() || output_only_caller(); }

// Fetches the aligned word around the address, or 0 when the peek fails. The narrower reads cut
// their part out of this word.
uint32_t peek(uint32_t address) {
    uint32_t w = 0;
    return psx_peek_word(address & ~3u, &w) ? w : 0;
}

// Finds a resource in the committed plan by the running plug-in's own package and feature, so a
// plug-in cannot reach another feature's resource by name. Without a current plug-in, an
// initialised runtime or a valid plan it returns null. The pointer refers into the plan and is not
// a copy.
const AmbertideV4::ModResolution::Resource* current_resource(const char* name, bool with_bytes) {
    const auto* p = mod_current_plugin();
    if (!name || !*name || !p || !AmbertideV4::mod_runtime_initialised()) return nullptr;
    const AmbertideV4::ModResolution& plan = AmbertideV4::mod_runtime_plan();
    if (!plan.ok) return nullptr;
    for (const auto& r : plan.resources) {
        if (r.package_id != p->package_id || r.feature_id != p->feature_id || r.resource_id != name) continue;
        // When bytes are wanted, a matching record without loaded data is passed over and the
        // search goes on. Callers that ask for bytes may therefore use `data` without a null
        // check.
        if (!with_bytes || r.data) return &r;
    }
    return nullptr;
}

}  // namespace

extern "C" {

uint32_t psx_mod_read_word(uint32_t address) { return in_scope() ? peek(address) : psx_read_word(address); }
uint16_t psx_mod_read_half(uint32_t address) {
    // Guest memory is little-endian: an address ending in binary 10 shifts by 16 and takes the
    // upper half.
    return in_scope() ? uint16_t(peek(address) >> ((address & 2) * 8)) : uint16_t(psx_read_half(address));
}
uint8_t psx_mod_read_byte(uint32_t address) {
    // The low two address bits pick the byte: an address ending in 3 shifts by 24 and takes the
    // top one.
    return in_scope() ? uint8_t(peek(address) >> ((address & 3) * 8)) : uint8_t(psx_read_byte(address));
}
void psx_mod_write_word(uint32_t address, uint32_t value) {
    if (!writes_dropped()) psx_host_write_word(address, value);
}
void psx_mod_write_half(uint32_t address, uint16_t value) {
    if (!writes_dropped()) psx_host_write_half(address, value);
}
void psx_mod_write_byte(uint32_t address, uint8_t value) {
    if (!writes_dropped()) psx_host_write_byte(address, value);
}
void psx_mod_write_code_word(uint32_t address, uint32_t word) {
    if (writes_dropped()) return;
    psx_host_write_word(address, word);
    // The range is marked by physical address, so 0x80010000 and 0xA0010000 mark the same word.
    // Plain word writes do not mark it, so patched instructions should go through this function.
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}
uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment) {
    return in_scope() ? 0 : psx_mod_memory_alloc(size, alignment);
}

uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment) {
    return in_scope() ? 0 : psx_mod_gpu_dma_memory_alloc(size, alignment);
}

uint32_t psx_mod_display_width(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return uint32_t(info.width);
}
uint32_t psx_mod_display_height(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return uint32_t(info.height);
}

// The search for an existing name comes before the capacity check, so a command can still be
// replaced when all 16 records are in use.
int psx_mod_register_command(const char* name, int (*fn)(const char*, char*, uint32_t)) {
    if (!name || !*name || std::strlen(name) >= 64 || !fn) return 0;
    std::lock_guard<std::mutex> hold(g_mod_commands_lock);
    for (int i = 0; i < g_mod_commands.count; i++)
        if (std::strcmp(g_mod_commands.records[i].name, name) == 0) return g_mod_commands.records[i].fn = fn, 1;
    if (g_mod_commands.count == 16) return 0;
    Command& c = g_mod_commands.records[g_mod_commands.count++];
    std::strcpy(c.name, name);
    c.fn = fn;
    return 1;
}

// Looks the command up under the lock, then calls it after the lock is released. A command can
// thus register or run other commands; with the lock held, that would lock a non-recursive mutex
// twice. Since -1 also reports a missing command, one that returns -1 itself looks the same to the
// caller.
int psx_mod_run_command(const char* name, const char* argument, char* reply, int32_t reply_size) {
    if (!reply || reply_size <= 0) return -1;
    int (*fn)(const char*, char*, uint32_t) = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_mod_commands_lock);
        // A null name skips the loop and ends as an unknown command.
        for (int i = 0; name && i < g_mod_commands.count; i++)
            if (std::strcmp(g_mod_commands.records[i].name, name) == 0) fn = g_mod_commands.records[i].fn;
    }
    // Cleared before the lookup result is checked, so the caller finds an empty string even when
    // the command does not exist.
    reply[0] = '\0';
    if (!fn) return -1;
    const int r = fn(argument ? argument : "", reply, uint32_t(reply_size));
    // Forces a terminator whatever the command wrote: with a reply size of 8, at most 7 characters
    // remain.
    reply[reply_size - 1] = '\0';
    return r;
}

// Adds to the record of that name or creates it. An amount of 0 still creates the record or
// refreshes its stamp.
void psx_mod_counter_add(const char* name, uint32_t amount) {
    if (!name || !*name) return;
    for (int i = 0; i < g_mod_counters.count; i++) {
        Counter& c = g_mod_counters.records[i];
        if (c.name != name) continue;
        c.value += amount;
        c.stamp = mod_runtime_vblanks();
        return;
    }
    // A full table only turns away new names; the 128 existing counters were searched first and
    // keep counting.
    if (g_mod_counters.count == 128) {
        g_mod_counters.overflow += amount;
        return;
    }
    g_mod_counters.records[g_mod_counters.count++] = {name, amount, mod_runtime_vblanks()};
}

// The return value is the full count and can exceed `capacity`, so a caller must read no more than
// the smaller of the two. A capacity of 0 copies nothing and just asks for the count; null output
// arrays are skipped.
int32_t psx_mod_counters_snapshot(const char** names_out, uint64_t* values_out, uint64_t* stamps_out, int32_t capacity,
                                  uint64_t* overflow_out) {
    for (int32_t i = 0; i < capacity && i < g_mod_counters.count; i++) {
        const Counter& c = g_mod_counters.records[i];
        // The pointer stays good while counters are added, because records never move and names
        // are not changed. Clearing the table ends its validity.
        if (names_out) names_out[i] = c.name.c_str();
        if (values_out) values_out[i] = c.value;
        if (stamps_out) stamps_out[i] = c.stamp;
    }
    if (overflow_out) *overflow_out = g_mod_counters.overflow;
    return g_mod_counters.count;
}

void psx_mod_counters_clear_for_tests(void) { g_mod_counters = Counters{}; }

int psx_mod_current_resource_path(const char* name, char* out, int32_t size) {
    if (out && size > 0) out[0] = '\0';
    if (!out || size <= 0) return 0;
    const auto* r = current_resource(name, false);
    if (!r) return 0;
    const std::string path = r->path.string();
    // A path that does not fit is refused, never cut short: 10 bytes of path need a size of 11.
    // The output then stays empty, as set at the top.
    if (path.empty() || path.size() + 1 > size_t(size)) return 0;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 1;
}

// Hands out the address of the loaded bytes as a 64-bit integer, without copying them. The storage
// belongs to the plan's resource, so the caller must not free it. Both outputs are required;
// whichever is given is zeroed first, so a failure leaves no old value behind.
int psx_mod_current_resource_bytes(const char* name, uint64_t* out_data, uint64_t* out_size) {
    if (out_data) *out_data = 0;
    if (out_size) *out_size = 0;
    if (!out_data || !out_size) return 0;
    const auto* r = current_resource(name, true);
    if (!r) return 0;
    *out_data = uint64_t(reinterpret_cast<uintptr_t>(r->data->data()));
    *out_size = r->data->size();
    return 1;
}

}  // extern "C"

namespace AmbertideV4 {

namespace {
// The table is filled by position, so the order here must match the members of PsxModHostApi
// exactly. A null entry holds its member's place; dropping one would shift every later function
// into the wrong slot.
PsxModHostApi make_api() {
    return {
        sizeof(PsxModHostApi),
        PSX_PLUGIN_API_VERSION,
        psx_mod_register_activation_plugin,
        psx_mod_register_session_reset_plugin,
        psx_mod_register_vblank_plugin,
        psx_mod_register_pcm_plugin,
        psx_mod_register_savestate_plugin,
        psx_mod_register_option_changed_plugin,
        psx_mod_register_function_entry_plugin,
        psx_mod_register_function_filter_plugin,
        psx_mod_register_guest_function_plugin,
        psx_mod_register_instruction_plugin,
        psx_mod_register_memory_address_plugin,
        psx_mod_set_function_replacement,
        psx_mod_finish_function,
        psx_mod_game_started,
        psx_mod_option_value,
        psx_mod_current_option_value,
        psx_mod_current_resource_path,
        psx_mod_read_word,
        psx_mod_read_half,
        psx_mod_read_byte,
        psx_mod_write_word,
        psx_mod_write_half,
        psx_mod_write_byte,
        psx_mod_write_code_word,
        psx_mod_alloc_guest_memory,
        psx_mod_counter_add,
        psx_mod_register_command,
        psx_mod_register_snapshot_provider,
        psx_mod_display_width,
        psx_mod_display_height,
        psx_mod_set_controller_source,
        psx_mod_set_controller_source_connected,
        psx_mod_set_pad_transform,
        psx_mod_call_guest,
        psx_mod_call_guest_uncharged_counted,
        psx_mod_host_write_ram,
        psx_mod_dma_write_ram,
        psx_mod_spu_upload,
        psx_mod_psyq_load_image,
        psx_mod_define_texture_bank,
        psx_mod_forget_texture_bank_range,
        psx_mod_set_texture_bank_resolver,
        psx_mod_set_texture_bank_batching,
        psx_mod_alloc_texture_packet_memory,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        // Render passes: filled by the host with the renderer's side.
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        psx_mod_current_resource_bytes,
        psx_mod_append_disc_extent,
        psx_mod_append_cdda_tracks,
        psx_mod_replace_disc_file,
        psx_mod_mounted_disc,
        psx_mod_read_disc_file,
        psx_mod_disc_file_extent,
        psx_resident_prepare,
        psx_resident_file_count,
        psx_resident_file,
        psx_resident_file_lba,
        psx_resident_file_stock,
        psx_resident_modified_files,
        psx_resident_find_lba,
        psx_resident_derived_count,
        psx_resident_derived,
        psx_resident_emit,
        psx_resident_guest_ranges_match,
        psx_resident_record,
        psx_mod_resident_cd_read,
        psx_mod_resident_cd_sector,
        nullptr,  // host_symbol: the host fills it with its export table
    };
}
// Built on first use and kept for the life of the process, so every caller shares one table at a
// fixed address.
PsxModHostApi& api() {
    static PsxModHostApi table = make_api();
    return table;
}
}  // namespace

const PsxModHostApi* mod_plugin_host_api() { return &api(); }

// Lets the host write entries into the shared table in place. A plug-in that already holds the
// pointer sees them too, unless it copied the table earlier.
void mod_plugin_host_api_attach(void (*fill)(PsxModHostApi* table)) {
    if (fill) fill(&api());
}

}  // namespace AmbertideV4
