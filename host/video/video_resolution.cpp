// Internal resolution and supersampling: parsers, the scale rule and the session state that
// start-up and the live video path resolve into the settings' `scale`. Pure arithmetic apart from
// the display-height probe of `apply_internal_resolution`, which asks SDL for the primary display.
#include "host/video/video_resolution.h"
#include "host/video/video_settings_internal.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "config/runtime_config.h"
#include "host/video/video_startup.h"
#include "mods/host_enhancements.h"
#include "platform/text_number.h"
#include "core/state_record.h"

// Turns a resolution code, a supersampling factor in thousandths and a display height into the
// integer `scale` of the video settings. `apply_internal_resolution` probes the display and hands
// over to `apply_internal_resolution_with`, which picks the code by precedence and stores what
// `psx_resolve_internal_scale_ss_cap` returns. The title values sit outside the settings record,
// so `video_resolution_reset` leaves them alone while it clears the session's fields and the mod
// request.
static int g_title_resolution = 0;
static int g_title_scale = 1;

extern "C" int video_title_resolution(void) { return g_title_resolution; }
extern "C" void video_set_title_resolution(int code) { g_title_resolution = code; }
extern "C" int video_title_scale(void) { return g_title_scale; }
extern "C" void video_set_title_scale(int scale) { g_title_scale = scale; }
static int g_title_ss_milli = 1000;
extern "C" int video_title_ss_milli(void) { return g_title_ss_milli; }
extern "C" void video_set_title_ss_milli(int milli) { g_title_ss_milli = milli; }

static int32_t s_mod_ir_request = 0;

// Accepts digits, an optional fraction and an optional final x; 0 means rejected. "1.5x" gives
// 1500, and "2." gives 2000.
extern "C" int psx_ss_parse_milli(const char* text) {
    if (!text) return 0;
    constexpr const char* kDigits = "0123456789";
    std::string_view rest(text);
    // With nothing but digits left the search returns npos, which min turns into the length.
    const size_t whole_end = std::min(rest.find_first_not_of(kDigits), rest.size());
    uint64_t whole = 0;
    if (!text_parse_number(rest.substr(0, whole_end), 10, 100, &whole)) return 0;
    rest.remove_prefix(whole_end);
    uint64_t frac = 0;
    if (!rest.empty() && rest[0] == '.') {
        rest.remove_prefix(1);
        const size_t digits = std::min(rest.find_first_not_of(kDigits), rest.size());
        // Thousandths from the first three digits, fewer padded: "1.5" is 1500.
        std::string thousandths(rest.substr(0, std::min<size_t>(digits, 3)));
        thousandths.resize(3, '0');
        text_parse_number(thousandths, 10, 999, &frac);
        // Drops the whole fraction, not just the three digits used, so "1.23456x" leaves only the
        // x and yields 1234.
        rest.remove_prefix(digits);
    }
    if (!rest.empty() && (rest[0] == 'x' || rest[0] == 'X')) rest.remove_prefix(1);
    if (!rest.empty()) return 0;
    const uint64_t value = whole * 1000 + frac;
    // The range is checked on the sum: "0.5" (500) and "4.001" (4001) both give 0.
    return (value >= 1000 && value <= 4000) ? static_cast<int>(value) : 0;
}

extern "C" int psx_projection_scale_parse(const char* text, double* out_value) {
    if (!text) return 0;
    // strtod follows the C locale's decimal point; the product never changes LC_NUMERIC, but a
    // locale-independent reader keeps this true even if a library does.
    locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success.
    errno = 0;
    const double v = c_locale ? strtod_l(text, &end, c_locale) : strtod(text, &end);
    if (c_locale) freelocale(c_locale);
    if (end == text || errno == ERANGE) return 0;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') end++;
    // Trailing text such as "2x" fails here, as do inf and nan, which strtod itself accepts.
    // `out_value` is written only on success.
    if (*end || !std::isfinite(v) || !(v > 0.0 && v <= 8.0)) return 0;
    if (out_value) *out_value = v;
    return 1;
}

// The first non-zero code wins: environment, mod request, the mods' own query, then the setting.
extern "C" int32_t effective_internal_resolution(void) {
    int32_t code = g_video_settings.internal_res_env;
    if (code == 0) code = s_mod_ir_request;
    if (code == 0) code = static_cast<int32_t>(psx_mod_internal_resolution_request());
    if (code == 0) code = g_video_settings.internal_res;
    // Dynamic resolution is sized like a display match; the difference lives on in `dynres`.
    return code == -2 ? -1 : code;
}

