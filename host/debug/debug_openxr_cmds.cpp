// Headset commands of the debug server: the head-mounted display layer's status, eye views,
// controller input and hand poses, and a control command that recenters or switches the layer.
// The renderer's layer table answers (gl_xr_layer.h); in this build that is its least form, so the
// replies are mostly zero. Emulation thread, inside a command.
#include <cstdio>
#include <string>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "host/debug/debug_host_commands.h"
#include "mods/mod_controller_hooks.h"
#include "mods/mod_runtime.h"
#include "render_gl/gl_present_xr.h"
#include "render_gl/gl_xr_layer.h"

namespace {

using ull = unsigned long long;

// The layer's status record holds the switches, the stage, the swapchain format and the eye
// views; the counters, timings and quad figures of the reply have no source here and read 0.
void send_stats(int id) {
    const GlXrStatus st = gl_xr_status_now();
    char stage[128];
    json_escape_string(stage, sizeof stage, st.stage ? st.stage : "off");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":0,"
        "\"tracking\":%u,\"frame_open\":%u,\"result\":0,\"stage\":\"%s\",\"runtime\":\"\",\"last_failure\":\"\","
        "\"last_failure_result\":0,\"view_flags\":0,\"waits\":0,\"submitted\":0,\"empty\":0,\"failures\":0,"
        "\"session_generation\":0,\"submitted_session_generation\":0,\"predicted_time\":0,\"ipd_m\":%.6f,"
        "\"origin_up_dot\":%.6f,\"origin_inversion_streak\":0,\"origin_ambiguous\":0,\"units_per_meter\":%.6f,"
        "\"gl_version\":0,\"min_gl_version\":0,\"max_gl_version\":0,\"swapchain_format\":%lld,\"submitted_layer\":0,"
        "\"quad_submitted\":0,\"submitted_source\":0,\"native_submitted\":0,\"submitted_native_frame\":0,"
        "\"quad_distance_m\":%.6f,\"quad_width_m\":%.6f,\"quad_height_m\":%.6f,\"losses\":0,\"submitted_surfaces\":0,"
        "\"surface_uploads\":0,\"surface_failures\":0}",
        id, st.compiled, st.enabled, st.initialized, st.running, st.tracking, st.frame_open, stage, 0.0, 0.0, 0.0,
        (long long)st.swapchain_format, 0.0, 0.0, 0.0);
}

void handle_openxr_stats(int id, const char*) { send_stats(id); }

// The head, one piece per eye and the close, as four lines that together are one object. The
// fixed-point rotation, translation and projection are not kept by the layer and read 0.
void handle_openxr_views(int id, const char*) {
    const GlXrStatus st = gl_xr_status_now();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"predicted_time\":0,\"submitted_pair_id\":0,"
                          "\"submitted_guest_cycle\":0,\"submitted_predicted_time\":0,\"eyes\":[",
                          id);
    for (int eye = 0; eye < 2; ++eye) {
        const GlXrEyeView& v = st.eye[eye];
        debug_server_send_fmt("%s{\"eye\":%d,\"position_m\":[%.6f,%.6f,%.6f],\"orientation_xyzw\":[%.6f,%.6f,%.6f,%.6f],"
                              "\"fov_lrud\":[%.6f,%.6f,%.6f,%.6f],\"rotation_q12\":[0,0,0,0,0,0,0,0,0],"
                              "\"translation\":[0,0,0],\"projection_q16\":[0,0,0,0]}",
                              eye ? "," : "", eye, double(v.position[0]), double(v.position[1]), double(v.position[2]),
                              double(v.orientation[0]), double(v.orientation[1]), double(v.orientation[2]),
                              double(v.orientation[3]), double(v.fov_left), double(v.fov_right), double(v.fov_up),
                              double(v.fov_down));
    }
    debug_server_send_line("]}");
}

void handle_openxr_input(int id, const char*) {
    // A report reads the last sample; asking the layer for a new one would reset the hands.
    PsxOpenXrInput in{};
    psx_openxr_input_snapshot(&in);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":[%u,%u],"
        "\"stick\":[[%.6f,%.6f],[%.6f,%.6f]],\"trigger\":[%.6f,%.6f],\"squeeze\":[%.6f,%.6f],\"trigger_active\":[%u,%u],"
        "\"squeeze_active\":[%u,%u],\"buttons\":[%u,%u],\"buttons_active\":[%u,%u],\"p1_source\":%d}",
        id, (ull)in.sequence, in.synthetic, in.focused, in.active[0], in.active[1], double(in.stick[0][0]),
        double(in.stick[0][1]), double(in.stick[1][0]), double(in.stick[1][1]), double(in.trigger[0]),
        double(in.trigger[1]), double(in.squeeze[0]), double(in.squeeze[1]), in.trigger_active[0], in.trigger_active[1],
        in.squeeze_active[0], in.squeeze_active[1], in.buttons[0], in.buttons[1], in.buttons_active[0],
        in.buttons_active[1], mod_controller_source_present(0));
}

void handle_openxr_hands(int id, const char*) {
    PsxOpenXrHands h{};
    h.size = sizeof h;
    if (!psx_mod_openxr_hands(&h)) return debug_server_send_error(id, "hand snapshot unavailable");
    std::string out;
    debug_text_add(out,
                   "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"origin_valid\":%u,"
                   "\"predicted_time\":%llu,\"age_ms\":%u,\"origin_position_m\":[%.9f,%.9f,%.9f],"
                   "\"origin_orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f],\"pose\":[",
                   id, (ull)h.sequence, h.synthetic, h.focused, h.origin_valid, (ull)h.predicted_time, h.age_ms,
                   h.origin_position_m[0], h.origin_position_m[1], h.origin_position_m[2], h.origin_orientation_xyzw[0],
                   h.origin_orientation_xyzw[1], h.origin_orientation_xyzw[2], h.origin_orientation_xyzw[3]);
    for (int hand = 0; hand < 2; ++hand) {
        out += hand ? ",[" : "[";
        for (int k = 0; k < 2; ++k) {
            const PsxOpenXrHandPose& p = h.pose[hand][k];
            debug_text_add(out,
                           "%s{\"active\":%u,\"flags\":%u,\"position_m\":[%.9f,%.9f,%.9f],"
                           "\"orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f]}",
                           k ? "," : "", p.active, p.flags, double(p.position_m[0]), double(p.position_m[1]),
                           double(p.position_m[2]), double(p.orientation_xyzw[0]), double(p.orientation_xyzw[1]),
                           double(p.orientation_xyzw[2]), double(p.orientation_xyzw[3]));
        }
        out += "]";
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_openxr_control(int id, const char* line) {
    if (json_get_int(line, "recenter", 0) != 0) psx_mod_openxr_recenter();
    const int enable = json_get_int(line, "enable", -1);
    if (enable >= 0 && !psx_mod_openxr_enable(enable != 0))
        return debug_server_send_error(id, "OpenXR enable refused (not compiled or rendering)");
    send_stats(id);
}

}  // namespace

#define CMD(name) {#name, handle_##name}
const DebugCommand debug_openxr_commands[] = {
    CMD(openxr_stats), CMD(openxr_views), CMD(openxr_input), CMD(openxr_hands), CMD(openxr_control),
    {nullptr, nullptr},
};
#undef CMD
