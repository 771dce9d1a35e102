// Least form of the GTE precision and PGXP layers: geometry correction and precise NCLIP culling
// off, so no precise vertex is ever looked up; enabling PGXP tracking is a no-op.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int gte_geometry_correction_enabled(void);
void pgxp_set_enabled(int on);
int pgxp_precise_nclip_culling_enabled(void);

#ifdef __cplusplus
}
#endif
