// Launcher entry: puts the pages into the shell, opens the window, runs the frame loop, hands the
// choice back; the launcher's one place above both (start-up calls it on the main thread).
#include "launcher/entry/launcher_window.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/model/launcher_file_picker.h"
#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_platform.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/vantor_moderation.h"
#include "launcher/services/psx_start_from.h"
#include "launcher/shell/launcher_assets.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_boot_timing.h"
#include "launcher/shell/launcher_config_file.h"
#include "launcher/shell/vantor_emoji_flags.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace {

constexpr int kDefaultW = 1100, kDefaultH = 880;

// "launcher-window.ini" beside the configuration file; empty when the path does not allow one.
std::string size_file_path(const char* config_ini_path) {
    if (!config_ini_path || !*config_ini_path) return {};
    const char* a = std::strrchr(config_ini_path, '/');
    const char* b = std::strrchr(config_ini_path, '\\');
    const char* sep = a > b ? a : b;
    std::string folder = sep ? std::string(config_ini_path, static_cast<size_t>(sep - config_ini_path + 1)) : "";
    std::string path = folder + "launcher-window.ini";
    return path.size() < 1024 ? path : std::string();
}

// The status reply beside the launch record: one line of JSON without spaces, published whole
// (the lobby client may read it at any moment) and never written through a link at its name.
void write_handover_status(const std::string& record, const char* why) {
    std::string line = "{\"ok\":true}\n";
    if (why) {
        std::string text;
        for (const char* c = why; *c; ++c) {
            const unsigned char b = static_cast<unsigned char>(*c);
            if (b >= 0x01 && b <= 0x1F) {
                text += ' ';
                continue;
            }
            if (b == '"' || b == '\\') text += '\\';
            text += *c;
        }
        line = "{\"ok\":false,\"why\":\"" + text + "\"}\n";
    }
    psx::atomic_write_file(record + ".status", line);
}

// A match a lobby client negotiated for this process. This build carries no netplay, so the game
// description never brings the callbacks that would take the record: every hand-over is refused,
// in the three ways the lobby client reads (standard error, the status reply, result 1).
LauncherRunResult netplay_handover(const char* value) {
    const std::string record = value;  // the variable goes next, and `value` with it
    ::unsetenv("VANTOR_NETPLAY_LAUNCH");
    const char* why = "this build of the game cannot start a match it did not negotiate itself; update the game";
    std::fprintf(stderr, "netplay handoff: %s\n", why);
    write_handover_status(record, why);
    return LAUNCHER_RUN_QUIT;
}

void fill_out(const LauncherModel& m, char* out, size_t size) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s", launcher_model_rom_path(&m) ? launcher_model_rom_path(&m) : "");
}

}  // namespace

int launcher_window_dimension(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    if (*text < '0' || *text > '9') return 0;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
    if (errno || *end || v < 200 || v > 16384) return 0;
    return static_cast<int>(v);
}

void launcher_window_size_load(const char* config_ini_path, int* w, int* h) {
    *w = kDefaultW;
    *h = kDefaultH;
    const std::string path = size_file_path(config_ini_path);
    if (path.empty()) return;
    FILE* f = psx_fopen_regular_file(path.c_str());
    if (!f) return;
    int rw = 0, rh = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "logical_width=", 14) == 0) rw = launcher_window_dimension(line + 14);
        if (std::strncmp(line, "logical_height=", 15) == 0) rh = launcher_window_dimension(line + 15);
    }
    std::fclose(f);
    if (rw && rh) {
        *w = rw;
        *h = rh;
    }
}

bool launcher_window_size_save(const char* config_ini_path, int w, int h) {
    const std::string path = size_file_path(config_ini_path);
    if (path.empty() || w < 200 || w > 16384 || h < 200 || h > 16384) return false;
    char text[128];
    std::snprintf(text, sizeof text, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n", w,
                  h);
    return psx::atomic_write_file(path, text);
}

void vantor_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }

LauncherRunResult vantor_launcher_run_window(const char* title, VantorLauncherCSettings* settings,
                                             const VantorLauncherCGameInfo* game, void* /*reserved*/,
                                             const char* initial_path, char* out_path, size_t out_size) {
    launcher_launch_set_relaunch_exe(nullptr);
    launcher_pages_install();
    if (launcher_file_picker_selftest()) return LAUNCHER_RUN_NO_WINDOW;
    if (const char* launch = std::getenv("VANTOR_NETPLAY_LAUNCH"); launch && *launch) return netplay_handover(launch);
    launcher_boot_timing_mark("vui:run_window:enter");
    const char* ini = game ? game->config_ini_path : nullptr;
    int w = kDefaultW, h = kDefaultH;
    launcher_window_size_load(ini, &w, &h);
    LauncherPlatform platform;
    launcher_boot_timing_mark("vui:platform_open:begin");
    if (!launcher_platform_open(&platform, title ? title : "Launcher", w, h)) return LAUNCHER_RUN_NO_WINDOW;
    launcher_boot_timing_mark("vui:platform_open:window+gl_ready");
    // The model is large and fixed-size: it lives on the heap for this call only.
    auto* model = static_cast<LauncherModel*>(std::calloc(1, sizeof(LauncherModel)));
    if (!model) {
        launcher_platform_close(&platform);
        return LAUNCHER_RUN_NO_WINDOW;
    }
    if (game) launcher_platform_set_icon(&platform, game->window_icon_path);
    // Over a running game the settings record is the session's own, newer than config.ini.
    if (!(game && game->resume_mode)) launcher_settings_load(settings, game);
    launcher_model_init(model, settings, game, initial_path);
    const std::string start_base = game && game->start_base_dir ? game->start_base_dir : asset(".");
    psx_start_from_load(model, start_base.c_str(), game ? game->start_saves_dir : nullptr);
    vantor_moderation_load(asset(".").c_str());
    if (!vantor_emoji_flags_load(asset("assets/img/flags.png").c_str()))
        std::printf("[vui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
    const VantorLauncherCSettings at_start = model->settings;
    LauncherTheme theme;
    launcher_theme_for_platform(game ? game->system_id : nullptr, &theme);
    launcher_boot_timing_mark("vui:model+binds_ready");
    const int r = launcher_backend_run(&platform, model, &theme);
    launcher_window_size_save(ini, platform.logical_width, platform.logical_height);
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("vui:platform_closed");
    LauncherRunResult result = LAUNCHER_RUN_QUIT;
    if (model->regional_handover) {
        result = LAUNCHER_RUN_HANDOVER;
    } else {
        launcher_model_commit(model, settings);
        launcher_settings_save(&model->settings, &at_start, game);
        const bool start_from = launcher_model_start_from_available(model);
        if (r == 1) {
            // A negotiated netplay match starts from power-on on every seat.
            if (start_from) psx_start_from_apply(model, settings && settings->netplay_launch.active != 0);
            fill_out(*model, out_path, out_size);
            result = LAUNCHER_RUN_PLAY;
        } else if (r == 3) {
            if (start_from) psx_start_from_apply(model, 1);
            fill_out(*model, out_path, out_size);
            // The build job named what to start next; the setup back end reads it after we return.
            launcher_launch_set_relaunch_exe(model->build_output_path);
            result = LAUNCHER_RUN_RELAUNCH;
        } else {
            if (settings) std::memset(&settings->netplay_launch, 0, sizeof settings->netplay_launch);
            if (start_from) psx_start_from_apply(model, 1);
        }
    }
    std::free(model);
    return result;
}
