// Launcher window on SDL2 and OpenGL.
#include "launcher/model/launcher_platform.h"
#include "launcher/model/model_state.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/model/launcher_texture.h"

namespace {
// Opens one SDL window with its OpenGL context, keeps its sizes in the caller's LauncherPlatform
// record and takes both down again. Opening runs in a fixed order: video subsystem, GL attributes,
// window, context, metrics. A failed window or context goes through launcher_platform_close, which
// copes with a half-filled record. This flag lives outside the record, so opening a window does
// not reset it, and closing is where it takes effect.
bool g_quit_sdl = true;

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}
}  // namespace

void launcher_platform_set_quit_sdl(bool quit) { g_quit_sdl = quit; }

bool launcher_platform_open(LauncherPlatform* p, const char* title, int logical_w, int logical_h) {
    if (!p) return false;
    // Overwrites the handles without releasing them, so the record must be new or already closed.
    std::memset(p, 0, sizeof *p);
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    // When video already runs, nothing is started here, game controllers included, and
    // video_started stays 0 so that closing leaves SDL to whoever started it.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
            std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
            return false;
        }
        p->video_started = 1;
    }
    SDL_version linked;
    SDL_GetVersion(&linked);
    std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", linked.major, linked.minor, linked.patch,
                 SDL_GetRevision());
    // SDL applies these attributes when it creates the window and context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    p->hidden = env_set("VIZ_SCRIPT") && env_set("VIZ_TEST_HIDDEN");
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= p->hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    // A window taller or wider than the display (the 1100 x 880 default on a 1280 x 800 laptop)
    // would open with its title row and PLAY off the screen; the pages lay out to the size given.
    SDL_Rect usable{};
    // Each side is cut on its own: 1100 x 880 on a usable 1280 x 770 opens as 1100 x 770. If the
    // query fails, the requested size stands.
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        logical_w = std::min(logical_w, usable.w);
        logical_h = std::min(logical_h, usable.h);
    }
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 logical_w, logical_h, flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        launcher_platform_close(p);
        return false;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        launcher_platform_close(p);
        return false;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    // A scripted run goes as fast as it draws; a player's run keeps to the display.
    SDL_GL_SetSwapInterval(env_set("VIZ_SCRIPT") ? 0 : 1);
    launcher_platform_refresh_metrics(p);
    return true;
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
    if (!p || !p->window) return;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    SDL_GL_GetDrawableSize(p->window, &pw, &ph);
    p->logical_width = w;
    p->logical_height = h;
    p->pixel_width = pw;
    p->pixel_height = ph;
    // A 1100-unit window with a 2200-pixel drawable gives 2.0; a zero width gives 1.0 instead of a
    // division by zero.
    p->scale = w > 0 ? static_cast<float>(pw) / static_cast<float>(w) : 1.0f;
}

void launcher_platform_set_size(LauncherPlatform* p, int logical_w, int logical_h) {
    if (!p || !p->window || logical_w <= 0 || logical_h <= 0) return;
    SDL_SetWindowSize(p->window, logical_w, logical_h);
    launcher_platform_refresh_metrics(p);
}

uint32_t launcher_platform_window_id(const LauncherPlatform* p) {
    return p && p->window ? SDL_GetWindowID(p->window) : 0;
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* path) {
    if (!p || !p->window || !path || !*path) return;
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(path, &w, &h);
    if (!px) return;
    // The surface borrows px rather than copying it, so the pixels may be freed only after the
    // surface is gone. SDL keeps its own copy of the icon.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(px, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon) {
        SDL_SetWindowIcon(p->window, icon);
        SDL_FreeSurface(icon);
    }
    launcher_image_free(px);
}

void launcher_platform_close(LauncherPlatform* p) {
    if (!p) return;
    // The context goes before its window, and both handles are then nulled so that a second close
    // does nothing.
    if (p->gl_context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(p->gl_context));
    if (p->window) SDL_DestroyWindow(p->window);
    p->gl_context = nullptr;
    p->window = nullptr;
    if (p->video_started && g_quit_sdl) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
    p->video_started = 0;
}

const PsxStateRecord* launcher_platform_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_platform.quit_sdl", g_quit_sdl, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
