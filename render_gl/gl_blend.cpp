// The console's semi-transparency and mask bit as GL state on the scaled surface: blend equations
// for the four modes, the mask-bit stencil rules, and what keeps a blend on the console's 5-bit
// steps (the truncation pass and the batches' blend groups). Called by the batch builders and
// flushes of gpu_gl_renderer.cpp and the wide target, on the thread that owns the context.
#include <epoxy/gl.h>

#include "render_gl/gl_internal.h"

void apply_psx_blend(int mode) {
    const bool acc = g_gl_set.accurate != 0;
    glEnable(GL_BLEND);
    switch (mode & 3) {
    case 0:
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
        glBlendColor(0, 0, 0, acc ? 128.0f / 255.0f : 0.5f);
        break;
    case 1:
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    case 2:
        glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    default:
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
        glBlendColor(0, 0, 0, acc ? 64.0f / 255.0f : 0.25f);
        break;
    }
}

void gl_apply_mask_stencil(int set_mask, int check_mask) {
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    if (check_mask) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, set_mask ? GL_INVERT : GL_KEEP);
    } else {
        glStencilFunc(GL_ALWAYS, set_mask ? 1 : 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

// On the 8-per-step basis the factors above can leave a channel between two 5-bit steps (an
// average of an odd sum, a quarter, a sum clipped at 255) where the console truncates; the pass
// after the blend ANDs the channels with 0xF8, which brings them down to the step the console
// keeps and leaves whole steps as they are. Subtraction never leaves a fraction. On the k/31
// basis the steps are not whole bytes and the blend stays as the factors leave it.
bool gl_blend_truncates(int mode) { return g_gl_set.accurate && mode >= 0 && mode != 2; }

GlTruncation gl_truncate_begin(GLint loc) {
    const GlTruncation saved{glIsEnabled(GL_STENCIL_TEST), glIsEnabled(GL_BLEND)};
    // A pixel the colour pass refused holds whole steps already: the pass needs no mask test.
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(GL_AND);
    glUniform1i(loc, 1);
    return saved;
}

void gl_truncate_end(GLint loc, GlTruncation saved) {
    glUniform1i(loc, 0);
    glDisable(GL_COLOR_LOGIC_OP);
    if (saved.stencil) glEnable(GL_STENCIL_TEST);
    if (saved.blend) glEnable(GL_BLEND);
}

void gl_blend_join(GlBlendGroup& group, int semi, const GlRect& box, void (*flush)(GlFlushSite), GlFlushSite site) {
    if (!gl_blend_truncates(semi)) return;
    GlState& g = g_gl;
    uint32_t unit = g.blend_unit;
    if (!unit && ++g.blend_units == 0) g.blend_units = 1;
    if (!unit) unit = g.blend_units;
    if (group.meets(box, unit)) flush(site);
    group.add(box, unit);
}

void gl_blend_unit(bool open) {
    GlState& g = g_gl;
    if (open && ++g.blend_units == 0) g.blend_units = 1;
    g.blend_unit = open ? g.blend_units : 0;
}
