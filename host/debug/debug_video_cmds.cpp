// Video and post-effect commands of the debug server: internal resolution and dynamic resolution,
// window size and display aspect, the OpenGL renderer's post-effect switches and the texture-pack
// session. Added to the command table by start-up (debug_host_commands.h); each handler runs on the
// emulation thread inside a command, and the renderer calls take the render thread themselves.
#include "host/debug/debug_host_commands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "content/gpu_fmv_hd.h"
#include "content/gpu_hd_textures.h"
#include "content/hd_textures.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/video/display_look.h"
#include "host/video/dynamic_resolution_host.h"
#include "host/video/live_video.h"
#include "render_gl/gl_dynres.h"
#include "render_gl/gl_post.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_thread.h"
#include "render_gl/gpu_gl_renderer.h"

namespace {

using ull = unsigned long long;
constexpr int kAbsent = -1000000;  // video_set's marker for an argument not given

const char* backend_name(int kind) {
    return kind == GPU_BACKEND_OPENGL ? "opengl" : kind == GPU_BACKEND_VULKAN ? "vulkan" : "software";
}

// A number argument: the text after the first ':' that follows the quoted key; -1 when absent.
float number_arg(const char* line, const char* key) {
    char quoted[64];
    std::snprintf(quoted, sizeof quoted, "\"%s\"", key);
    const char* at = std::strstr(line, quoted);
    if (!at) return -1.0f;
    const char* colon = std::strchr(at + std::strlen(quoted), ':');
    return colon ? std::strtof(colon + 1, nullptr) : -1.0f;
}

// The setters with a read-back: a value of 0 or more is set, then the current value is replied.
void handle_texture_filter(int id, const char* line) {
    if (const int v = json_get_int(line, "mode", -1); v >= 0) gr_set_texture_filter(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gr_texture_filter());
}

void handle_dithering(int id, const char* line) {
    if (const int v = json_get_int(line, "mode", -1); v >= 0) gl_renderer_set_dithering(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_renderer_dithering());
}

void handle_accurate_blending(int id, const char* line) {
    if (const int v = json_get_int(line, "on", -1); v >= 0) gl_renderer_set_accurate_blending(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_accurate_blending());
}

void handle_fmv_chroma(int id, const char* line) {
    if (const int v = json_get_int(line, "on", -1); v >= 0) gl_renderer_set_fmv_chroma_smoothing(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%llu}", id, gl_renderer_fmv_chroma_smoothing(),
                          (ull)gl_renderer_fmv_chroma_frames());
}

void handle_post_aa(int id, const char* line) {
    if (const int v = json_get_int(line, "mode", -1); v >= 0) gl_renderer_set_post_aa(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":%.1f}", id, gl_renderer_post_aa(),
                          (ull)gl_renderer_post_aa_passes(), gl_renderer_post_aa_gpu_us());
}

void handle_texture_lod(int id, const char* line) {
    int mode = json_get_int(line, "mode", -1), aniso = json_get_int(line, "aniso", -1);
    if (mode >= 0 || aniso >= 0) {
        if (mode < 0) mode = gl_renderer_texture_lod();
        if (aniso < 0) aniso = gl_renderer_anisotropy();
        gl_renderer_set_texture_lod(mode, aniso);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", id, gl_renderer_texture_lod(),
                          gl_renderer_anisotropy());
}

// The timing groups are since the previous bloom request: the query starts them again.
void handle_bloom(int id, const char* line) {
    GlBloomDebug st{};
    gl_renderer_bloom_debug(number_arg(line, "strength"), number_arg(line, "threshold"), &st);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,\"passes\":%llu,\"timed\":%llu,"
                          "\"us_mean\":%.1f,\"gen_timed\":%llu,\"gen_us_mean\":%.1f,\"reused\":%llu}",
                          id, double(st.strength), double(st.threshold), (ull)st.runs, (ull)st.timed, st.us_mean,
                          (ull)st.gen_timed, st.gen_us_mean, (ull)st.reused);
}

