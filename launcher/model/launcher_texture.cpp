// Launcher images and textures. The decoder is this file's own stb_image, built for exactly PNG,
// JPEG and TGA (the launcher's own images are TGA) with the 8192-pixel side limit; its functions
// stay private to this file, beside the system stb library that the texture packs use.
#include "launcher/model/launcher_texture.h"

#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/regular_file.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_MAX_DIMENSIONS 8192
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

constexpr uint64_t kMaxPixels = 16777216;  // 4096 x 4096

struct File {
    FILE* f;
    ~File() {
        if (f) std::fclose(f);
    }
};

// The header probe refuses an oversized image before any pixel is decoded; check_gl adds the GL
// context's largest texture side (queried each time: the context may change between runs).
uint8_t* decode(const char* path, int* width, int* height, bool check_gl) {
    if (!path || !*path) return nullptr;
    File file{psx_fopen_regular_file(path)};  // a FIFO under the name is not waited on
    if (!file.f) return nullptr;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_file(file.f, &w, &h, &comp)) return nullptr;
    if (w < 1 || h < 1 || uint64_t(w) * uint64_t(h) > kMaxPixels) return nullptr;
    if (check_gl) {
        GLint max_side = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
        if (max_side > 0 && (w > max_side || h > max_side)) return nullptr;
    }
    if (std::fseek(file.f, 0, SEEK_SET) != 0) return nullptr;
    stbi_uc* px = stbi_load_from_file(file.f, &w, &h, &comp, 4);
    if (!px) return nullptr;
    if (w < 1 || h < 1) {
        stbi_image_free(px);
        return nullptr;
    }
    *width = w;
    *height = h;
    return px;
}

LauncherTexture load(const char* path, int tolerance) {
    int w = 0, h = 0;
    uint8_t* px = decode(path, &w, &h, true);
    if (!px) return LauncherTexture{0, 0, 0};
    if (tolerance >= 0) launcher_image_colorkey(px, w, h, tolerance);
    const LauncherTexture t = launcher_texture_from_rgba(px, w, h);
    stbi_image_free(px);
    return t;
}

}  // namespace

uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height) {
    int w = 0, h = 0;
    uint8_t* px = decode(path, &w, &h, false);
    if (!px) return nullptr;
    if (width) *width = w;
    if (height) *height = h;
    return px;
}

void launcher_image_free(uint8_t* pixels) { stbi_image_free(pixels); }

void launcher_image_colorkey(uint8_t* rgba, int width, int height, int tolerance) {
    if (!rgba || width < 1 || height < 1) return;
    if (tolerance < 0) tolerance = 0;
    const uint8_t key[3] = {rgba[0], rgba[1], rgba[2]};
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = rgba + i * 4;
        int most = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(int(p[c]) - int(key[c]));
            most = d > most ? d : most;
        }
        if (most <= tolerance) p[3] = 0;
    }
}

LauncherTexture launcher_texture_load(const char* path) { return load(path, -1); }

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
    return load(path, tolerance < 0 ? 0 : tolerance);
}

LauncherTexture launcher_texture_from_rgba(const uint8_t* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return LauncherTexture{0, 0, 0};
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    return LauncherTexture{id, width, height};
}

void launcher_texture_free(LauncherTexture* t) {
    if (!t || t->id == 0) return;
    const GLuint id = t->id;
    glDeleteTextures(1, &id);
    t->id = 0;
}
