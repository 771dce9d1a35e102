// Head-up display matching and the per-view affine of frame generation. Source-less primitives
// (no vertex went through the GTE) are matched by appearance between two captured frames, so a
// sliding panel is interpolated rather than frozen; the affine is the fitted camera motion at a
// phase in the form depth reprojection uploads. Render thread.
#pragma once
#include "enhance/fg_cam_fit.h"

// Moves matched source-less primitives of `l` toward their match in `o` by `phase` (0 < phase < 1).
void fg_hud_lerp(const FgPrims* l, const FgPrims* o, double phase, float* x, float* y, double tol_px);
// One flag per primitive of `l`: 1 for a small source-less primitive that moves between the lists.
void fg_hud_match(const FgPrims* l, const FgPrims* o, double tol_px, uint8_t* flags);
// M p + T carries a position p of the newer list (older list for the second form) to phase h.
bool fg_view_affine(const FgCamFit* fit, int view, double h, float m[9], float t[3]);
bool fg_view_affine_older(const FgCamFit* fit, int view, double h, float m[9], float t[3]);