void handle_post_shader(int id, const char* line) {
    char path[512];
    if (json_get_str(line, "path", path, sizeof path)) gl_renderer_set_post_shader(path);
    char frag[1536];
    const int n = gl_renderer_post_shader_debug(frag, sizeof frag);
    if (n <= 0) return debug_server_send_error(id, "post shader diagnostics exceed response capacity");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"loaded\":%d,%s}", id, gl_renderer_post_shader_loaded(), frag);
}

void handle_scanline(int id, const char* line) {
    float strength = 0.0f;
    const int current = psx_video_get_scanlines(&strength);
    const int on_arg = json_get_int(line, "on", -1), pct = json_get_int(line, "pct", -1);
    const int on = on_arg < 0 ? current : on_arg != 0;
    if (unsigned(pct) <= 100u) strength = float(pct) / 100.0f;
    psx_video_set_scanlines(on, strength);
    float now = 0.0f;
    const int shown = psx_video_get_scanlines(&now);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, shown,
                          int(std::lround(double(now) * 100.0)));
}

void handle_window_size(int id, const char* line) {
    const int w = json_get_int(line, "w", -1), h = json_get_int(line, "h", -1);
    if (!psx_debug_window_size(w, h)) return debug_server_send_error(id, "need a window and 64<=w,h<=16384");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", id, w, h);
}

void handle_display_aspect(int id, const char* line) {
    const int num = json_get_int(line, "num", -1), den = json_get_int(line, "den", -1);
    const int adaptive = json_get_int(line, "adaptive", 0) != 0;
    if (num < 0 || den < 0 || !psx_debug_display_aspect(uint32_t(num), uint32_t(den), adaptive))
        return debug_server_send_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num, den, adaptive);
}

void handle_dynres_force(int id, const char* line) {
    const int scale = json_get_int(line, "scale", -1);
    if (scale < 0) return debug_server_send_error(id, "need scale (0 releases)");
    const int level = int(psx_dynres_force(scale));
    if (level < 0) return debug_server_send_error(id, "dynamic resolution is not on");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale != 0);
}

void handle_dynres_check(int id, const char* line) {
    char seq[256];
    if (!json_get_str(line, "seq", seq, sizeof seq)) return debug_server_send_error(id, "need seq");
    if (gl_renderer_dynamic_resolution_ceiling() <= 1)
        return debug_server_send_error(id, "runtime scale steps are not available");
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    const int start = st.level;
    gl_renderer_sync_cpu();
    const uint64_t hash0 = debug_vram_hash();
    int mismatches = 0;
    std::string steps;
    for (char* tok = std::strtok(seq, ","); tok && steps.size() < 3936; tok = std::strtok(nullptr, ",")) {
        const int to = std::atoi(tok);
        const int ok = gl_renderer_step_internal_scale_now(to);
        gl_renderer_dynres_stats(&st);
        gl_renderer_sync_cpu();
        const int same = debug_vram_hash() == hash0;
        mismatches += !same;
        // The renderer keeps no rectangle count of a step: rects reads 0.
        debug_text_add(steps, "%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":0}",
                       steps.empty() ? "" : ",", to, ok, st.level, same, st.last_ms);
    }
    gl_renderer_step_internal_scale_now(start);
    gl_renderer_sync_cpu();
    mismatches += debug_vram_hash() != hash0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,\"steps\":[%s]}",
                          id, (ull)hash0, mismatches, start, steps.c_str());
}

