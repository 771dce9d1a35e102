// Widescreen commands of the debug server: margins, HUD anchoring, the native-wide picture,
// backdrop stretching, the aspect-cone sites, tagging statistics, the per-primitive census, the
// GTE's sky-dome expansion and far-depth threshold, and a title's background refill fix. They keep
// no state but the margin a client set: they call the widescreen and GTE operations or set the
// widescreen switches and report what those hold. Emulation thread, inside a command.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "cop/gte.h"
#include "core/state_record.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "enhance/widescreen_aspect_cone.h"
#include "enhance/widescreen_auto_ui.h"
#include "enhance/widescreen_backdrop_debug.h"
#include "enhance/widescreen_backdrop_edges.h"
#include "enhance/widescreen_bg2d.h"
#include "enhance/widescreen_census.h"
#include "enhance/widescreen_debug.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_nclip.h"
#include "enhance/widescreen_sites.h"
#include "enhance/widescreen_tags.h"
#include "gpu/gpu_ws_hooks.h"
#include "host/debug/debug_host_commands.h"
#include "host/video/display_look.h"
#include "render_gl/gpu_gl_renderer.h"
#include "platform/text_number.h"

namespace {

using ull = unsigned long long;
// For m, -1 and -2 are real settings, so the -1 default used for other keys could not tell a
// missing key from a request.
constexpr int kAbsent = -123456789;  // "m" and "t" not given

// Margin overrides the handler has set (the mode keeps no getter); -1 until one is set.
int s_margin_override = -1;

// A hexadecimal argument ("lo", "hi", "clut", "address") of at most `size` bytes; false when absent.
bool hex_arg(const char* line, const char* key, size_t size, uint32_t* out) {
    // On false, *out keeps its former value, so a caller may reuse one variable for several keys
    // as long as it tests the result.
    char buf[64];
    // The limit never exceeds the local buffer: the callers pass 32 or 40, and a larger size is
    // held at 64.
    if (!json_get_str(line, key, buf, size < sizeof buf ? size : sizeof buf)) return false;
    *out = uint32_t(text_read_hex(buf).value);  // takes the optional 0x itself
    return true;
}

void handle_ws_margin(int id, const char* line) {
    // The default is -2 because -1 is a valid request, the one that clears the override. A value
    // of -1 passes the check below, while -2 is refused just like a missing key.
    const int value = json_get_int(line, "value", -2);
    if (value < -1) return debug_server_send_error(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(value);
    s_margin_override = value;
    WsDebugInfo d{};
    // Read after the override is set, so the reply gives the margins the widescreen code holds at
    // that moment, which need not equal the requested value.
    gpu_ws_get_debug(&d);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}",
                          id, s_margin_override, d.x_margin, d.activation_margin, d.active);
}

void handle_ws_hud_mode(int id, const char* line) {
    const int v = json_get_int(line, "tag_rects", -1);
    if (v < 0) return debug_server_send_error(id, "missing tag_rects (0|1)");
    // The reply carries the setter's return value rather than the number the client sent.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, gpu_ws_set_nw_hud_tag_rects(v));
}

void handle_ws_aspect(int id, const char* line) {
    const int num = json_get_int(line, "num", -1), den = json_get_int(line, "den", -1);
    // Both terms must be positive, which also keeps a zero denominator away from the GTE call. A
    // missing key arrives as -1 and is refused here too.
    if (num <= 0 || den <= 0) return debug_server_send_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

// The oversize triangles are the ones the OpenGL renderer drew in full on the wide surface.
void handle_ws_nw(int id, const char* line) {
    // Both keys are optional and each is applied only when it is zero or more, so a command with
    // neither works as a query. The state is read after both setters, so the reply shows their
    // effect.
    if (const int on = json_get_int(line, "on", -1); on >= 0) psx_ws_set_native_wide(on);
    if (const int pc = json_get_int(line, "projection_correction", -1); pc >= 0)
        psx_mod_set_native_wide_projection_correction(pc);
    WsDebugInfo d{};
    gpu_ws_get_debug(&d);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,\"projection_correction\":%d,"
                          "\"projection_vertices\":%llu,\"nclip_rescues\":%llu,\"oversize_triangles\":%llu}",
                          id, psx_ws_get_native_wide(), d.mode, d.nw_extra, d.projection_correction,
                          (ull)d.corrected_vertices, (ull)gpu_ws_native_wide_nclip_rescues(), (ull)gl_renderer_wide_triangle_recovery_count());
}

