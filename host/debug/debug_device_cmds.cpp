// Device commands of the debug server that need the host's side: the memory-card images held by
// the card files, the PGXP switches with the renderer's precise-depth counters, and the
// movie-skip status line that joins the game configuration with MDEC, CD-ROM and pad state.
// Emulation thread, inside a command (the thread that also runs the port and the card files).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_debug.h"
#include "cop/gte_precision.h"
#include "cop/mdec.h"
#include "cop/pgxp.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "exec/irq_delivery.h"
#include "gpu/gpu.h"
#include "host/cards/memcard.h"
#include "host/debug/debug_host_commands.h"
#include "host/frame/mod_host_hooks.h"
#include "platform/text_number.h"
#include "render_gl/gpu_gl_renderer.h"
#include "sio/sio.h"

namespace {

using ull = unsigned long long;
// The size of one card image, 128 KiB. It bounds both the offset and the length of a
// card_buffer_dump request.
constexpr int kCardBytes = 131072;

// Both slots are reported in one object, whether or not a card is present, so a client can count
// on finding "slot0" and "slot1".
void handle_mc_status(int id, const char*) {
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true", id);
    for (int slot = 0; slot < 2; ++slot) {
        const char* path = nullptr;
        uint8_t first[2] = {};
        int present = 0, dirty = 0;
        memcard_debug_info(slot, &path, first, &present, &dirty);
        char escaped[2048];
        json_escape_string(escaped, sizeof escaped, path);
        char magic[3];
        for (int i = 0; i < 2; ++i) magic[i] = first[i] >= 32 && first[i] <= 126 ? char(first[i]) : '?';
        magic[2] = 0;
        char magic_text[16];
        json_escape_string(magic_text, sizeof magic_text, magic);  // a quote or backslash in the image stays valid JSON
        debug_text_add(out,
                       ",\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%s\",\"magic_hex\":\"%02X%02X\","
                       "\"flush_result\":%d}",
                       slot, present ? "true" : "false", dirty ? "true" : "false", escaped, magic_text, first[0], first[1],
                       memcard_last_flush_result(slot));
    }
    out += "}";
    debug_server_send_line(out.c_str());
}

// Replies with part of a slot's image as hex, by default 256 bytes from the start of slot 0. A bad
// slot, offset or length is refused, but a length running past the end is shortened, so the client
// must go by the reply's "len", which is the count really read.
void handle_card_buffer_dump(int id, const char* line) {
    const int slot = json_get_int(line, "slot", 0);
    if (slot != 0 && slot != 1) return debug_server_send_error(id, "bad slot");
    const int offset = json_get_int(line, "offset", 0);
    // An offset equal to the card size passes this test. The length then comes down to 0 and the
    // request ends in the "slot empty or read failed" reply.
    if (offset < 0 || offset > kCardBytes) return debug_server_send_error(id, "bad offset");
    int len = json_get_int(line, "len", 256);
    if (len <= 0) return debug_server_send_error(id, "bad len");
    // Keeps offset + len within the image: at offset 131000 a request for 256 bytes is cut to
    // 131072 - 131000 = 72.
    len = std::min(std::min(len, kCardBytes), kCardBytes - offset);
    std::string bytes(size_t(len), '\0');
    const uint32_t got = len ? memcard_debug_read_buffer(slot, uint32_t(offset), uint32_t(len), (uint8_t*)&bytes[0]) : 0;
    if (got == 0) return debug_server_send_error(id, "slot empty or read failed");
    std::string out;
    // Two hex digits a byte, with 96 more for the head and the close. This only saves regrowth, as
    // the string grows by itself when needed.
    out.reserve(got * 2 + 96);
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%u,\"hex\":\"", id, slot, offset, got);
    text_append_hex(&out, bytes.data(), got);
    out += "\"}";
    debug_server_send_line(out.c_str());
}

// The tolerance as a number after its quoted key: blanks, quotes and colons are passed over, and
// anything but a digit, "-" or "." after them leaves the tolerance alone.
bool tolerance_arg(const char* line, float* out) {
    // A plain text search, not a parse: the first place in the line where the quoted key stands is
    // the one used.
    const char* at = std::strstr(line, "\"tolerance\"");
    if (!at) return false;
    // With "tolerance": "0.5" the loop passes the colon, the blank and the opening quote, and
    // strtof then reads 0.5 and stops at the closing quote. A number sent as a string therefore
    // works like a bare one.
    const char* p = at + std::strlen("\"tolerance\"");
    while (*p >= 0x20 && *p <= 0x3A && (*p == ' ' || *p == '"' || *p == ':')) ++p;
    if (!std::isdigit((unsigned char)*p) && *p != '-' && *p != '.') return false;
    *out = std::strtof(p, nullptr);
    return true;
}

