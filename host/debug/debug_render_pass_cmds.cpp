// Render-pass commands of the debug server: the transaction and stereo statistics with the
// renderer's side, the forced refusal of passes, and the dump of pass images into a folder inside
// the server's output folder. Emulation thread, inside a command; the renderer's getters take the
// render thread themselves.
#include <cstdio>
#include <cstring>
#include <string>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "enhance/render_pass.h"
#include "exec/dirty_ram_interp.h"
#include "host/debug/debug_host_commands.h"
#include "render_gl/gl_pass.h"
#include "render_gl/gl_present_xr.h"

namespace {

using ull = unsigned long long;

std::string escaped(const char* text, size_t size = 1153) {
    std::string out(size, '\0');
    json_escape_string(out.data(), size, text ? text : "");
    out.resize(std::strlen(out.c_str()));
    return out;
}

void add_attempt(std::string& out, const RenderPassAttempt& a) {
    const RenderPassBeginDiag& g = a.renderer;
    debug_text_add(out,
                   "{\"reason\":\"%s\",\"attempt\":%llu,\"plan\":%llu,\"guest_cycle\":%llu,\"status\":%d,"
                   "\"alpha_q16\":%u,\"struct_size\":%u,\"rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},",
                   escaped(a.reason).c_str(), (ull)a.serial, (ull)a.plan_serial, (ull)a.cycle, a.status, a.phase,
                   a.size, a.x, a.y, a.width, a.height);
    debug_text_add(out,
                   "\"gl\":{\"reason\":\"%s\",\"resource\":\"%s\",\"status\":%d,\"active\":%d,\"open_gen\":%d,"
                   "\"generation\":%d,\"valid\":%d,\"promoted\":%d,\"hr_scale\":%d,\"out_scale\":%d,"
                   "\"source_path\":%d,\"wide\":%d,\"requested_w\":%d,\"requested_h\":%d,\"capture_w\":%d,"
                   "\"capture_h\":%d,\"generation_rect\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d},\"fbo_status\":%d,"
                   "\"gl_error_before\":%d,\"gl_error\":%d}}",
                   escaped(g.reason).c_str(), escaped(g.stage).c_str(), g.code, g.pass_active, g.new_generation,
                   g.write_generation, g.generation_valid, g.generation_closed, g.hr_scale, g.output_scale,
                   g.source_path, g.wide, g.interp_w, g.interp_h, g.capture_w, g.capture_h, g.display_x, g.display_y,
                   g.display_w, g.display_h, g.fbo_status, g.first_error, g.last_error);
}

void handle_render_pass_stats(int id, const char*) {
    RenderPassStats s{};
    render_pass_get_stats(&s);
    RenderPassDiag g{};
    gl_renderer_pass_diag(&g);
    RenderPassPlanDiag pd{};
    gl_renderer_pass_plan_diag(&pd);
    uint64_t image_bytes = 0;
    const uint32_t image_textures = gl_renderer_pass_image_textures(&image_bytes);
    DirtyRamSpanFailure f{};
    dirty_ram_span_last_failure(&f);
    std::string out;
    debug_text_add(out,
                   "{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,"
                   "\"passes\":%llu,\"aborted\":%llu,\"discarded\":%llu,\"pictures_discarded\":%llu,\"watchdog\":%llu,"
                   "\"vram_leaks\":%llu,"
                   "\"nesting_repairs\":%llu,\"device_reads\":%llu,\"last_device_read\":\"%08x\","
                   "\"last_device_read_width\":%u,\"verify_checks\":%llu,\"verify_mismatch\":%llu,",
                   id, (ull)s.plans, (ull)s.planned_phases, (ull)s.offered_phases, (ull)s.plans_cut,
                   (ull)s.committed, (ull)s.faults_noted, (ull)s.declined, (ull)s.pictures_discarded,
                   (ull)s.watchdog_overruns,
                   (ull)s.out_of_rect_writes, (ull)s.skipped_exit_restores, (ull)s.device_read_faults,
                   s.last_device_read_address, s.last_device_read_width, (ull)s.verifications,
                   (ull)s.verification_mismatches);
    debug_text_add(out,
                   "\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,\"other\":%llu},"
                   "\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,"
                   "\"avg_end_ms\":%.3f,\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu,\"disabled\":%d,",
                   (ull)s.dropped_stores[0], (ull)s.dropped_stores[1], (ull)s.dropped_stores[2],
                   (ull)s.dropped_stores[3], (ull)s.dropped_stores[4], (ull)s.dropped_stores[5], s.last_transaction_ms,
                   s.transaction_ms_avg, s.checkpoint_ms_avg, s.run_ms_avg, s.end_ms_avg, s.restore_ms_avg,
                   (ull)s.last_pass_guest_cycles, int(s.disabled));
    debug_text_add(out,
                   "\"promotions\":%llu,\"pass_presents\":%llu,\"blended_presents\":%llu,\"expired\":%llu,"
                   "\"late_presents\":%llu,\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,"
                   "\"cost_rewarms\":%llu,\"frame_images\":%llu,\"journaled\":%llu,\"image_textures\":%u,"
                   "\"image_bytes\":%llu,\"status\":%d,\"backups_reused\":%llu,",
                   (ull)g.promotions, (ull)g.presents, (ull)g.blends, (ull)g.expired, (ull)g.late, (ull)g.unmatched,
                   (ull)g.early, (ull)g.cost_us, (ull)g.reprobes, (ull)g.images, (ull)gl_renderer_pass_journaled(),
                   image_textures, (ull)image_bytes, psx_mod_render_pass_status(),
                   (ull)gl_renderer_pass_backups_reused());
    debug_text_add(out,
                   "\"pass_attempts\":%llu,\"argument_refused\":%llu,\"status_refused\":%llu,\"begin_refused\":%llu,"
                   "\"checkpoint_refused\":%llu,\"spans\":%llu,\"span_failures\":%llu,\"local_views\":%llu,"
                   "\"local_attempts\":%llu,\"local_status\":%d,",
                   (ull)s.attempts, (ull)s.argument_refusals, (ull)s.status_refusals, (ull)s.renderer_refusals,
                   (ull)s.checkpoint_failures, (ull)s.guest_spans_run, (ull)s.guest_spans_failed,
                   (ull)s.local_views_shown, (ull)s.local_view_requests, psx_mod_render_local_view_status());
    debug_text_add(out,
                   "\"admission\":{\"plans\":%llu,\"frame\":%llu,\"zero_credit_refusals\":%llu,\"idle_ms\":%.3f,"
                   "\"present_ms\":%.3f,\"prior_pass_ms\":%.3f,\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,"
                   "\"frame_ms\":%.3f,\"cost_ms\":%.3f,\"budget_ms\":%.3f,\"wanted\":%u,\"planned\":%u},"
                   "\"last_failure\":",
                   (ull)pd.plans, (ull)pd.guest_frame, (ull)pd.no_budget, pd.idle_ms, pd.present_ms, pd.pass_ms,
                   pd.present_reserve_ms, pd.budget_base_ms, pd.frame_ms, pd.cost_ms, pd.budget_ms, pd.candidates,
                   pd.planned);
    if (s.last_refusal.reason && s.last_refusal.reason[0]) add_attempt(out, s.last_refusal);
    else out += "null";
    debug_text_add(out,
                   ",\"last_abort_detail\":\"%s\",\"span_fail\":{\"reason\":%u,\"pc\":\"%08x\",\"start\":\"%08x\","
                   "\"stop\":\"%08x\",\"ra\":\"%08x\",\"after\":\"%08x\",\"insns\":%llu}}",
                   escaped(s.last_skipped_exits).c_str(), f.reason, f.pc, f.start, f.end, f.link, f.detail,
                   (ull)f.instructions);
    debug_server_send_line(out.c_str());
}

// Generation images are written into a folder of that name inside the server's output folder.
void handle_render_pass_dump(int id, const char* line) {
    char path[400];
    if (!json_get_str(line, "path", path, sizeof path)) return debug_server_send_error(id, "missing path");
    const int count = json_get_int(line, "count", 1);
    std::string dir;
    if (!debug_output_subfolder(path, &dir))
        return debug_server_send_error(id, "render pass dump folder refused (a name inside the output folder)");
    gl_renderer_pass_dump_arm(dir.c_str(), count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void handle_render_pass_refuse(int id, const char* line) {
    const int on = gl_renderer_pass_force_refuse(json_get_int(line, "on", 1));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%d}", id, on, psx_mod_render_pass_status());
}

void handle_stereo_stats(int id, const char*) {
    GlStereoCapture caps[100];
    const int total = gl_renderer_stereo_capture_records(caps, 100);
    std::string captures;
    for (int i = 0; i < total && i < 100; i++) {
        const GlStereoCapture& c = caps[i];
        int32_t v[6];
        std::memcpy(v, c.meta, sizeof v);
        const size_t before = captures.size();
        debug_text_add(captures,
                       "%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"left_eye\":0,"
                       "\"right_eye\":1,\"view_offset\":[[%d,%d,%d],[%d,%d,%d]]}",
                       i ? "," : "", (ull)c.sequence, (ull)c.cycle_stamp, c.eye_w, c.eye_h, v[0], v[1], v[2], v[3],
                       v[4], v[5]);
        if (captures.size() > 32768) {
            captures.resize(before);
            return debug_server_send_error(id, "capture metadata response overflow");
        }
    }
    RenderStereoStats s{};
    render_stereo_get_stats(&s);
    GlStereoDiag d{};
    gl_renderer_stereo_diag(&d);
    std::string out;
    debug_text_add(out,
                   "{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,"
                   "\"shed\":%llu,\"status\":%d,\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,"
                   "\"eye_cycles\":[%llu,%llu],\"eye_hashes\":[\"%016llx\",\"%016llx\"],"
                   "\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],\"last_eye\":%d,\"last_failure\":\"%s\",",
                   id, (ull)s.pairs_requested, (ull)s.pairs_published, (ull)s.pairs_refused, (ull)s.pairs_failed,
                   (ull)s.pairs_shed, psx_mod_render_stereo_status(), (ull)s.last_published_serial,
                   (ull)s.last_published_cycle, (ull)s.eye_start_cycles[0], (ull)s.eye_start_cycles[1],
                   (ull)s.eye_state_hashes[0], (ull)s.eye_state_hashes[1], s.eye_render_views[0][0],
                   s.eye_render_views[0][1], s.eye_render_views[0][2], s.eye_render_views[1][0],
                   s.eye_render_views[1][1], s.eye_render_views[1][2], s.current_eye,
                   escaped(s.last_reason, 256).c_str());
    debug_text_add(out,
                   "\"last_failed_attempt\":%llu,\"last_failed_eye\":%d,\"last_failed_reason\":\"%s\","
                   "\"retained_pair_id\":%llu,\"shedding\":%d,\"shed_streak\":%llu,\"shed_streak_ms\":%u,"
                   "\"shed_streak_max\":%llu,\"stale_frames\":%llu,\"budget_resets\":%llu,\"budget_ms\":%.3f,"
                   "\"budget_source\":%d,\"checkpoint_saves\":%llu,\"checkpoint_reuses\":%llu,"
                   "\"checkpoint_ram_bytes\":%llu,\"last_pair_age_ms\":%.3f,\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,",
                   (ull)s.failed_pair_serial, s.failed_eye, escaped(s.last_failure_reason, 256).c_str(),
                   (ull)s.published_serial_at_failure, s.shedding, (ull)s.shed_streak, s.shed_streak_ms,
                   (ull)s.longest_shed_streak, (ull)s.pairs_not_shown, (ull)s.shed_geometry_changes, s.budget_ms,
                   s.budget_source, (ull)s.full_checkpoints, (ull)s.baseline_reuses, (ull)s.ram_bytes_copied,
                   s.pair_age_ms, s.last_pair_ms, s.pair_ms_avg);
    debug_text_add(out,
                   "\"published\":{\"valid\":%u,\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,"
                   "\"staged_mask\":%u,\"mode\":%u,\"presents\":%llu,\"declined\":%u},\"captures\":[%s]}",
                   d.valid, (ull)d.serial, (ull)d.cycle, d.left_w, d.left_h, d.write_mask, d.mode, (ull)d.presents, d.declined,
                   captures.c_str());
    debug_server_send_line(out.c_str());
}

}  // namespace

#define CMD(name) {#name, handle_##name}
const DebugCommand debug_render_pass_commands[] = {
    CMD(render_pass_stats), CMD(render_pass_dump), CMD(render_pass_refuse), CMD(stereo_stats),
    {nullptr, nullptr},
};
#undef CMD
