// Least form of the GTE precision and PGXP layers: geometry correction and precise NCLIP culling
// off, so no precise vertex is ever looked up; enabling PGXP tracking is a no-op.
#include "gpu/leastform_gpu_pgxp.h"

void pgxp_set_enabled(int) {}
int pgxp_precise_nclip_culling_enabled(void) { return 0; }