void handle_ws_aspect_cone_site(int id, const char* line) {
    uint32_t addr = 0;
    if (!hex_arg(line, "address", 32, &addr)) return debug_server_send_error(id, "missing address");
    // Slot 0 is reported as the site's address and slots 1 to 8 as its counters, in the order of
    // the names in the reply. A change of slot order in the widescreen code would silently relabel
    // the numbers here.
    uint64_t c[9] = {};
    if (!gpu_ws_get_aspect_cone_site_debug(addr, c)) return debug_server_send_error(id, "aspect-cone site not configured");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
                          "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                          "\"outside_reject\":%llu,\"queue_reject\":%llu}",
                          id, uint32_t(c[0]), (ull)c[1], (ull)c[2], (ull)c[3], (ull)c[4], (ull)c[5], (ull)c[6], (ull)c[7],
                          (ull)c[8]);
}

// Formats one counter block as a complete JSON object, which handle_ws_tag_stats places after a
// key. The fixed text takes about 100 characters, the five 64-bit counters at most 20 digits each
// and the two frame numbers at most 10 each. The longest result is therefore about 220 characters
// and fits the buffer; a new field needs that sum redone.
std::string tag_stats_json(const TagStats& t) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,\"guard_mismatch\":%llu,"
                  "\"last_tag_frame\":%u,\"last_hit_frame\":%u}",
                  (ull)t.tag_calls, (ull)t.tag_rejected, (ull)t.hit, (ull)t.stale, (ull)t.guard_mismatch, t.last_tag_frame,
                  t.last_hit_frame);
    return buf;
}

void handle_ws_tag_stats(int id, const char*) {
    TagStats hud{}, bg{}, hud_roles{}, world_roles{};
    gpu_ws_get_tag_stats(&hud, &bg);
    gpu_ws_get_role_stats(&hud_roles, &world_roles);
    WsDebugInfo d{};
    gpu_ws_get_debug(&d);
    // The temporary strings from tag_stats_json live until the end of this full expression, which
    // keeps the c_str() pointers valid during the send.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"hud\":%s,\"background\":%s,\"hud_roles\":%s,\"world_roles\":%s}",
                          id, (ull)d.frame, tag_stats_json(hud).c_str(), tag_stats_json(bg).c_str(),
                          tag_stats_json(hud_roles).c_str(), tag_stats_json(world_roles).c_str());
}

// The census file goes into the server's output folder; a name leading out of it is refused by
// the census writer.
void handle_ws_census(int id, const char* line) {
    char action[16] = "";
    json_get_str(line, "action", action, sizeof action);
    // The switch form is handled first and returns, so start and end sent along with on or off are
    // ignored. Any other action text falls through to the dump.
    if (std::strcmp(action, "on") == 0 || std::strcmp(action, "off") == 0) {
        // The second letter tells the two accepted words apart: n in on, f in off.
        const int on = gpu_ws_census_set(action[1] == 'n');
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on, (ull)gpu_ws_census_seq());
        return;
    }
    const int start = json_get_int(line, "start", -1), end = json_get_int(line, "end", -1);
    if (start < 0 || end < 0) return debug_server_send_error(id, "missing start/end (or action on|off)");
    char out[256];
    if (!json_get_str(line, "out", out, sizeof out)) std::snprintf(out, sizeof out, "psx_census.csv");
    // Set before the dump, because gpu_ws_census_dump receives only the file name and not the
    // folder.
    ws_census_set_dir(debug_server_output_dir());
    const uint32_t rows = gpu_ws_census_dump(uint32_t(start), uint32_t(end), out);
    // All bits set is the failure mark, not a row count. A dump of zero rows is a success and gets
    // the normal reply.
    if (rows == 0xFFFFFFFFu) return debug_server_send_error(id, "census dump: cannot open file");
    char esc[600];
    // The name comes from the client, so a quote or backslash in it must be escaped or the reply
    // would not be valid JSON.
    json_escape_string(esc, sizeof esc, out);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%u,\"path\":\"%s\",\"seq\":%llu}", id, rows, esc, (ull)gpu_ws_census_seq());
}

// The test for -2 must come before the general negative one. So -2 gives adaptive, -1 whole-row, 0
// off and 8 widen-cols.
const char* margin_mode(int m) { return m == -2 ? "adaptive" : m < 0 ? "whole-row" : m == 0 ? "off" : "widen-cols"; }

