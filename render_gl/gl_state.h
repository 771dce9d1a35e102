// The OpenGL renderer's entry in the machine's state list (gl_state.cpp): registered by
// gl_renderer_register at start-up and by the test machines.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Idempotent: registering again replaces the entry.
void gl_state_register(void);

#ifdef __cplusplus
}
#endif
