// Least form of the overlay toolchain's worker body; the overlay toolchain replaces it.
#include "host/leastform_entry_overlay_toolchain.h"

void overlay_toolchain_worker(const OverlayWorkerValues&) {}
