// Compiled-module commands of the debug server: the loader's and background compiler's status,
// candidates, native execution switches and block list, interrupt-check suppression, shadow
// comparison, capture and dumps of the RAM pages holding dirty code (exec/overlay_loader_diag.h);
// and the frame loop's turbo settings and load transitions (through debug_game.h). Emulation
// thread, inside a command.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "cdrom/cdrom.h"
#include "core/crc32.h"
#include "core/dirty_ram.h"
#include "core/game_phase.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "debug/debug_commands.h"
#include "debug/debug_game.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "exec/autocompile.h"
#include "exec/irq_delivery.h"
#include "exec/overlay_capture.h"
#include "exec/overlay_loader_diag.h"
#include "platform/confined_file.h"

namespace {

using ull = unsigned long long;

bool hex_arg(const char* line, const char* key, uint32_t* out) { return debug_arg_hex(line, key, out); }

// A loader text copied in with quotes and backslashes escaped (control bytes too).
std::string escaped(const char* text, size_t max) {
    // Null text counts as empty, so a loader string that was never set prints as "".
    std::string cut(text ? text : "");
    // The cut comes before the escaping, so max limits source bytes and an escape sequence is not
    // split by it. The escaped text can be longer than max.
    if (cut.size() > max) cut.resize(max);
    std::vector<char> out(cut.size() * 6 + 1);
    json_escape_string(out.data(), out.size(), cut.c_str());
    return out.data();
}

// Builds one JSON object in pieces: each block fetches one group of counters and appends its
// fields with a leading comma, and the last block writes the closing brace. The first block must
// therefore stay first and the last one last. The structs are zeroed before the getters fill them,
// so a field a getter leaves alone prints as 0.
void handle_overlay_loader_status(int id, const char*) {
    OverlayLoaderStatus st{};
    overlay_loader_get_status(&st);
    std::string out;
    debug_text_add(out,
                   "{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\",\"file_found\":%d,"
                   "\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"",
                   id, st.active, st.registered, st.regions_checked, st.last_crc, st.file_found, escaped(st.cache_dir, 766).c_str(),
                   escaped(st.game_id, 64).c_str(), escaped(overlay_loader_last_msg(), 510).c_str());
    if (st.checked_count > 0) {
        out += ",\"checked\":[";
        // Prints at most eight CRCs even when checked_count is higher. The list is left out of the
        // reply altogether when nothing was checked, so a client must accept a missing "checked"
        // key.
        for (int i = 0; i < st.checked_count && i < 8; ++i) debug_text_add(out, "%s\"0x%08X\"", i ? "," : "", st.checked[i]);
        out += "]";
    }
    OverlayLoaderCounters c{};
    overlay_loader_get_counters(&c);
    // The casts to ull are needed because the 64-bit counters may be unsigned long on the host,
    // while %llu expects unsigned long long in a variable argument list.
    debug_text_add(out,
                   ",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,\"unregistered_funcs\":%u,\"dispatch_native\":%llu,"
                   "\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\","
                   "\"last_write_size\":%u",
                   c.regions, c.loads, c.invalidations, c.revalidations, c.unregistered_funcs, (ull)c.dispatch_native,
                   (ull)c.dispatch_interp_fallback, (ull)c.stale_blocked, c.last_write_pc, c.last_write_addr, c.last_write_size);
    OverlayLoaderReloadDebug r{};
    overlay_loader_get_reload_debug(&r);
    // Values come partly from the struct and partly from single getters, matched to the keys
    // purely by position. A new field needs its key, format and argument at the same place in all
    // three.
    debug_text_add(out,
                   ",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\",\"r0_crc_live\":\"0x%08X\","
                   "\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\",\"gen_fastpath\":%llu,\"range_links\":%d,"
                   "\"range_index_overflow\":%d,\"lazy_manifests\":%d,\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,"
                   "\"pair_aliases\":%llu,\"segment_alias_interp\":%llu,\"segment_native\":%llu",
                   r.r0_valid, r.r0_writes_since_invalid, r.r0_fn_lo, r.r0_fn_hi, r.r0_crc_live, r.reval_attempts, r.reval_crc_miss,
                   r.last_reval_crc, (ull)overlay_loader_gen_fastpath(), overlay_loader_range_link_count(),
                   overlay_loader_range_index_overflow(), overlay_loader_lazy_manifest_count(), overlay_loader_lazy_manifest_overflow(),
                   (ull)overlay_loader_candidate_overflow(), (ull)overlay_loader_pair_aliases(), (ull)overlay_loader_segment_alias_interp(),
                   (ull)overlay_loader_segment_native());
    uint64_t d[6] = {};
    // The six outputs have no names here; their meaning is the order of the irq_ keys below, from
    // irq_need_defer at d[0] to irq_skip_nested at d[5]. Reordering either side mislabels the
    // counters.
    psx_interrupt_delivery_diag(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
    debug_text_add(out,
                   ",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
                   "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu",
                   (ull)d[0], (ull)d[1], (ull)d[2], (ull)d[3], (ull)d[4], (ull)d[5]);
    OverlayCiSkipDiag ci{};
    overlay_loader_get_ci_skip_diag(&ci);
    long warm = 0, pending = 0;
    overlay_loader_image_warm(&warm, &pending);
    // Ends the object opened in the first block, so any further fields have to be appended before
    // this call.
    debug_text_add(out,
                   ",\"ci_skip_unit\":%llu,\"ci_skip_supp\":%llu,\"ci_skip_none\":%llu,\"ci_skip_sr\":%llu,\"ci_skip_deliv\":%llu,"
                   "\"ci_enter\":%llu,\"call_unit_depth\":%d,\"image_warm_loaded\":%ld,\"image_warm_pending\":%ld}\n",
                   (ull)ci.unit, (ull)ci.supp, (ull)ci.none, (ull)ci.sr, (ull)ci.deliv, (ull)ci.enter, overlay_loader_call_unit_depth(),
                   warm, pending);
    debug_server_send_line(out.c_str());
}

// A loader dump into a buffer of `size` bytes as the value of `key`.
template <class Dump>
void send_dump(int id, const char* key, size_t size, Dump dump) {
    // The dump must itself be valid JSON, since it goes into the reply unquoted and unescaped.
    std::string buf(size, '\0');
    const int n = dump(&buf[0], int(size));
    // Fits the string to the length the dump returned, leaving room for its terminator: with an
    // 8192-byte buffer a return of 9000 is held to 8191. Zero or a negative return gives an empty
    // string, which is sent as null so that the reply still parses.
    buf.resize(n > 0 ? std::min<size_t>(size_t(n), size - 1) : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}\n", id, key, buf.empty() ? "null" : buf.c_str());
}

// Chooses among three dumps: without "pc" the whole candidate list, with "pc" the candidates at
// that address, and with "pc" plus a nonzero "lazy" the lazy entries there. "lazy" without "pc"
// has no effect.
void handle_overlay_candidates(int id, const char* line) {
    uint32_t pc = 0;
    const bool at = hex_arg(line, "pc", &pc);
    const bool lazy = json_get_int(line, "lazy", 0) != 0;
    send_dump(id, "candidates", 65536, [&](char* b, int n) {
        return !at ? overlay_loader_dump_candidates(b, n) : lazy ? overlay_loader_dump_lazy_at(pc, b, n) : overlay_loader_dump_candidates_at(pc, b, n);
    });
}

// Reads neither the request nor any loader state; the answer is this error whatever the line
// holds.
void handle_overlay_static_entries(int id, const char*) {
    debug_server_send_error(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

void handle_overlay_rescan(int id, const char*) {
    overlay_loader_rescan();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_overlay_native_on(int id, const char*) {
    overlay_loader_set_native_exec(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}\n", id);
}
void handle_overlay_native_off(int id, const char*) {
    overlay_loader_set_native_exec(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}\n", id);
}

// Edits the block list and then reports it, so the same command with no arguments is a plain
// query.
void handle_overlay_native_block(int id, const char* line) {
    // Clearing comes before adding, which lets one request with both "clear" and "addr" replace
    // the whole list by that single address. In the other order the new address would be wiped at
    // once.
    if (json_get_int(line, "clear", 0) != 0) overlay_loader_native_block_clear();
    uint32_t addr = 0;
    if (hex_arg(line, "addr", &addr)) overlay_loader_native_block_add(addr);
    uint32_t list[64];
    // Read back after the edits, so the reply shows the list as it now stands. The loop below
    // indexes by the returned count, which has to stay within the 64 slots passed in.
    const int n = overlay_loader_native_block_list(list, 64);
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id, n, (ull)overlay_loader_native_block_hits());
    for (int i = 0; i < n; ++i) debug_text_add(out, "%s\"0x%08X\"", i ? "," : "", list[i]);
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_overlay_native_ring(int id, const char*) {
    // A 2 MiB buffer on the heap, far too large for a local array. The length is fitted as in
    // send_dump: no output becomes null, and the last byte stays reserved for the terminator.
    std::string buf(2097152, '\0');
    const int n = overlay_loader_dump_native_ring(&buf[0], int(buf.size()));
    buf.resize(n > 0 ? std::min<size_t>(size_t(n), buf.size() - 1) : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, buf.empty() ? "null" : buf.c_str());
}

void handle_overlay_native_event_granularity(int id, const char* line) {
    char mode[32];
    if (!json_get_str(line, "mode", mode, sizeof mode)) return debug_server_send_error(id, "missing mode (conservative|normal)");
    // Only the exact word "conservative" selects that mode; any other text, such as
    // "Conservative", selects normal. The reply names the mode that was set, not the text
    // received.
    const bool conservative = std::strcmp(mode, "conservative") == 0;
    psx_cycles_set_step_conservative(conservative ? 1 : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id, conservative ? "conservative" : "normal");
}

void handle_overlay_irq_suppress_on(int id, const char*) {
    // The second argument is the rate limit; 0 here means none is given, unlike
    // overlay_irq_ratelimit, which passes at least 1.
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}

void handle_overlay_irq_ratelimit(int id, const char* line) {
    int n = json_get_int(line, "n", 1);
    // Zero and negative values are raised to 1, because 0 is what the plain on command passes. The
    // reply carries the corrected number: a request with n = -5 reports a ratelimit of 1.
    n = n <= 0 ? 1 : n;
    overlay_loader_set_irq_suppress(1, n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

void handle_overlay_irq_suppress_off(int id, const char*) {
    // Taken before the switch is cleared, so the reply tells what had accumulated while
    // suppression was still set, even if clearing resets it.
    const uint64_t was = overlay_loader_get_irq_suppress();
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id, (ull)was);
}

void handle_overlay_diff_on(int id, const char*) {
    overlay_loader_set_diff_mode(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}\n", id);
}
void handle_overlay_diff_off(int id, const char*) {
    overlay_loader_set_diff_mode(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}\n", id);
}

void handle_overlay_shadow_dump(int id, const char*) { send_dump(id, "shadow", 262144, overlay_loader_dump_shadow); }
void handle_overlay_shadow_detail(int id, const char*) { send_dump(id, "detail", 8192, overlay_loader_dump_shadow_detail); }

void handle_overlay_fp_dump(int id, const char* line) {
    char path[512];
    const char* why = "cannot open file";
    // On failure `why` holds the reason for the client, with the text above as the fallback. On
    // success `path` holds the name that is reported back.
    FILE* f = debug_open_output(line, "overlay_fp.json", path, sizeof path, &why);
    if (!f) return debug_server_send_error(id, why);
    const int entries = overlay_loader_write_fp_file(f);
    // fclose stands first in the test so that the file is closed even when the writer returned a
    // negative count. Its result matters as well, since buffered data may reach the disk only at
    // this point and a full disk shows up here.
    if (std::fclose(f) != 0 || entries < 0) return debug_server_send_error(id, "write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, escaped(path, 511).c_str(), entries);
}

void handle_overlay_cps_probe(int id, const char* line) {
    uint32_t addr = 0;
    // With "addr" the probe is set and then read in the same command; without it the current probe
    // is left alone and only read. To see what a probe gathered, set it, let the game run and ask
    // again without "addr".
    if (hex_arg(line, "addr", &addr)) overlay_loader_cps_probe_set(addr);
    OverlayCpsProbe p{};
    overlay_loader_cps_probe_get(&p);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\",\"ci\":%d,"
                          "\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
                          id, p.probe_pc, (ull)p.count, p.chosen_addr, p.ci, p.chosen_nranges, p.cands_in_range, p.crc_matched, p.outcome);
}

void handle_overlay_capture_dump(int id, const char*) {
    // The capture is written out before the count is taken for the reply.
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}\n", id, overlay_capture_count());
}

// The dump folder: a relative name without ".." under the output folder, made when missing, and
// never through a link (a link to elsewhere would have the folder made outside).
bool dump_folder(const char* dir, const char** why) {
    const std::filesystem::path rel(dir);
    // The comma operator stores the reason and then yields false, so every refusal leaves `why`
    // set. The empty name is tested by itself because an empty path is not absolute and would
    // otherwise pass.
    if (!*dir || rel.is_absolute()) return *why = "dir must be a relative folder", false;
    // Compares whole path components: "a/../b" is refused even though it would end up inside,
    // while a folder called "..b" is accepted.
    for (const auto& part : rel)
        if (part == "..") return *why = "dir must not leave the output folder", false;
    return psx_make_confined_dir(debug_server_output_dir(), dir, why) != 0;
}

// Joins neighbouring dirty 4 KiB pages into runs and writes each run to its own file, named by the
// CRC-32 of its bytes. Runs with equal contents therefore share a name, and the address of a run
// is found only in the reply.
void handle_overlay_dump(int id, const char* line) {
    char lo_text[32];
    uint32_t lo = 0x98000;
    // Base 0 takes "0x98000", decimal 622592 or octal with a leading 0; text that is no number
    // gives 0 and starts at the first page. The value is an offset into RAM, not a mapped address:
    // 0x80098000 becomes page 0x80098, past the end of the bitmap for RAM of a few megabytes, and
    // the region list comes back empty.
    if (json_get_str(line, "lo", lo_text, sizeof lo_text)) lo = uint32_t(std::strtoul(lo_text, nullptr, 0));
    char dir[512] = "overlays";
    json_get_str(line, "dir", dir, sizeof dir);
    const char* why = nullptr;
    // Checked and created before any RAM is read, so a bad folder name ends the command with an
    // error and no files.
    if (!dump_folder(dir, &why)) return debug_server_send_error(id, why);
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t pages = dirty_ram_get_bitmap_word_count() * 32;
    // One bit per page, 32 pages to a word. For the default start 0x98000 the page is 152, which
    // is bit 24 of word 4.
    auto dirty = [](uint32_t page) { return (dirty_ram_get_bitmap_word(page / 32) >> (page % 32)) & 1u; };
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"regions\":[", id);
    int n = 0;
    // Shifting by 12 rounds the start down to its page. The loop has no step of its own: a clean
    // page advances it by one, and a dirty run moves it to the first page after the run.
    for (uint32_t page = lo >> 12; page < pages;) {
        if (!dirty(page)) {
            ++page;
            continue;
        }
        const uint32_t first = page;
        while (page < pages && dirty(page)) ++page;
        // `page` is already one past the run, so dirty pages 152 to 154 give address 0x98000 and
        // size 0x3000. The minimum stops the last run at the end of RAM should the bitmap reach
        // further.
        const uint32_t addr = first << 12, size = std::min<uint32_t>((page - first) << 12, psx_ram_size() - addr);
        const uint32_t crc = crc32_compute(ram + addr, size);
        char name[600];
        // 600 bytes are enough: dir takes up to 511, and the slash, eight digits and ".bin" add
        // 13.
        std::snprintf(name, sizeof name, "%s/%08X.bin", dir, crc);
        const char* refused = nullptr;
        // Opened through the confined path helper, relative to the output folder, like the folder
        // itself. A refusal skips this file and the walk goes on with the next run.
        const int fd = psx_open_confined(debug_server_output_dir(), name, &refused);
        if (fd >= 0) {
            const bool ok = ::write(fd, ram + addr, size) == ssize_t(size);
            ::close(fd);
            (void)ok;
        }
        // Holds the reply to about 64 KiB. Runs found after that are still written to files but no
        // longer listed. The counter rises only for listed runs, which keeps the commas right.
        if (out.size() < 65536 - 256)
            debug_text_add(out, "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}", n++ ? "," : "", addr, size, crc,
                           escaped(name, 599).c_str());
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_autocompile_run(int id, const char*) {
    const CodeProvider* p = code_provider_active();
    // Both the provider and its request hook may be null; either case reports started 0. A
    // provider without the hook still shows its name, while no provider shows "none".
    const int started = p && p->request ? p->request() : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id, started,
                          escaped(p && p->name ? p->name : "none", 64).c_str());
}

void handle_autocompile_status(int id, const char*) {
    OverlayAutocaptureStatus a{};
    overlay_autocapture_get_status(&a);
    std::string compile(4096, '\0');
    const int n = autocompile_status_json(&compile[0], int(compile.size()));
    // The status text is JSON and is embedded as it is, so an empty result has to become null
    // further down to keep the reply valid.
    compile.resize(n > 0 ? std::min<size_t>(size_t(n), 4095) : 0);
    // Reported as wedged when autocapture is enabled and its last sample is over 30 seconds old:
    // 30000 ms is still fine, 30001 is not. When it is disabled the age does not count.
    const int wedged = a.enabled && a.ms_since_sample > 30000;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,\"backoff_mult\":%u,"
                          "\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\","
                          "\"ms_since_sample\":%llu,\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%d,"
                          "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},\"compile\":%s}\n",
                          id, a.enabled, a.triggers, a.futile_skips, a.backoff_mult, (ull)a.last_pressure, (ull)a.last_insns_pressure,
                          wedged, a.gate ? a.gate : "", (ull)a.ms_since_sample, a.capture_active, a.write_state, a.write_job_pending,
                          a.write_job_attempts, a.provider_pending, a.provider_attempts, compile.empty() ? "null" : compile.c_str());
}

// "n" 0 or 1 sets the switch; anything else only reads.
int switch_arg(const char* line) {
    // A missing "n" yields -1, the same value as an invalid one, so callers need a single test, n
    // >= 0, before they set anything.
    const int v = json_get_int(line, "n", -1);
    return v == 0 || v == 1 ? v : -1;
}

// Each hook in the services table may be null: a missing setter is skipped and a missing getter
// reports 0. The table pointer itself is dereferenced unchecked and must exist. The setter runs
// before the getters, so "enabled" shows the state after the change.
void handle_turbo_loads(int id, const char* line) {
    const DebugGameServices& g = *debug_game_services();
    const int n = switch_arg(line);
    if (n >= 0 && g.set_turbo_loads) g.set_turbo_loads(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,\"turbo_frames\":%llu}\n", id,
                          g.turbo_loads ? g.turbo_loads() : 0, cdrom_load_in_progress(), fntrace_is_game_started() ? 1 : 0,
                          (ull)(g.turbo_loads_frames ? g.turbo_loads_frames() : 0));
}

void handle_turbo_audio_sink(int id, const char* line) {
    const DebugGameServices& g = *debug_game_services();
    const int n = switch_arg(line);
    if (n >= 0 && g.set_turbo_audio_sink) g.set_turbo_audio_sink(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}\n", id,
                          g.turbo_audio_sink ? g.turbo_audio_sink() : 0, g.turbo_audio_sink_active ? g.turbo_audio_sink_active() : 0,
                          (ull)(g.turbo_audio_sink_frames ? g.turbo_audio_sink_frames() : 0));
}

void handle_load_transitions(int id, const char* line) {
    const DebugGameServices& g = *debug_game_services();
    int count = json_get_int(line, "count", 128);
    // Limits the request to 1 to 512 edges.
    count = count < 1 ? 1 : count > 512 ? 512 : count;
    const uint64_t total = g.load_transition_total ? g.load_transition_total() : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, (ull)total);
    int n = 0;
    // Starts `count` sequences before the end, or at 0 when there are fewer; the comparison keeps
    // the unsigned subtraction from wrapping. With total 1000 and count 128 it covers 872 to 999,
    // oldest first.
    for (uint64_t s = total > uint64_t(count) ? total - uint64_t(count) : 0; s < total; ++s) {
        DebugLoadTransition t{};
        // A sequence the getter refuses is left out, so the reply can hold fewer edges than asked
        // for and have gaps in "seq".
        if (!g.load_transition_get || !g.load_transition_get(s, &t)) continue;
        debug_server_send_fmt("%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
                              n++ ? "," : "", (ull)s, t.frame, t.host_ms, t.read, t.load, t.turbo, t.load_run);
    }
    // The reply is sent in pieces, and this closes the array and object opened before the loop.
    // Returning early from inside the loop would leave the client with broken JSON.
    debug_server_send_line("]}\n");
}

}  // namespace

// Makes the command name and the handler name from one word, so a handler must be called handle_
// plus the exact command text.
#define CMD(name) {#name, handle_##name}
// The null pair marks the end of the table, as no length goes with it; new commands belong before
// it.
const DebugCommand debug_module_commands[] = {
    CMD(overlay_dump), CMD(overlay_loader_status), CMD(overlay_candidates), CMD(overlay_static_entries), CMD(overlay_native_ring),
    CMD(overlay_irq_suppress_on), CMD(overlay_irq_suppress_off), CMD(overlay_irq_ratelimit), CMD(overlay_native_event_granularity),
    CMD(overlay_diff_on), CMD(overlay_diff_off), CMD(overlay_shadow_dump), CMD(overlay_shadow_detail), CMD(overlay_fp_dump),
    CMD(overlay_native_on), CMD(overlay_native_off), CMD(overlay_native_block), CMD(overlay_cps_probe), CMD(overlay_capture_dump),
    CMD(turbo_loads), CMD(turbo_audio_sink), CMD(load_transitions), CMD(autocompile_status), CMD(autocompile_run), CMD(overlay_rescan),
    {nullptr, nullptr},
};
#undef CMD
