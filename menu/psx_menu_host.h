// The boundary between the in-game menu and the host: the host's video-settings record, the
// table of host callbacks the menu calls (they only post requests; the host frame carries them
// out), and the menu provider record the host attaches to its window.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Field order is fixed: the record crosses the callback table.
typedef struct PsxHostVideoSettings {
    int32_t fullscreen;  // 0 windowed, 1 borderless, 2 exclusive
    int32_t frame_generation;
    int32_t renderer;  // 0 software, 1 OpenGL, 2 Vulkan
    int32_t internal_resolution;  // -2 dynamic
    int32_t scale;
    int32_t render_thread;
    int32_t present_thread;
    int32_t supersample;  // thousandths, 1000..4000
} PsxHostVideoSettings;

enum {
    MENU_RESTART_RENDERER = 0x1,
    MENU_RESTART_SCALE = 0x2,
    MENU_RESTART_THREADS = 0x4,
};
#define MENU_REFUSED_ONLINE 0x80000000u

// Exit kinds of request_exit.
enum { MENU_EXIT_QUIT = 0, MENU_EXIT_FRONTEND = 1, MENU_EXIT_RELAUNCH = 2 };

struct VantorLauncherCGameInfo;
struct VantorLauncherCSettings;
struct VantorLauncherCModProvider;

typedef struct PsxMenuHost {
    uint32_t version;  // 1
    int (*set_paused)(int paused);
    int (*netplay_active)(void);
    void (*video_get)(PsxHostVideoSettings* out);
    uint32_t (*video_apply)(const PsxHostVideoSettings* want);
    int (*mod_set)(const char* package, const char* feature, const char* option, const char* value);
    void (*reload_bindings)(void);
    void (*request_exit)(int kind);
    int (*disc_count)(void);
    int (*disc_mounted)(void);
    const char* (*disc_path)(int disc);
    int (*disc_insert)(int disc);  // 0 queued, 3 unavailable in this mode, -1 bad number
    void (*launcher_game_info)(struct VantorLauncherCGameInfo* out);
    void (*launcher_settings_get)(struct VantorLauncherCSettings* out);
    uint32_t (*launcher_settings_apply)(const struct VantorLauncherCSettings* in);
    const char* assets_dir;
    int default_selection;
    // The player settings (and any mod options) as the launcher's mod pages see them; null
    // leaves the menu without its Preferences section.
    const struct VantorLauncherCModProvider* (*settings_provider)(void);
    void* reserved[7];
} PsxMenuHost;

typedef struct PsxMenuProvider {
    uint32_t version;  // 1
    const char* name;
    void* user;
    int (*attach)(void* user, void* window, void* gl_context, const PsxMenuHost* host);
    int (*event)(void* user, const void* sdl_event);
    int (*is_open)(void* user);
    void (*set_open)(void* user, int open);
    void (*draw)(void* user, int width, int height);
    void (*detach)(void* user);
} PsxMenuProvider;

#ifdef __cplusplus
}
#endif
