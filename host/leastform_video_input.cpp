// Least form of the fast-forward key query: never held.
#include "host/leastform_video_input.h"

extern "C" int fast_forward_key_held(void) { return 0; }
