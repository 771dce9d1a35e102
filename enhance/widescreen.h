// Widescreen layer: its parts attach to the GPU's and GTE's hook points at start-up. So far
// only the census is built; the tag, view and transform answers are the GPU's least form.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Attaches every built widescreen part; called once by start-up (or a test fixture), idempotent.
void enhance_widescreen_attach(void);
void enhance_widescreen_detach(void);

#ifdef __cplusplus
}
#endif
