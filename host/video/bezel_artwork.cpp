// Bezel artwork (see bezel_artwork.h). The decoder's own limits (64 MiB encoded and decoded, 8192
// pixels a side) keep a hostile file from taking the session's memory.
#include "host/video/bezel_artwork.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/runtime_paths.h"
#include "content/texture_image.h"
#include "render_gl/gl_present.h"

// Reads the whole picture into memory, decodes it and hands the pixels to the OpenGL presenter.
// The steps form one if/else chain in which the first to fail leaves its reason in `why`, so an
// empty `why` at the end means the presenter has the picture.
int video_bezel_load(const char* path) {
    if (!path || !*path) return 0;
    std::string where = path;
    // If resolving the path throws, `where` keeps the text as given, and that is what gets opened
    // and named in the messages.
    try {
        where = AmbertideV4::host_resolve(exe_dir_from_argv(nullptr), path).string();
    } catch (const std::exception&) {
    }
    std::ifstream in(where, std::ios::binary);
    std::vector<uint8_t> bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    DecodedImage image;
    std::string why;
    // Tested before the size, because a file that did not open leaves `bytes` empty too and would
    // be reported as empty.
    if (!in) why = "cannot be opened";
    else if (bytes.empty()) why = "empty";
    else if (!texture_image_decode(bytes.data(), bytes.size(), kTextureImageMaxDecoded, &image, &why))
        why = why.empty() ? "not a picture" : why;
    else if (!gl_renderer_set_bezel(image.pixels.data(), int(image.width), int(image.height)))
        why = "the presenter refused it";
    if (!why.empty()) {
        std::printf("ambertide: bezel artwork not loaded: %s\n", where.c_str());
        std::fprintf(stderr, "ambertide: bezel artwork %s: %s\n", where.c_str(), why.c_str());
        return 0;
    }
    std::printf("ambertide: bezel artwork %ux%u from %s\n", image.width, image.height, where.c_str());
    return 1;
}
