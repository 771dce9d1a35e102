// Least form of the diagnostics host timing spans: the clock is read, nothing is stored.
#include "cdrom/leastform_disc_host_span.h"

#include "platform/host_time.h"

extern "C" {
uint64_t host_span_begin(void) { return psx_host_mono_ns() / 1000u; }
void host_span_end(uint32_t, uint64_t, uint32_t) {}
}