void handle_ws_backdrop_stretch(int id, const char* line) {
    // The block is copied, edited and written back as a whole, so a field the client does not name
    // keeps its value. The g_bdg_ values in the reply come from this copy and show the state on
    // entry.
    WsBackdropDebug b = *ws_backdrop_debug();
    // A missing on or pct is passed on as -1. The reply reads both back through gpu_ws_params, so
    // it shows what is in force rather than what was asked.
    gpu_ws_set_backdrop_stretch(json_get_int(line, "on", -1), json_get_int(line, "pct", -1));
    if (const int v = json_get_int(line, "thresh", -1); v >= 0) b.g_ws_bd_phase_thresh = v;
    if (const int v = json_get_int(line, "mode", -1); v >= 0) b.g_ws_bd_phase_mode = v;
    ws_backdrop_debug_set(&b);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%d,"
                          "\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\","
                          "\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
                          id, gpu_ws_params()->g_ws_bd_stretch_on, gpu_ws_params()->g_ws_bd_stretch_pct, b.g_ws_bd_phase_thresh,
                          b.g_ws_bd_phase_mode, b.g_bdg_applied, b.g_bdg_prims, b.g_bdg_cur, b.g_bdg_base, b.g_bdg_w,
                          b.g_bdg_off, ws_backdrop_table_lo(), ws_backdrop_table_hi(), b.g_bdg_src_lo, b.g_bdg_src_hi);
}

void handle_ws_backdrop_margin(int id, const char* line) {
    // Without m the command only reports. The margin is then read afresh from the shared block, so
    // the reply is the same whether or not it was just set.
    if (const int m = json_get_int(line, "m", kAbsent); m != kAbsent) {
        WsBackdropDebug b = *ws_backdrop_debug();
        b.g_ws_bd_margin = m;
        ws_backdrop_debug_set(&b);
    }
    const int m = ws_backdrop_debug()->g_ws_bd_margin;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, m, margin_mode(m));
}

void handle_ws_dbg_stretch(int id, const char* line) {
    WsBackdropDebug b = *ws_backdrop_debug();
    // Choosing a mode, even 0, also requests the stretch on and sets the phase mode to 1. The
    // percentage goes through separately below, with -1 in place of the switch.
    if (const int mode = json_get_int(line, "mode", -1); mode >= 0) {
        b.g_dbg_mode = mode;
        gpu_ws_set_backdrop_stretch(1, -1);
        b.g_ws_bd_phase_mode = 1;
    }
    gpu_ws_set_backdrop_stretch(-1, json_get_int(line, "pct", -1));
    uint32_t v = 0;
    // The mask drops the top three address bits, so the cached, uncached and physical views of one
    // PlayStation address compare equal: 0x80123456 and 0xA0123456 both become 0x00123456. A bound
    // that is left out keeps its old value.
    if (hex_arg(line, "lo", 40, &v)) b.g_dbg_lo = v & 0x1FFFFFFFu;
    if (hex_arg(line, "hi", 40, &v)) b.g_dbg_hi = v & 0x1FFFFFFFu;
    if (hex_arg(line, "clut", 40, &v)) b.g_dbg_clut = uint16_t(v);
    ws_backdrop_debug_set(&b);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
                          "\"clut\":\"%04x\",\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
                          id, b.g_dbg_mode, gpu_ws_params()->g_ws_bd_stretch_on, gpu_ws_params()->g_ws_bd_stretch_pct, b.g_dbg_lo,
                          b.g_dbg_hi, b.g_dbg_clut, b.g_dbg_match_n, b.g_dbg_match_tagged, b.g_bdg_applied);
}

// A reply built around a fragment writer into a buffer of `size` bytes, sent as one piece.
void send_fragment(int id, size_t size, int (*writer)(char*, size_t)) {
    // The callers ask for 64 KB and 512 KB, too much to put on the stack lightly. The non-throwing
    // form turns a failed allocation into an error reply instead of an exception.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    if (!buf) return debug_server_send_error(id, "alloc failed");
    const int head = std::snprintf(buf.get(), size, "{\"id\":%d,\"ok\":true,", id);
    // For id 7 the head is 18 characters, so a 65536-byte buffer leaves a room of 65514. The
    // closing brace then lands at 65531 at the latest, and it still fits together with its
    // terminator.
    const size_t room = size - size_t(head) - 4;
    const int n = writer(buf.get() + head, room);
    // No members: the comma goes; a writer never passes its room, but a count past it is held there.
    const size_t at = n <= 0 ? size_t(head) - 1 : size_t(head) + (size_t(n) < room ? size_t(n) : room - 1);
    std::snprintf(buf.get() + at, size - at, "}");
    debug_server_send_line(buf.get());
}

