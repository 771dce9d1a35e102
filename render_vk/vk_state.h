// The Vulkan renderer's entry in the host-side state list (vk_state.cpp): registered by start-up
// beside the OpenGL renderer's.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Idempotent: registering again replaces the entry.
void vk_state_register(void);

#ifdef __cplusplus
}
#endif
