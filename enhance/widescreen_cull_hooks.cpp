// The value hooks of the widened cull tests: each re-evaluates one guest compare or bound with the
// screen edge moved out by the cull margin m, recomputed at every call because the mode and the
// 4:3 decision change between frames. The first group applies its formula for every m (m = 0 is
// the guest's own test); the second widens only while m > 0.
#include <climits>
#include <cstdint>

#include "enhance/widescreen.h"
#include "enhance/widescreen_mode.h"
#include "gpu/gpu_ws_hooks.h"

namespace {
inline int32_t s16(uint32_t v) { return (int32_t)(int16_t)(v & 0xFFFF); }
// Halves away from zero.
inline int64_t div_round(int64_t v, int64_t d) { return v >= 0 ? (v + d / 2) / d : -((-v + d / 2) / d); }
inline int margin() { return psx_ws_x_margin(); }
}  // namespace

extern "C" {

int psx_ws_cull_slti(uint32_t rs, uint32_t imm) { return (int32_t)rs < s16(imm) + margin(); }
int psx_ws_cull_slti_lower(uint32_t rs, uint32_t imm) { return (int32_t)rs < s16(imm) - margin(); }
int psx_ws_cull_bltz(uint32_t rs) { return (int32_t)rs < -margin(); }
int psx_ws_cull_bgez(uint32_t rs) { return (int32_t)rs >= -margin(); }
int psx_ws_cull_sltiu(uint32_t rs, uint32_t imm) {
    const int m = margin();
    return (uint32_t)(s16(rs) + m) < (uint32_t)(s16(imm) + 2 * m);
}
int psx_ws_cull_vxrange(uint32_t rs, uint32_t imm) {
    const int m = margin();
    return (uint32_t)(uint16_t)(rs + (uint32_t)m) < (uint32_t)(2 * m + s16(imm));
}
int32_t psx_ws_screen_x_bound(int32_t v) {
    const int m = margin();
    return v < 0 ? v - m : (v == 0 ? 0 : v + m);
}
int psx_ws_cull_bltz_hi(uint32_t rs) {
    const int m = margin();
    return (int64_t)(int32_t)rs < -(int64_t)(m > 0 ? m : 0) * 65536;
}
int psx_ws_cull_sltu_band(uint32_t rs, uint32_t rt) {
    const int m = margin();
    if (m <= 0) return rs < rt;
    return s16(rs) < (int32_t)rt && s16(rs) >= -4 * m;
}
uint32_t psx_ws_cull_lui_hi(uint32_t imm) {
    const int m = margin();
    const int32_t i = s16(imm);
    if (m <= 0) return imm << 16;
    return (uint32_t)(i > 0 ? (i + m) : (i < 0 ? i - m : 0)) << 16;
}
int32_t psx_ws_player_x_bound(uint32_t value) {
    const int m = psx_ws_x_margin_320();
    if (m <= 0) return (int32_t)value;
    return (int32_t)((int64_t)(int32_t)value * (320 + 2 * m) / 320);
}
int32_t psx_ws_depth_bound(int32_t v) {
    if (margin() <= 0) return v;
    int num = 0, den = 0;
    ws_configured_aspect(&num, &den);
    return (int32_t)div_round((int64_t)v * 3 * num, 4ll * den);
}
uint32_t psx_ws_plane_nx(uint32_t v) {
    if (margin() <= 0) return v;
    int num = 0, den = 0;
    ws_configured_aspect(&num, &den);
    return (uint32_t)div_round((int64_t)(int32_t)v * 4 * den, 3ll * num);
}
uint32_t psx_ws_xclip_bound(uint32_t v) { return margin() > 0 ? (uint32_t)INT_MAX : v; }
uint32_t psx_ws_clip_edge_x(uint32_t v, uint32_t width) {
    const int m = margin();
    if (m <= 0) return v;
    if (v == 0) return (uint32_t)-m;
    return v == width ? v + (uint32_t)m : v;
}

}  // extern "C"