void handle_video_info(int id, const char*) {
    int32_t preset = 0, ref_lines = 0, requested = 0, hidpi = 0, ww = 0, wh = 0, dw = 0, dh = 0;
    psx_video_resolution_info(&preset, &ref_lines, &requested, &hidpi, &ww, &wh, &dw, &dh);
    GlScaleInfo gl{};
    const int gl_valid = gl_renderer_scale_info(&gl);
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    int dyn = 0, level = 0, floor = 0;
    psx_dynres_summary(&dyn, &level, &floor, nullptr);
    const int scale = gr_scale();
    const int swap = gl_valid ? gl_renderer_get_swap_interval() : -2;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%s\","
        "\"preset\":%d,\"reference_lines\":%d,\"requested_scale\":%d,\"effective_scale\":%d,\"texture_filter\":%d,"
        "\"internal_lines\":%d,\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":%d,\"gl_swap_interval\":%d,"
        "\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,\"fbo_w\":%d,\"fbo_h\":%d,"
        "\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,\"drawable_h\":%d,"
        "\"display_x\":%d,\"display_y\":%d,\"display_w\":%d,\"display_h\":%d,\"hr_scale\":%d,\"windowed\":%d,"
        "\"hires_window_x\":%d,\"hires_window_w\":%d,\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,"
        "\"hires_window_grows\":%llu,\"hires_window_tiles\":%llu,\"hires_window_mib\":%d}",
        id, dyn, level, dyn ? floor : 0, gl_valid ? gl.alloc_scale : 0, backend_name(gr_backend()), preset, ref_lines,
        requested, scale, gr_texture_filter(), (scale > 1 ? scale : 1) * d.height, gl_valid, gl.max_dim, gl.max_scale,
        swap, gl.clamp_reason, gl.alloc_retries, gl.budget_mib, gl.fbo_w, gl.fbo_h, hidpi, ww, wh, dw, dh, d.display_x,
        d.display_y, d.width, d.height, gl.hr_scale, gl.windowed, gl.hires_window_x, gl.hires_window_w, gl.hires_fbo_w,
        gl.hires_fbo_h, (ull)gl.hires_window_grows, (ull)gl.hires_window_tiles, gl.hires_window_mib);
}

void handle_video_set(int id, const char* line) {
    const int ir = json_get_int(line, "internal_resolution", kAbsent);
    const int ss = json_get_int(line, "supersample", kAbsent);
    if (ir == kAbsent && ss == kAbsent)
        return debug_server_send_error(id, "video_set needs internal_resolution and/or supersample");
    if (ir != kAbsent && !(ir == -1 || ir == -2 || (ir >= 1 && ir <= 8640)))
        return debug_server_send_error(id, "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)");
    if (ss != kAbsent && (ss < 1000 || ss > 4000))
        return debug_server_send_error(id, "invalid supersample (1000..4000 thousandths)");
    PsxHostVideoSettings v{};
    psx_video_current(&v);
    if (ir != kAbsent) v.internal_resolution = ir;
    if (ss != kAbsent) v.supersample = ss;
    const uint32_t restart = psx_video_apply_live(&v);
    int32_t air = 0, ass = 0;
    int live = 0, pending = 0;
    psx_video_resolution_applied(&air, &ass, &live, &pending);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"restart\":%u,\"internal_resolution\":%d,\"supersample\":%d,"
                          "\"applied_internal_resolution\":%d,\"applied_supersample\":%d,\"live_capable\":%d,"
                          "\"restart_pending\":%d}\n",
                          id, restart, v.internal_resolution, v.supersample, air, ass, live, pending);
}

// The texture-pack session's figures, its counters straight from the session.
void send_hd_textures(int id) {
    HdTexturesDiag d;
    hd_textures_get_diag(&d);
    GpuHdTextureDiag s;
    gpu_hd_textures_get_diag(&s);
    char root[1100], note[1100];
    json_escape_string(root, sizeof root, d.root.c_str());
    json_escape_string(note, sizeof note, d.note.c_str());
    const int backend = gr_backend();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"root\":\"%s\",\"active\":%s,\"replacements\":%s,\"dump\":%s,"
                          "\"format\":%d,\"backend\":\"%s\",\"replacement_backend_supported\":%s,\"replacement_count\":%llu,"
                          "\"draw_queries\":%llu,\"matched_draws\":%llu,\"ready_draws\":%llu,\"applied_draws\":%llu,"
                          "\"dumped_textures\":%llu,\"pending_dump_sources\":%llu,\"composition_hits\":%llu,"
                          "\"composition_builds\":%llu,\"composition_pixels\":%llu,\"gl_uploads\":%llu,\"gl_evictions\":%llu,"
                          "\"decoded_images\":%llu,\"decode_evictions\":%llu,\"decoded_bytes\":%llu,\"diagnostic\":\"%s\"}",
                          id, root, d.active ? "true" : "false", d.replacements ? "true" : "false", d.dump ? "true" : "false",
                          d.format, backend_name(backend),
                          backend == GPU_BACKEND_OPENGL ? "true" : "false",
                          (ull)d.replacement_count, (ull)s.draw_queries, (ull)s.matched_draws, (ull)s.ready_draws,
                          (ull)s.applied_draws, (ull)d.dumped_textures, (ull)s.pending_dump_sources,
                          (ull)s.composition_hits, (ull)s.composition_builds, (ull)s.composition_pixels,
                          (ull)s.gl_uploads, (ull)s.gl_evictions, (ull)s.decoded_images, (ull)s.decode_evictions,
                          (ull)s.decoded_bytes, note);
}

