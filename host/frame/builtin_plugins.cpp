// Built-in plug-ins (see the header).
#include "host/frame/builtin_plugins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cop/pgxp.h"
#include "core/psx_ram_geometry.h"
#include "host/frame/mod_host_hooks.h"
#include "host/video/display_look.h"
#include "mods/host_enhancements.h"
#include "mods/mod_host_api.h"
#include "mods/mod_plugins.h"
#include "mods/mod_texture_packs.h"

namespace {

// An option of a named feature in a zeroed buffer: empty when missing or too long for it.
template <size_t N>
struct Option {
    char text[N] = {};
    Option(const char* package, const char* feature, const char* option) {
        psx_mod_option_value(package, feature, option, text, N);
    }
    bool is_true() const { return std::strcmp(text, "true") == 0; }
    // A positive whole base-10 number, else 0.
    uint32_t positive() const {
        if (!text[0]) return 0;
        char* end = nullptr;
        const long long v = std::strtoll(text, &end, 10);
        return *end || v <= 0 || v > UINT32_MAX ? 0 : static_cast<uint32_t>(v);
    }
};

constexpr const char* kFastLoading = "psx.enhancement.fast-loading";
constexpr const char* kCdSpeed = "psx.enhancement.cd-speed";
constexpr const char* kPgxp = "psx.enhancement.pgxp";
constexpr const char* kCrt = "psx.enhancement.crt-filter";
constexpr const char* kImage = "psx.enhancement.image-filtering";
constexpr const char* kRewind = "psx.feature.rewind";
constexpr const char* kIres = "psx.enhancement.internal-resolution";

void builtin_fast_loading_activate() {
    if (Option<16>(kFastLoading, "fast-loading", "uncapped").is_true()) {
        psx_mod_set_load_acceleration(0, 0);
        return;
    }
    const uint32_t m = Option<32>(kFastLoading, "fast-loading", "multiplier").positive();
    psx_mod_set_load_acceleration(m ? m : 4, 0);
}

void builtin_cd_speed_activate() {
    if (Option<16>(kCdSpeed, "cd-speed", "instant").is_true()) {
        const uint32_t b = Option<32>(kCdSpeed, "cd-speed", "instant_budget").positive();
        psx_mod_set_disc_speed(0, b ? b : 32);
        return;
    }
    const uint32_t m = Option<32>(kCdSpeed, "cd-speed", "multiplier").positive();
    psx_mod_set_disc_speed(m ? m : 4, 0);
}

void builtin_pgxp_activate() {
    pgxp_mod_request(1, Option<16>(kPgxp, "pgxp", "cpu_mode").is_true(), Option<16>(kPgxp, "pgxp", "culling").is_true());
}

void builtin_bezel_activate() {
    char path[1024] = {};
    if (psx_mod_current_resource_path("artwork", path, sizeof path) && path[0])
        psx_mod_set_bezel_artwork(path);
    else
        std::printf("ambertide: bezel artwork enabled with no image selected\n");
}

void builtin_8mb_ram_activate() { psx_mod_set_main_ram_8mb(1); }

// Replacements stay on unless the feature's option says "false"; dumping only when it says "true".
void builtin_hd_textures_activate() {
    char replacements[16] = {}, dump[16] = {};
    psx_mod_current_option_value("replacements", replacements, sizeof replacements);
    psx_mod_current_option_value("dump", dump, sizeof dump);
    psx_mod_set_hd_texture_pack("pack", !replacements[0] || std::strcmp(replacements, "true") == 0,
                                std::strcmp(dump, "true") == 0);
}

void builtin_crt_filter_activate() {
    psx_host_enh_request_crt(psx_host_enh_parse_screen_kind(Option<32>(kCrt, "crt-filter", "screen_model").text),
                             psx_host_enh_parse_tristate(Option<16>(kCrt, "crt-filter", "scanlines").text),
                             psx_host_enh_parse_strength(Option<16>(kCrt, "crt-filter", "scanline_strength").text));
}

void builtin_image_filtering_activate() {
    psx_host_enh_request_image(
        psx_host_enh_parse_smoothing(Option<16>(kImage, "image-filtering", "smoothing").text),
        psx_host_enh_parse_texture_filter(Option<16>(kImage, "image-filtering", "texture_filtering").text),
        psx_host_enh_parse_fmv_filter(Option<16>(kImage, "image-filtering", "fmv_filtering").text));
}

int32_t resolution_request() {
    const int32_t value =
        psx_host_enh_parse_internal_resolution(Option<16>(kIres, "internal-resolution", "resolution").text);
    psx_host_enh_request_resolution(value);
    return value;
}

void builtin_internal_resolution_activate() { resolution_request(); }

void builtin_enhanced_audio_activate() { psx_host_enh_request_audio(); }

// The option-changed callbacks ignore the option and value: they read the feature afresh (the
// live override is already in place) and accept only when the frame loop can apply it now.
int builtin_crt_filter_option_changed(const char*, const char*) {
    builtin_crt_filter_activate();
    return psx_host_enh_apply_live();
}

int builtin_image_filtering_option_changed(const char*, const char*) {
    builtin_image_filtering_activate();
    return psx_host_enh_apply_live();
}

int builtin_internal_resolution_option_changed(const char*, const char*) {
    return psx_host_enh_apply_resolution_live(resolution_request());
}

void builtin_rewind_activate() {
    psx_host_enh_request_rewind(psx_host_enh_parse_rewind_depth(Option<16>(kRewind, "rewind", "buffer").text),
                                psx_host_enh_parse_rewind_interval(Option<16>(kRewind, "rewind", "interval").text));
}

// The game's movie frames arrive as 24-pixel columns at the top of a 240-line field; this moves
// each column down so that a letterboxed movie sits in the middle of the field.
constexpr uint32_t kFmvUpload = 0x8007FAD0;

bool in_ram(uint32_t v, uint32_t last) { return v >= 0x80010000u && v <= last; }

void center_fmv(CPUState* cpu, uint32_t address) {
    if (address != kFmvUpload || !psx_mod_game_started() || psx_mod_read_word(kFmvUpload) != 0x27BDFFE0u ||
        cpu->gpr[31] != 0x800B8E54u)
        return;
    const uint32_t p = psx_mod_read_word(0x800BFE94u), rect = cpu->gpr[4];
    if (!in_ram(p, 0x801FFFA0u) || !in_ram(rect, 0x801FFFF8u)) return;
    const uint16_t x = psx_mod_read_half(rect), y = psx_mod_read_half(rect + 2);
    const uint16_t w = psx_mod_read_half(rect + 4), h = psx_mod_read_half(rect + 6);
    const uint32_t q = psx_mod_read_word(p + 0x50);
    if (!in_ram(q, 0x801FFFD8u) || psx_mod_read_half(q + 2) != 0 || psx_mod_read_half(q + 0x16) != 0x100 ||
        psx_mod_read_word(p + 0x40) != 1)
        return;
    if (x > 456 || x % 24 != 0 || w != 24 || (y & ~0x100u) != 0x20 || h < 1 || h > 240) return;
    if (psx_mod_read_word(rect + 4) != psx_mod_read_word(p + 0x38)) return;
    psx_mod_write_half(rect + 2, static_cast<uint16_t>(((240 - h) >> 1) + (y & 0x100)));
}

void activate_center_fmv() { psx_mod_register_function_entry_plugin("gale-harbor.center-fmv", kFmvUpload, center_fmv); }

}  // namespace

