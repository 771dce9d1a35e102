// Hands the [widescreen] settings and site lists of game.toml, and its draw-distance clamp and
// immediate-operand sites, to the widescreen layer, once,
// at session start and before guest code runs.
#pragma once

namespace AmbertideV4 {
struct GameConfig;
}

void enhance_widescreen_apply(const AmbertideV4::GameConfig& config);
