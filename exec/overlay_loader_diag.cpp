// The loader's diagnostic interface in its least form (see the header): the switches a caller
// sets are kept in one record; every count is 0 and every dump an empty list.
#include "exec/overlay_loader_diag.h"

#include <cstdio>
#include <cstring>

#include "core/state_record.h"

namespace {

struct LoaderDiag {
    int native_exec = 1;
    uint32_t blocked[64] = {};
    int blocked_count = 0;
    int irq_suppress = 0, irq_ratelimit = 0;
    int diff_mode = 0;
    uint32_t cps_probe_pc = 0;
};
LoaderDiag s;

int text(char* buf, int size, const char* t) {
    const int n = std::snprintf(buf, size_t(size > 0 ? size : 0), "%s", t);
    return n < size ? n : size - 1;
}

}  // namespace

extern "C" {

void overlay_loader_get_status(OverlayLoaderStatus* out) { *out = OverlayLoaderStatus{}; }
const char* overlay_loader_last_msg(void) { return "no compiled code modules in this build"; }
void overlay_loader_get_counters(OverlayLoaderCounters* out) { *out = OverlayLoaderCounters{}; }
void overlay_loader_get_reload_debug(OverlayLoaderReloadDebug* out) { *out = OverlayLoaderReloadDebug{}; }
void overlay_loader_get_index_counters(uint64_t out[9]) { std::memset(out, 0, 9 * sizeof out[0]); }
void overlay_loader_get_ci_skip_diag(OverlayCiSkipDiag* out) { *out = OverlayCiSkipDiag{}; }
int overlay_loader_call_unit_depth(void) { return 0; }
void overlay_loader_image_warm(long* loaded, long* pending) { *loaded = *pending = 0; }
int overlay_loader_dump_candidates(char* buf, int size) { return text(buf, size, "[]"); }
int overlay_loader_dump_candidates_at(uint32_t, char* buf, int size) { return text(buf, size, "[]"); }
int overlay_loader_dump_lazy_at(uint32_t, char* buf, int size) { return text(buf, size, "[]"); }
int overlay_loader_dump_native_ring(char* buf, int size) { return text(buf, size, "[]"); }
int overlay_loader_dump_shadow(char* buf, int size) { return text(buf, size, "{\"diff_mode\":0,\"compared\":0,\"mismatches\":[]}"); }
int overlay_loader_dump_shadow_detail(char* buf, int size) { return text(buf, size, "{}"); }
void overlay_loader_rescan(void) {}
void overlay_loader_set_native_exec(int on) { s.native_exec = on ? 1 : 0; }
int overlay_loader_native_exec(void) { return s.native_exec; }
void overlay_loader_native_block_clear(void) { s.blocked_count = 0; }
void overlay_loader_native_block_add(uint32_t addr) {
    for (int i = 0; i < s.blocked_count; ++i)
        if (s.blocked[i] == addr) return;
    if (s.blocked_count < 64) s.blocked[s.blocked_count++] = addr;
}
int overlay_loader_native_block_list(uint32_t* out, int max) {
    int n = 0;
    for (; n < s.blocked_count && n < max; ++n) out[n] = s.blocked[n];
    return n;
}
uint64_t overlay_loader_native_block_hits(void) { return 0; }
void overlay_loader_set_irq_suppress(int on, int ratelimit) { s.irq_suppress = on, s.irq_ratelimit = ratelimit; }
uint64_t overlay_loader_get_irq_suppress(void) { return 0; }
void overlay_loader_set_diff_mode(int on) { s.diff_mode = on ? 1 : 0; }
int overlay_loader_write_fp_file(FILE* f) { return std::fputs("[]\n", f) >= 0 ? 0 : -1; }
void overlay_loader_cps_probe_set(uint32_t addr) { s.cps_probe_pc = addr; }
void overlay_loader_cps_probe_get(OverlayCpsProbe* out) {
    *out = OverlayCpsProbe{};
    out->probe_pc = s.cps_probe_pc;
}
int overlay_capture_write_json(void) { return 0; }
int overlay_capture_count(void) { return 0; }
void overlay_autocapture_get_status(OverlayAutocaptureStatus* out) {
    *out = OverlayAutocaptureStatus{};
    out->gate = "off";
}
int autocompile_status_json(char* buf, int size) { return text(buf, size, "{\"state\":\"idle\",\"jobs\":0}"); }
const CodeProvider* code_provider_active(void) {
    static const CodeProvider kNone = {"none", nullptr};
    return &kNone;
}

void overlay_loader_diag_reset(void) { s = LoaderDiag{}; }
const PsxStateRecord* overlay_loader_diag_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("overlay_loader.diag", s, PSX_STATE_SETTINGS)};
    *count = 1;
    return kRecords;
}

}  // extern "C"
