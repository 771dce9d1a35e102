// Readiness report, least form (see the header).
#include "diag/readiness_report.h"

namespace {
struct ReadinessState {
    int slot = -2;
    const char* reason = nullptr;
};
ReadinessState s;
}  // namespace

void openxr_ready_record_load_request(int slot, const char* reason) { s = {slot, reason}; }
int openxr_ready_load_request_slot(void) { return s.slot; }
const char* openxr_ready_load_request_reason(void) { return s.reason; }