void handle_ws_backdrop_ring(int id, const char*) { send_fragment(id, 64 * 1024, psx_ws_backdrop_ring_json); }
void handle_ws_ui_groups(int id, const char*) { send_fragment(id, 512 * 1024, psx_ws_ui_groups_json); }

void handle_ws_dome(int id, const char* line) {
    // A command without arguments is not a query: these defaults switch the expansion on at 16:9.
    const int on = json_get_int(line, "on", 1), num = json_get_int(line, "num", 16), den = json_get_int(line, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on != 0, num, den);
}

void handle_ws_dome_probe(int id, const char* line) {
    // thr is read only together with on, so thr alone has no effect. The dump below runs in either
    // case, so a bare command reports the samples without touching the probe.
    if (const int on = json_get_int(line, "on", -1); on >= 0) gte_dome_probe(on, json_get_int(line, "thr", -1));
    uint32_t ra[48], count[48], max_sz[48];
    const int n = gte_dome_probe_dump(ra, count, max_sz, 48);
    // Highest count first; insertion sort keeps equal counts in probe order.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && count[j] > count[j - 1]; --j) {
            // One index across the three arrays describes one probe entry, so they must be swapped
            // together or an address would get another entry's count.
            std::swap(ra[j], ra[j - 1]);
            std::swap(count[j], count[j - 1]);
            std::swap(max_sz[j], max_sz[j - 1]);
        }
    std::string funcs;
    for (int i = 0; i < n && funcs.size() <= 4015; ++i)
        debug_text_add(funcs, "%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%u}", i ? "," : "", ra[i], count[i], max_sz[i]);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[%s]}", id, n, funcs.c_str());
}

void handle_ws_far_threshold(int id, const char* line) {
    // A negative t is passed on like any other number, since the mark for a missing key is kAbsent
    // and not -1.
    if (const int t = json_get_int(line, "t", kAbsent); t != kAbsent) gte_ws_set_far_threshold(t);
    int32_t lo = 0, hi = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&lo, &hi, &n, &far);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%d,\"sz_far\":%d}", id,
                          gte_ws_get_far_threshold(), lo, hi, n, far);
}

void handle_orvel_freshfix(int id, const char* line) {
    if (const int on = json_get_int(line, "on", -1); on >= 0) gpu_ws_orvel_set_freshfix(on);
    // A total of 0 with bad at -1 is what the reply shows when no validation was asked for; both
    // are overwritten only when validate is above zero.
    int total = 0, bad = -1;
    if (json_get_int(line, "validate", 0) > 0) total = gpu_ws_orvel_validate(&bad);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%u,\"validate_total\":%d,\"validate_bad\":%d}",
                          id, gpu_ws_orvel_freshfix_get(), gpu_ws_orvel_refill_cols(), total, bad);
}

}  // namespace

// Builds the command name and the handler name from one word: CMD(ws_dome) pairs the text ws_dome
// with handle_ws_dome. A handler must follow that naming to be listed.
#define CMD(name) {#name, handle_##name}
// The null pair ends the table, which is exported without a count, so new commands go before it.
const DebugCommand debug_ws_commands[] = {
    CMD(ws_margin), CMD(ws_hud_mode), CMD(ws_aspect), CMD(ws_nw), CMD(ws_aspect_cone_site), CMD(ws_tag_stats),
    CMD(ws_census), CMD(ws_backdrop_stretch), CMD(ws_backdrop_margin), CMD(ws_dbg_stretch), CMD(ws_backdrop_ring),
    CMD(ws_ui_groups), CMD(ws_dome), CMD(ws_dome_probe), CMD(ws_far_threshold), CMD(orvel_freshfix),
    {nullptr, nullptr},
};
#undef CMD

// The array is static so that the returned pointer stays valid after the call. The count is
// written by hand and must grow with the array.
const PsxStateRecord* debug_ws_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("debug_ws.margin_override", s_margin_override, PSX_STATE_SETTINGS)};
    *count = 1;
    return kRecords;
}
