// chd_writer: makes a CD CHD from a raw single-track BIN (2352-byte sectors).
//   chd_writer <in.bin> <out.chd> [none|cdlz|cdzl|cdzs|cdfl|v4] [MODE1_RAW|MODE2_RAW|AUDIO]
#include <cstdio>
#include <string>

#include "cdrom/chd_reader.h"
#include "tools/chd_writer/chd_writer.h"
#include "tools/disc_image/disc_sectors.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: chd_writer <in.bin> <out.chd> [none|cdlz|cdzl|cdzs|cdfl|v4] [track type]\n");
        return 2;
    }
    const auto bin = disc_image::read_file(argv[1]);
    // read_file returns an empty vector for a file it cannot open, so this one test turns away a
    // missing file, an empty one and one with a partial sector at its end.
    if (bin.empty() || bin.size() % 2352 != 0) {
        std::fprintf(stderr, "chd_writer: %s is not a raw 2352-byte image\n", argv[1]);
        return 1;
    }
    chd_writer::Options opt;
    const std::string c = argc > 3 ? argv[3] : "cdzl";
    // "v4" changes the version and leaves the codec at 0. "none" also has four letters, so it has
    // to be ruled out by name before the length test, or its letters would be packed into a codec
    // tag.
    if (c == "v4")
        opt.version = 4;
    else if (c != "none" && c.size() == 4)
        opt.codec = chd_make_tag(c[0], c[1], c[2], c[3]);
    chd_writer::Track t;
    t.type = argc > 4 ? argv[4] : "MODE2_RAW";
    t.frames = static_cast<uint32_t>(bin.size() / 2352);
    std::string err;
    if (!chd_writer::write_cd(argv[2], bin, {t}, opt, &err)) {
        std::fprintf(stderr, "chd_writer: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