// Clamps while still in long long, so a large quotient cannot wrap when narrowed.
static int clamp_scale(long long q, int max_scale) {
    if (q < 1) return 1;
    if (q > max_scale) return max_scale;
    return static_cast<int>(q);
}

// Rounds up for non-negative a and positive b: 1080 over 240 gives 5.
static long long ceil_div(long long a, long long b) { return (a + b - 1) / b; }

// Finds a target height T, then the smallest multiple of R that covers it. Code 1080 at 1500
// thousandths gives T 1620, which over 240 lines needs 7, or 4 when `max_scale` is 4.
extern "C" int psx_resolve_internal_scale_ss_cap(int32_t code, int reference_lines, int display_lines,
                                                 int max_scale, int ss_milli, int match_max_lines) {
    const long long R = reference_lines > 0 ? reference_lines : 240;
    if (code == -2) code = -1;
    // -1 means no target, which leaves `result` as it is.
    long long T = -1;
    int result = 1;
    // These codes name the scale directly, -104 being 4x, and ignore supersampling.
    const bool multiple = code <= -101 && code >= -132;
    if (multiple) {
        const int n = -100 - code;
        result = n > max_scale ? 4 : n;
    } else if (ss_milli <= 1000) {
        if (code == -1) T = display_lines;
        else if (code > 1) T = code;
    } else {
        const long long s = ss_milli > 4000 ? 4000 : ss_milli;
        if (code == -1) {
            if (display_lines != 0) T = ceil_div(static_cast<long long>(display_lines) * s, 1000);
        } else if (code > 1) {
            // The product is in thousandths of a line, so this bound holds T to 34560 lines.
            if (static_cast<long long>(code) * s > 34560000LL) {
                if (reference_lines <= 0) return max_scale;
                T = 34560;
            } else {
                T = ceil_div(static_cast<long long>(code) * s, 1000);
            }
        }
    }
    if (T >= 0) result = T <= R ? 1 : clamp_scale(ceil_div(T, R), max_scale);
    // Only a display match is capped, and the cap is not multiplied by supersampling: 720 over 240
    // allows 3x at most.
    if (code == -1 && match_max_lines > 0) {
        const int cap = (match_max_lines == 1 || match_max_lines <= R)
                            ? 1
                            : clamp_scale(ceil_div(match_max_lines, R), max_scale);
        if (cap < result) result = cap;
    }
    return result;
}

extern "C" void apply_internal_resolution_with(int display_lines, int host_display_lines, int max_scale) {
    const int32_t code = effective_internal_resolution();
    // With no code from any source, the scale already set stands.
    if (code == 0) return;
    int ss = g_video_settings.ss_milli;
    // Supersampling falls back to 1000 once the display reaches the limit: a limit of 2160
    // disables it on a 2160-line display.
    if (!(g_video_settings.ss_disable_at_lines == 0 || g_video_settings.ss_disable_at_lines > host_display_lines)) ss = 1000;
    g_video_settings.scale = psx_resolve_internal_scale_ss_cap(code, g_video_settings.ref_lines, display_lines, max_scale, ss,
                                                      g_video_settings.match_max_lines);
}

extern "C" void apply_internal_resolution(int display_lines) {
    int host_lines = 0;
    // Before SDL's video is up the height stays 0, so a positive limit does not turn supersampling
    // off yet.
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(0, &mode) == 0) host_lines = mode.h;
    }
    // The same maxima as in `video_startup_configure`: 32 for OpenGL, 4 otherwise.
    apply_internal_resolution_with(display_lines, host_lines, g_video_settings.renderer == 1 ? 32 : 4);
}

extern "C" const char* video_ir_label(int32_t code) {
    for (const PsxIrPreset& row : k_psx_ir_presets)
        if (row.value == code) return row.label;
    return nullptr;
}

extern "C" void psx_video_set_mod_internal_resolution(int32_t code) { s_mod_ir_request = code; }

extern "C" void video_resolution_take_setting(int32_t code) {
    // Both copies are written because a reset clears `internal_res` but not the title's code.
    g_video_settings.internal_res = g_title_resolution = code;
    g_video_settings.dynres = code == -2 ? 1 : 0;
}

extern "C" void video_resolution_reset(void) {
    VIDEO_RESOLUTION_FIELDS(VIDEO_SETTINGS_RESET)
    s_mod_ir_request = 0;
}

// The table is static, so the returned pointer stays valid after the call.
const PsxStateRecord* video_title_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("video_title.resolution", g_title_resolution, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("video_title.scale", g_title_scale, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("video_title.ss_milli", g_title_ss_milli, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("video_title.mod_resolution_request", s_mod_ir_request, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
