// The OpenGL renderer's state in the host-side list. The context, its surfaces, programs,
// texture caches and the render and present threads are GPU-API and thread objects, not records:
// they live as long as the context, and a reset cannot make their names fresh. The settings
// record is listed. Nothing else needs clearing here: the GPU core's reset initialises the
// backend on its cleared VRAM, and the scaled surface takes those words then.
#include "render_gl/gl_state.h"

#include "machine/machine.h"
#include "render_gl/gl_internal.h"

namespace {

void gl_state_reset(void) {}

const PsxStateRecord* gl_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("gl_renderer.settings", g_gl_set, PSX_STATE_SETTINGS)};
    *count = 1;
    return kRecords;
}

}  // namespace

void gl_state_register(void) {
    static const MachineStateEntry kEntry = {"gl_renderer", gl_state_reset, gl_state_records};
    machine_host_state_register(&kEntry);
}
