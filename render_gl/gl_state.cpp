// The OpenGL renderer's state in the host-side list. The context, its surfaces, programs,
// texture caches and the render and present threads are GPU-API and thread objects: they live as
// long as the context, and a reset cannot make their names fresh, so the records that hold them
// are the session's. Nothing else needs clearing here: the GPU core's reset initialises the
// backend on its cleared VRAM, and the scaled surface takes those words then.
#include "render_gl/gl_state.h"

#include "machine/machine.h"
#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_rec_internal.h"

namespace {

void gl_state_reset(void) {}

const PsxStateRecord* gl_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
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
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // namespace

void gl_state_register(void) {
    static const MachineStateEntry kEntry = {"gl_renderer", gl_state_reset, gl_state_records};
    machine_host_state_register(&kEntry);
}
