// Window icon. The module file's folder comes from /proc/self/exe (the running module); the
// search order and the three candidates are fixed so the launcher and the game agree on the file.
#include "host/video/psx_window_icon.h"
#include "host/video/video_state.h"
#include "core/state_contents.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>

namespace fs = std::filesystem;

// Finds the icon file once, caches the answer, then decodes that PNG in memory and hands it to SDL
// as the window's icon. The lookup settles on one base folder from a chain of sources and tries
// three places under it. s_resolved marks the search as done, so a miss is remembered too, as an
// empty path. Setting the icon goes through the same lookup, and a failure at any step leaves the
// window as it was.
static bool s_resolved = false;
static std::string s_cached;

static fs::path base_folder(const char* argv0) {
    std::error_code ec;
    char buf[4096];
    // readlink writes no terminator, so one byte is held back for the zero stored below.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = 0;
        fs::path p(buf);
        if (!p.parent_path().empty()) return p.parent_path();
    }
    if (const char* app = getenv("APPIMAGE"); app && *app) {
        fs::path p = fs::absolute(app, ec).parent_path();
        if (!ec && !p.empty()) return p;
    }
    if (argv0 && *argv0) {
        fs::path p = fs::absolute(argv0, ec).parent_path();
        if (!ec && !p.empty()) return p;
    }
    if (char* sdl = SDL_GetBasePath()) {
        std::string s = sdl;
        SDL_free(sdl);
        if (!s.empty()) return s;
    }
    return ".";
}

// The pointer refers to s_cached, so it holds only until the reset clears that string. argv0
// matters only in the call that does the search.
extern "C" const char* psx_window_icon_path(const char* argv0) {
    if (!s_resolved) {
        const fs::path base = base_folder(argv0);
        const fs::path candidates[3] = {base / "assets" / "ambertide.png", base / "ambertide.png",
                                        base / ".." / "assets" / "ambertide.png"};
        for (const fs::path& c : candidates) {
            std::error_code ec;
            if (fs::is_regular_file(c, ec)) {
                s_cached = c.string();
                break;
            }
        }
        s_resolved = true;
    }
    return s_cached.c_str();
}

extern "C" void psx_apply_window_icon(SDL_Window* window, const char* argv0) {
    if (!window) return;
    const std::string path = psx_window_icon_path(argv0);
    if (path.empty()) return;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return;
    std::vector<unsigned char> bytes;
    if (fseek(f, 0, SEEK_END) == 0) {
        const long size = ftell(f);
        if (size > 0 && fseek(f, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<size_t>(size));
            // A short read drops the whole buffer, so a partly read file is never decoded.
            if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
        }
    }
    fclose(f);
    if (bytes.empty()) return;
    int w = 0, h = 0, comp = 0;
    stbi_uc* px = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 4);
    if (!px) return;
    if (w > 0 && h > 0) {
        // The surface borrows px instead of copying it, so px is freed only after the surface.
        // Four channels were requested from the decoder, so a row takes w * 4 bytes: 256 for a
        // 64-pixel icon.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
        if (s) {
            SDL_SetWindowIcon(window, s);
            SDL_FreeSurface(s);
        }
    }
    stbi_image_free(px);
}

extern "C" void psx_window_icon_reset(void) {
    s_resolved = false;
    s_cached.clear();
}

const PsxStateRecord* video_window_icon_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("window_icon.resolved", s_resolved, PSX_STATE_CACHE),
        PSX_STATE_OBJECT("window_icon.path", s_cached, PSX_STATE_CACHE),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