// Applies the switches the request carries, then reads the values back from their owners, so the
// reply shows the state after the change. A missing key reads as -1 and changes nothing, which
// makes a request without keys a plain query.
void handle_pgxp(int id, const char* line) {
    const int geometry = json_get_int(line, "geometry", -1), texture = json_get_int(line, "texture", -1);
    // A geometry change also sets texture correction: to the request's value if it has one,
    // otherwise to the setting read back after the geometry setter has run. Texture alone leaves
    // geometry as it was.
    if (geometry >= 0) {
        gte_geometry_correction_set(geometry != 0);
        gpu_texture_correction_set(texture >= 0 ? texture != 0 : gpu_texture_correction_enabled());
    } else if (texture >= 0) {
        gpu_texture_correction_set(texture != 0);
    }
    // Pairs a request key with the setter it drives. A further on/off switch needs a row here and,
    // to be seen by the client, a field in the reply.
    struct Switch {
        const char* key;
        int (*set)(int);
    };
    static const Switch kSwitches[] = {{"cpu_mode", pgxp_set_cpu_mode},
                                       {"position_fallback", pgxp_set_position_fallback},
                                       {"preserve_projection", pgxp_set_preserve_projection},
                                       {"culling", pgxp_set_culling}};
    // Setters get 0 or 1 whatever the number sent: 5 turns a switch on, 0 turns it off, and a
    // negative value counts as missing.
    for (const Switch& s : kSwitches)
        if (const int v = json_get_int(line, s.key, -1); v >= 0) s.set(v != 0);
    if (float t = 0.0f; tolerance_arg(line, &t)) pgxp_set_tolerance(t);
    // The five reasons are printed by position as config, area, fill, threshold and present, so
    // this order has to match the one the renderer fills in.
    uint64_t depth_tris = 0, clears = 0, seam_tris = 0, reasons[5] = {};
    gl_renderer_pgxp_render_stats(&depth_tris, &clears, &seam_tris);
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
                          "\"preserve_projection\":%d,\"culling\":%d,\"suppress\":%d,\"active\":%d,\"depth_buffer\":%d,"
                          "\"depth_tris\":%llu,\"depth_clears\":%llu,\"seam_tris\":%llu,\"depth_clear_reasons\":{\"config\":%llu,"
                          "\"area\":%llu,\"fill\":%llu,\"threshold\":%llu,\"present\":%llu}}",
                          id, pgxp_enabled(), pgxp_cpu_mode(), double(pgxp_tolerance()), pgxp_position_fallback(),
                          pgxp_preserve_projection(), pgxp_culling(), pgxp_test_suppress_depth(), pgxp_test_active(),
                          gl_renderer_get_pgxp_depth(), (ull)depth_tris, (ull)clears, (ull)seam_tris, (ull)reasons[0],
                          (ull)reasons[1], (ull)reasons[2], (ull)reasons[3], (ull)reasons[4]);
}

// Changes nothing: it gathers the skip settings and the decoder, disc and pad state at one moment,
// so that they can be compared in a single line.
void handle_fmv_state(int id, const char*) {
    // These starting values are what the reply shows for a setting the configuration call leaves
    // unwritten.
    int auto_skip = -1, no_xa_hold = 0;
    uint32_t table = 0, movie = 0;
    const char* path = nullptr;
    debug_get_fmv_config(&auto_skip, &table, &movie, &no_xa_hold, &path);
    char escaped[1024];
    // A missing configuration path is sent as the text "(null)", which keeps the field a string.
    json_escape_string(escaped, sizeof escaped, path ? path : "(null)");
    MdecDebugState m{};
    mdec_debug_get_state(&m);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
                          "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
                          "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,"
                          "\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
                          id, escaped, auto_skip, no_xa_hold, table, movie, mdec_get_decode_count(), m.units_decoded,
                          m.out_words_read, cdrom_xa_stream_active(), (ull)cdrom_get_dataready_fires(),
                          (ull)irq_delivery_counts().g_cdrom_deliver_count, sio_get_pad_buttons());
}

}  // namespace

// The name serves as both the command's text and the handler's suffix, so renaming a handler also
// renames the command its clients send.
#define CMD(name) {#name, handle_##name}
// The null pair marks the end of the table and must stay last. The extern declaration in the
// header gives this const array external linkage; without it the array would be local to this file
// and the installer could not link to it.
const DebugCommand debug_device_commands[] = {
    CMD(mc_status), CMD(card_buffer_dump), CMD(pgxp), CMD(fmv_state),
    {nullptr, nullptr},
};
#undef CMD
