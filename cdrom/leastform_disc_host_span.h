// Least form of the diagnostics host timing spans (spans are taken and dropped).
#pragma once
#include <cstdint>

extern "C" {
uint64_t host_span_begin(void);
void host_span_end(uint32_t kind, uint64_t start_us, uint32_t argument);
}