void handle_hd_textures(int id, const char* line) {
    const int rep = json_get_int(line, "replacements", -1), dump = json_get_int(line, "dump", -1);
    const int reload = json_get_int(line, "reload", 0);
    if (rep != -1 || dump != -1 || reload != 0) {
        if ((rep != -1 && rep != 0 && rep != 1) || (dump != -1 && dump != 0 && dump != 1))
            return debug_server_send_error(id, "replacements and dump must be 0 or 1");
        HdTexturesDiag d;
        hd_textures_get_diag(&d);
        if (d.root.empty()) return debug_server_send_error(id, "no texture pack is configured; enable the mod and click Play");
        std::string err;
        bool ok = true;
        if (rep == -1) {
            if (dump != -1) ok = hd_textures_reconfigure(d.replacements, dump == 1, &err);
            if (ok && reload != 0) ok = hd_textures_reconfigure(d.replacements, dump == -1 ? d.dump : dump == 1, &err);
        } else {
            ok = hd_textures_reconfigure(rep == 1, dump == -1 ? d.dump : dump == 1, &err);
        }
        if (!ok) {
            char esc[1100];
            json_escape_string(esc, sizeof esc, err.substr(0, 511).c_str());
            return debug_server_send_error(id, esc);
        }
    }
    send_hd_textures(id);
}

// The hash-pair-style pack's tracked uploads that cover one VRAM point, newest first.
void handle_hd_uploads(int id, const char* line) {
    static char uploads[16384];
    const unsigned n = gpu_hd_textures_debug_uploads_at(json_get_int(line, "x", 0), json_get_int(line, "y", 0), uploads,
                                                        sizeof uploads);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%u,\"uploads\":[%s]}\n", id, n, uploads);
}

// The HD-movie module's report; the renderer looks frames up on its own thread, so it is held
// first. A report longer than its 512 bytes is left out rather than sent cut.
void handle_fmv_hd(int id, const char*) {
    gl_renderer_render_thread_sync("fmv_hd_debug_json");
    char buf[512] = "";
    if (const int n = gpu_fmv_hd_debug_json(buf, sizeof buf); n < 0 || n >= int(sizeof buf)) buf[0] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, buf[0] ? "," : "", buf);
}

}  // namespace

uint64_t debug_vram_hash(void) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            const uint16_t v = gpu_vram_peek(x, y);
            h = (h ^ (v & 0xFFu)) * 0x100000001B3ull;
            h = (h ^ (v >> 8)) * 0x100000001B3ull;
        }
    return h;
}

#define CMD(name) {#name, handle_##name}
const DebugCommand debug_video_commands[] = {
    CMD(texture_filter), CMD(dithering), CMD(accurate_blending), CMD(fmv_chroma), CMD(post_aa), CMD(texture_lod),
    CMD(bloom), CMD(post_shader), CMD(scanline), CMD(window_size), CMD(display_aspect), CMD(dynres_force),
    CMD(dynres_check), CMD(video_info), CMD(video_set), CMD(hd_textures), CMD(hd_uploads), CMD(fmv_hd),
    {nullptr, nullptr},
};
#undef CMD