extern "C" {

void psx_register_builtin_speed_plugins(void) {
    psx_mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate);
    psx_mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
}

void psx_register_builtin_pgxp_plugin(void) { psx_mod_register_activation_plugin("psx.pgxp", builtin_pgxp_activate); }
void psx_register_builtin_bezel_plugin(void) { psx_mod_register_activation_plugin("psx.bezel", builtin_bezel_activate); }
void psx_register_builtin_ram_plugins(void) {
    psx_mod_register_activation_plugin("psx.8mb-ram", builtin_8mb_ram_activate);
}

void psx_register_builtin_hd_textures_plugin(void) {
    psx_mod_register_activation_plugin("psx.hd-textures", builtin_hd_textures_activate);
}

void psx_register_builtin_crt_filter_plugin(void) {
    psx_mod_register_activation_plugin("psx.crt-filter", builtin_crt_filter_activate);
    psx_mod_register_option_changed_plugin("psx.crt-filter", builtin_crt_filter_option_changed);
}

void psx_register_builtin_image_filtering_plugin(void) {
    psx_mod_register_activation_plugin("psx.image-filtering", builtin_image_filtering_activate);
    psx_mod_register_option_changed_plugin("psx.image-filtering", builtin_image_filtering_option_changed);
}

void psx_register_builtin_enhanced_audio_plugin(void) {
    psx_mod_register_activation_plugin("psx.enhanced-audio", builtin_enhanced_audio_activate);
}

void psx_register_builtin_rewind_plugin(void) {
    psx_mod_register_activation_plugin("psx.rewind", builtin_rewind_activate);
}

void psx_register_builtin_internal_resolution_plugin(void) {
    psx_mod_register_activation_plugin("psx.internal-resolution", builtin_internal_resolution_activate);
    psx_mod_register_option_changed_plugin("psx.internal-resolution", builtin_internal_resolution_option_changed);
}

void register_gale_harbor_fmv_center(void) {
    psx_mod_register_activation_plugin("gale-harbor.center-fmv", activate_center_fmv);
}

void psx_register_builtin_plugins(void) {
    psx_register_builtin_speed_plugins();
    psx_register_builtin_pgxp_plugin();
    psx_register_builtin_bezel_plugin();
    psx_register_builtin_ram_plugins();
    psx_register_builtin_hd_textures_plugin();
    psx_register_builtin_crt_filter_plugin();
    psx_register_builtin_image_filtering_plugin();
    psx_register_builtin_enhanced_audio_plugin();
    psx_register_builtin_rewind_plugin();
    psx_register_builtin_internal_resolution_plugin();
    register_gale_harbor_fmv_center();
}

}  // extern "C"
