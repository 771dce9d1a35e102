// Launcher images and textures.
#include "launcher/launcher_texture.h"

#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content/texture_image.h"

namespace {

// Loads image files into RGBA pixels or OpenGL textures. Both routes pass through decode, which
// reads the file, probes its header against the size limits and only then decodes; the texture
// route may also key out a background colour before upload. Failures come back as a null pointer
// or a texture with id 0.
constexpr uint64_t kMaxPixels = 16777216;  // 4096 x 4096

// Empty files, files above the encoded limit and short reads all fail; the size is taken by
// seeking to the end. The file is closed on success and failure alike.
bool read_file(const char* path, std::vector<uint8_t>* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long n = ok ? std::ftell(f) : -1;
    ok = ok && n > 0 && static_cast<uint64_t>(n) <= kTextureImageMaxEncoded && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out->resize(static_cast<size_t>(n));
        ok = std::fread(out->data(), 1, out->size(), f) == out->size();
    }
    std::fclose(f);
    return ok;
}

// The header probe refuses an oversized image before any pixel is decoded.
bool decode(const char* path, DecodedTextureImage* img, bool check_gl) {
    if (!path || !*path) return false;
    std::vector<uint8_t> data;
    if (!read_file(path, &data)) return false;
    TextureImageProbe probe;
    std::string error;
    if (!texture_image_probe(data.data(), data.size(), kMaxPixels * 4, &probe, &error)) return false;
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the
    // limit.
    if (probe.width < 1 || probe.height < 1 || uint64_t(probe.width) * probe.height > kMaxPixels) return false;
    // Only the texture route asks for this, so loading plain pixels makes no OpenGL call. A
    // reported limit of 0 skips the test.
    if (check_gl) {
        GLint max_side = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
        if (max_side > 0 && (probe.width > uint32_t(max_side) || probe.height > uint32_t(max_side))) return false;
    }
    return texture_image_decode(data.data(), data.size(), kMaxPixels * 4, img, &error);
}

// A negative tolerance means no colour key. Keying must come before the upload, since it edits the
// pixels in memory.
LauncherTexture load(const char* path, int tolerance) {
    DecodedTextureImage img;
    if (!decode(path, &img, true)) return LauncherTexture{0, 0, 0};
    const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
    if (tolerance >= 0) launcher_image_colorkey(img.rgba.data(), w, h, tolerance);
    return launcher_texture_from_rgba(img.rgba.data(), w, h);
}

}  // namespace

// The caller owns the returned copy and releases it with launcher_image_free. On failure, width
// and height are left untouched.
uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height) {
    DecodedTextureImage img;
    if (!decode(path, &img, false)) return nullptr;
    auto* px = static_cast<uint8_t*>(std::malloc(img.rgba.size()));
    if (!px) return nullptr;
    std::memcpy(px, img.rgba.data(), img.rgba.size());
    if (width) *width = static_cast<int>(img.width);
    if (height) *height = static_cast<int>(img.height);
    return px;
}

void launcher_image_free(uint8_t* pixels) { std::free(pixels); }

// The top-left pixel gives the key, and matches turn transparent anywhere in the image, not just
// at its edges. The largest single channel difference decides: with key (250, 0, 250) and
// tolerance 8, (244, 5, 250) differs by 6 and gets alpha 0, while (240, 0, 250) differs by 10 and
// is kept.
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

// Raised to 0 because load takes a negative value as "no key"; 0 still removes exact matches.
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
    return load(path, tolerance < 0 ? 0 : tolerance);
}

// Needs a current OpenGL context, and leaves no 2D texture bound. The caller owns the id and frees
// it with launcher_texture_free.
LauncherTexture launcher_texture_from_rgba(const uint8_t* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return LauncherTexture{0, 0, 0};
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only level 0 is uploaded, and the default minifying filter expects mipmaps, so without this
    // line the texture would be incomplete.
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
    // Zeroing the id makes a second call harmless.
    t->id = 0;
}
