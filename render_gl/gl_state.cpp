// The OpenGL renderer's state in the host-side list. The context, its surfaces, programs,
// texture caches and the render and present threads are GPU-API and thread objects: they live as
// long as the context, and a reset cannot make their names fresh, so the records that hold them
// are the session's, and so are the counts other parts read as differences from marks they keep.
// A reset clears the counters, rings and scratch of the reports, and the switches read once from
// the environment are read again; the GPU core's reset initialises the backend on its cleared
// VRAM, and the scaled surface takes those words then.
#include "render_gl/gl_state.h"

#include "machine/machine.h"
#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_rec_internal.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gl_xr_copy.h"

namespace {

void gl_state_reset(void) {
    gl_depth_handoff_state_reset();
    gl_dynres_state_reset();
    gl_fg_reproject_state_reset();
    gl_pass_state_reset();
    gl_post_state_reset();
    gl_present_state_reset();
    gl_present_settings_state_reset();
    gl_present_xr_state_reset();
    gl_prims_state_reset();
    gl_rec_state_reset();
    gl_screenshot_state_reset();
    gl_seam_state_reset();
    gl_texbank_state_reset();
    gl_vram_state_reset();
    gl_wide_state_reset();
    gl_xr_stereo_dump_reset();
    gl_renderer_state_reset();
}

const PsxStateRecord* gl_state_records(size_t* count) {
    static const std::vector<PsxStateRecord> kRecords = [] {
        std::vector<PsxStateRecord> all = {
            PSX_STATE_RECORD("gl_renderer.settings", g_gl_set, PSX_STATE_SETTINGS),
            PSX_STATE_RECORD("gl_renderer.present_gamma", g_present_gamma, PSX_STATE_SETTINGS),
            // The context's object names, coherency and the open batches the render thread draws.
            PSX_STATE_RECORD("gl_renderer.context", g_gl, PSX_STATE_SESSION),
            PSX_STATE_RECORD("gl_renderer.flat_batch", g_gl_fb, PSX_STATE_SESSION),
            PSX_STATE_RECORD("gl_renderer.textured_batch", g_gl_tb, PSX_STATE_SESSION),
            // Set by the render thread from the post chain each frame it presents.
            PSX_STATE_RECORD("gl_renderer.bloom_mark", g_gl_bloom_mark, PSX_STATE_SESSION),
            // Frame generation's targets and captured frames: GL objects of the context.
            PSX_STATE_RECORD("gl_renderer.frame_generation", g_fg, PSX_STATE_SESSION),
            // The recorder's wiring to the running capture.
            PSX_STATE_RECORD("gl_renderer.recorder", g_rec, PSX_STATE_SESSION),
        };
        for (void (*records)(std::vector<PsxStateRecord>*) :
             {gl_depth_state_records, gl_depth_handoff_state_records, gl_dynres_state_records,
              gl_fg_reproject_state_records, gl_hiwin_state_records, gl_interp_state_records, gl_pass_state_records,
              gl_pass_gen_state_records, gl_perf_state_records, gl_post_state_records, gl_present_state_records,
              gl_present_settings_state_records, gl_present_thumb_state_records, gl_present_xr_state_records,
              gl_prims_state_records, gl_rec_state_records, gl_ring_state_records, gl_screenshot_state_records,
              gl_seam_state_records, gl_texbank_state_records, gl_thread_state_records,
              gl_thread_present_state_records, gl_vram_state_records, gl_wide_state_records,
              gl_xr_copy_state_records, gl_xr_dump_state_records, gl_xr_layer_state_records,
              gl_renderer_state_records})
            records(&all);
        return all;
    }();
    *count = kRecords.size();
    return kRecords.data();
}

}  // namespace

void gl_state_register(void) {
    static const MachineStateEntry kEntry = {"gl_renderer", gl_state_reset, gl_state_records};
    machine_host_state_register(&kEntry);
}
