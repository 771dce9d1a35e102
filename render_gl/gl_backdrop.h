// Which primitives drawn into a native-wide target are 2D backdrops and how they are stretched
// over its margins. The widescreen layer's answers for the primitive are asked on the emulation
// thread (gl_bd_answers_live) and recorded for the render thread, which cannot ask them itself.
#pragma once
#include <stdint.h>

enum {
    GL_BD_CLASS = 3,    // the widescreen layer's class (phase mode): 1 backdrop, 2 textured edge
    GL_BD_TAGGED = 4,   // a tagged (HUD or marked) primitive, asked without the phase mode
    GL_BD_FLAT = 8,     // the flat-backdrop mode: every untextured primitive is a backdrop
    GL_BD_ON = 16,      // stretching allowed
    GL_BD_PHASE = 32,   // the widescreen layer classifies; else the geometric test decides
};
struct GlBdAnswers {
    int32_t sw = -1;  // the software rasteriser's stretch: -1 none, else percent (0 automatic)
    int32_t flags = 0;
    int32_t pct = 0;       // stretch percent, 0 or less automatic (wide width / inner width)
    int32_t edge_pct = 0;  // edge stretch percent, 0 or less: the stretch
    int32_t thresh = 0;    // the geometric test's tolerance (pixels)
    bool operator==(const GlBdAnswers&) const = default;
};
GlBdAnswers gl_bd_answers_live(void);

// The current wide target: its width, side margin and the VRAM x of the frame buffer it widens.
struct GlBdTarget {
    int width, margin, base;
};
// The backdrop class of a primitive with vertex x coordinates xs: 0 none, 1 stretched about the
// 4:3 picture's middle, 2 edge stretch. skip_flat: the flat-backdrop mode does not apply.
int gl_bd_gate(const GlBdAnswers& a, const GlBdTarget& t, const int* xs, int n, bool skip_flat);
// VRAM x of a backdrop of class `gate`: class 1 maps x to (x - c) k + c about the picture's
// middle c; class 2 leaves the band of half width (W / 2) / k about c as it is and stretches
// only what lies outside it by k, away from the band's edges.
int gl_bd_map_x(const GlBdAnswers& a, const GlBdTarget& t, int gate, int x);
