// Least form of the GPU's projective-rendering query: projective rendering is off.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int gpu_render_projective_enabled(void);

#ifdef __cplusplus
}
#endif
