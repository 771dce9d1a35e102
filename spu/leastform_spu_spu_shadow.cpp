// Enhanced-audio shadow mix: least form, off.
#include "spu/leastform_spu_spu_shadow.h"

bool spu_shadow_enabled(void) { return false; }
void spu_shadow_reset(void) {}
void spu_shadow_process(int16_t* frames, int count) { (void)frames, (void)count; }
