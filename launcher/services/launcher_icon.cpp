// Launcher icon writer (see the header).
#include "launcher/services/launcher_icon.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace {

// Turns a small RGBA picture into icon files and desktop entries, and can take such a picture from
// a memory card image. Pixels are four bytes each, top row first. launcher_icon_square fits the
// source into a square for both the ICO and PNG writers, which build the whole file in memory
// before save writes it. The ICO writer fills fields in place, low byte first, while the PNG
// writer appends them high byte first. Installing on the desktop writes the PNG and then the entry
// that refers to it.
void put16(std::string& b, size_t at, uint32_t v) {
    b[at] = (char)(v & 0xFF);
    b[at + 1] = (char)((v >> 8) & 0xFF);
}
// Overwrites four bytes in place, so the string must already reach at + 4.
void put32(std::string& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
// PNG lengths and checksums are big-endian: 256 is appended as 00 00 01 00.
void append_be32(std::string& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back((char)((v >> s) & 0xFF));
}

// Adding a half before the cut rounds to nearest, so 127.5 gives 128; the clamp comes before the
// cast, which could not hold larger values.
uint8_t to_byte(double v) {
    v += 0.5;
    return v < 0 ? 0 : v > 255 ? 255 : (uint8_t)v;
}

// The checks shared by the writers: a non-empty path under 1100 bytes, a source and positive
// sides.
bool refused(const char* path, const uint8_t* src, int width, int height) {
    return !path || !*path || std::strlen(path) >= 1100 || !src || width <= 0 || height <= 0;
}

bool save(const char* path, const std::string& bytes) { return psx::atomic_write_file(path, bytes); }

// Sums of one smooth target pixel: coverage, coverage*alpha and coverage*alpha*colour.
struct Sums {
    double c = 0, ca = 0, rgb[3] = {0, 0, 0};
    void add(const uint8_t* p, double w) {
        // Colour counts by its alpha, so the hidden colour of clear pixels does not bleed in.
        // Opaque red and clear green in equal parts give pure red with alpha 128.
        const double wa = w * p[3];
        c += w;
        ca += wa;
        for (int k = 0; k < 3; ++k) rgb[k] += wa * p[k];
    }
    void store(uint8_t* out) const {
        // With no alpha there is no colour to divide out; the pixel becomes four zero bytes.
        if (ca <= 0 || c <= 0) {
            std::memset(out, 0, 4);
            return;
        }
        for (int k = 0; k < 3; ++k) out[k] = to_byte(rgb[k] / ca);
        out[3] = to_byte(ca / c);
    }
};

}  // namespace

void launcher_icon_square(const uint8_t* src, int W, int H, int S, int nearest, uint8_t* dst) {
    if (!dst || S <= 0) return;
    // dst must hold S * S * 4 bytes. Clearing it first leaves the bars beside a non-square picture
    // transparent, and the entire square when the source is unusable.
    std::memset(dst, 0, (size_t)S * S * 4);
    if (!src || W < 1 || H < 1) return;
    int tw, th;
    if (W < H) {
        // The longer side fills the square and the other is scaled with rounding, in 64 bits so
        // the product cannot overflow. 320 by 240 at S = 48 gives 48 by 36 with 6 empty rows above
        // and below.
        tw = (int)(((int64_t)W * S + H / 2) / H);
        th = S;
    } else {
        tw = S;
        th = (int)(((int64_t)H * S + W / 2) / W);
    }
    // A very thin picture can round to 0: 1000 by 1 at S = 48 does. One row or column is kept,
    // which also avoids dividing by zero below.
    if (tw < 1) tw = 1;
    if (th < 1) th = 1;
    const int top = (S - th) / 2, left = (S - tw) / 2;
    const bool shrink = tw < W || th < H;
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            uint8_t* out = dst + ((size_t)(top + y) * S + (left + x)) * 4;
            if (nearest) {
                // Samples at the target pixel's centre in whole numbers: 2 source columns over 4
                // targets give 0, 0, 1, 1. As 2x + 1 is below 2tw, the index stays below W.
                const int sx = (int)((int64_t)W * (2 * x + 1) / (2 * tw));
                const int sy = (int)((int64_t)H * (2 * y + 1) / (2 * th));
                std::memcpy(out, src + ((size_t)sy * W + sx) * 4, 4);
                continue;
            }
            Sums s;
            if (shrink) {
                // When shrinking, a target pixel averages the source area it covers. With 3
                // columns made into 2, the first spans 0 to 1.5 and takes column 0 with weight 1
                // and column 1 with weight 0.5.
                const double x0 = (double)x * W / tw, x1 = (double)(x + 1) * W / tw;
                const double y0 = (double)y * H / th, y1 = (double)(y + 1) * H / th;
                for (int sy = (int)y0; sy < H && sy < y1; ++sy) {
                    const double oy = std::fmin(y1, sy + 1.0) - std::fmax(y0, (double)sy);
                    if (oy <= 0) continue;
                    for (int sx = (int)x0; sx < W && sx < x1; ++sx) {
                        const double ox = std::fmin(x1, sx + 1.0) - std::fmax(x0, (double)sx);
                        if (ox > 0) s.add(src + ((size_t)sy * W + sx) * 4, ox * oy);
                    }
                }
            } else {
                // When not shrinking, four neighbours are blended, measured between pixel centres.
                // For 2 columns made into 4, x = 1 gives 0.25, three parts column 0 and one part
                // column 1; x = 0 gives -0.25, which the clamp moves to 0.
                double sx = (x + 0.5) * W / tw - 0.5, sy = (y + 0.5) * H / th - 0.5;
                sx = std::fmin(std::fmax(sx, 0.0), W - 1.0);
                sy = std::fmin(std::fmax(sy, 0.0), H - 1.0);
                const int x0 = (int)std::floor(sx), y0 = (int)std::floor(sy);
                // At the last column or row the neighbour is the pixel itself, so nothing is read
                // past the source.
                const int x1 = x0 + 1 < W ? x0 + 1 : x0, y1 = y0 + 1 < H ? y0 + 1 : y0;
                const double fx = sx - x0, fy = sy - y0;
                auto px = [&](int a, int b) { return src + ((size_t)b * W + a) * 4; };
                s.add(px(x0, y0), (1 - fx) * (1 - fy));
                s.add(px(x1, y0), fx * (1 - fy));
                s.add(px(x0, y1), (1 - fx) * fy);
                s.add(px(x1, y1), fx * fy);
            }
            s.store(out);
        }
}

int launcher_icon_write_ico(const char* path, const uint8_t* src, int width, int height, int nearest) {
    if (refused(path, src, width, height)) return 0;
    static const int sides[4] = {16, 32, 48, 256};
    // Room for the 6-byte header and four 16-byte directory entries, so the first image starts at
    // offset 70.
    std::string file(6 + 16 * 4, '\0');
    put16(file, 2, 1);
    put16(file, 4, 4);
    // Sized for the largest side and reused; each smaller square takes just the front of it.
    std::vector<uint8_t> square(256 * 256 * 4);
    for (int n = 0; n < 4; ++n) {
        // m is the length of a mask row in 32-bit words, as rows are padded to four bytes: 48
        // pixels need 2 words, 16 need 1.
        const int s = sides[n], m = (s + 31) / 32;
        launcher_icon_square(src, width, height, s, nearest, square.data());
        std::string img(40, '\0');
        put32(img, 0, 40);
        put32(img, 4, (uint32_t)s);
        // The height field counts the colour rows and the mask rows together, hence twice the
        // side.
        put32(img, 8, (uint32_t)(2 * s));
        put16(img, 12, 1);
        put16(img, 14, 32);
        // Colour plus mask bytes: side 16 gives 4 * 16 * 17 = 1088, which is 1024 of colour and 64
        // of mask.
        put32(img, 20, (uint32_t)(4 * s * (s + m)));
        // Bitmap rows run from the bottom up and pixels are stored blue, green, red, alpha.
        for (int y = s - 1; y >= 0; --y)
            for (int x = 0; x < s; ++x) {
                const uint8_t* p = &square[((size_t)y * s + x) * 4];
                img.push_back((char)p[2]);
                img.push_back((char)p[1]);
                img.push_back((char)p[0]);
                img.push_back((char)p[3]);
            }
        for (int y = s - 1; y >= 0; --y) {
            std::string row((size_t)4 * m, '\0');
            // A set mask bit marks a fully transparent pixel, leftmost in the high bit: x = 9 sets
            // 0x40 in byte 1.
            for (int x = 0; x < s; ++x)
                if (square[((size_t)y * s + x) * 4 + 3] == 0) row[x / 8] = (char)(row[x / 8] | (0x80 >> (x % 8)));
            img += row;
        }
        const size_t entry = 6 + 16 * (size_t)n;
        // The side field is one byte, and the format has 0 stand for 256.
        file[entry] = (char)(s == 256 ? 0 : s);
        file[entry + 1] = (char)(s == 256 ? 0 : s);
        put16(file, entry + 4, 1);
        put16(file, entry + 6, 32);
        put32(file, entry + 8, (uint32_t)img.size());
        // Must be taken before the image is appended, while the file size is still this image's
        // offset: 70 for the first, 70 + 40 + 1088 = 1198 for the second.
        put32(file, entry + 12, (uint32_t)file.size());  // images follow the directory back to back
        file += img;
    }
    return save(path, file) ? 1 : 0;
}

int launcher_icon_write_png(const char* path, const uint8_t* src, int width, int height, int size, int nearest) {
    // The size limit is tested ahead of the allocation and keeps the pixel buffer at 4 MiB or
    // less.
    if (size < 1 || size > 1024 || refused(path, src, width, height)) return 0;
    std::vector<uint8_t> square((size_t)size * size * 4);
    launcher_icon_square(src, width, height, size, nearest, square.data());
    std::string raw;
    raw.reserve((size_t)size * (4 * size + 1));
    for (int y = 0; y < size; ++y) {
        // Each PNG row starts with its filter type; 0 means the bytes are stored unfiltered.
        raw.push_back('\0');
        raw.append((const char*)&square[(size_t)y * size * 4], (size_t)size * 4);
    }
    // The zlib header for deflate; the pair read as one number, 0x7801, must be divisible by 31.
    std::string z = "\x78\x01";
    for (size_t at = 0;;) {
        // The data goes into stored blocks, whose 16-bit length allows 65535 bytes. Side 256 makes
        // 256 * 1025 = 262400 bytes: four full blocks and one of 260.
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + n >= raw.size();
        // The lowest bit marks the last block, and zero type bits mean stored. The length follows,
        // then its complement, which a decoder checks.
        z.push_back(last ? 1 : 0);
        z.push_back((char)(n & 0xFF));
        z.push_back((char)(n >> 8));
        z.push_back((char)(~n & 0xFF));
        z.push_back((char)((~n >> 8) & 0xFF));
        z.append(raw, at, n);
        at += n;
        if (last) break;
    }
    // Adler-32 over the unpacked rows, not over the blocks, as zlib requires; reducing at each
    // step keeps both sums below 65521.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    append_be32(z, b << 16 | a);
    std::string png = "\x89PNG\r\n\x1a\n";
    auto chunk = [&](const char* type, const std::string& data) {
        // The length counts the data alone, while the checksum covers the type and the data.
        append_be32(png, (uint32_t)data.size());
        const std::string body = std::string(type, 4) + data;
        png += body;
        append_be32(png, vantorui_crc32_compute(body.data(), body.size()));
    };
    std::string ihdr;
    append_be32(ihdr, (uint32_t)size);
    append_be32(ihdr, (uint32_t)size);
    // The explicit length keeps the zero bytes, which would otherwise end the string. The 8 and 6
    // mean eight bits per channel and RGBA.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    chunk("IHDR", ihdr);
    chunk("IDAT", z);
    chunk("IEND", "");
    return save(path, png) ? 1 : 0;
}

namespace {

// Reduces a serial to capital letters and digits so that spellings compare equal: "abcd-123.45"
// becomes "ABCD12345". Stops at len or a zero byte, whichever comes first.
std::string key_of(const char* text, size_t len) {
    std::string k;
    for (size_t i = 0; i < len && text[i]; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = (char)(c - 32);
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) k.push_back(c);
    }
    return k;
}

// Repeats the top bits in the low ones so the full range is reached: 31 gives 255 and 16 gives
// 132.
uint8_t expand5(unsigned v) { return (uint8_t)((v << 3) | (v >> 2)); }

}  // namespace

int launcher_icon_from_memcard(const char* card_path, const char* const* serials, int count, uint8_t* icon,
                               int* frame) {
    if (!card_path || !*card_path || !serials || count <= 0 || !icon) return 0;
    const size_t kCard = 131072;
    // A FIFO or a folder named as the card holds no icon; the largest card file form is the limit.
    std::string file;
    if (!psx_read_regular_file(card_path, file, nullptr, kCard + 3904)) return 0;
    // Just three sizes pass: the bare card, or one with 64 or 3904 bytes in front. The card is
    // always the last 131072 bytes, so offsets below count from there.
    if (file.size() != kCard && file.size() != kCard + 64 && file.size() != kCard + 3904) return 0;
    const char* card = file.data() + (file.size() - kCard);
    if (card[0] != 'M' || card[1] != 'C') return 0;
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) {
        if (!serials[i]) continue;
        const std::string k = key_of(serials[i], std::strlen(serials[i]));
        // Null serials and those with no usable characters are dropped, so an empty key cannot
        // match.
        if (!k.empty() && k.size() <= 15) keys.push_back(k);
    }
    // Directory entry n lies at 128 * n and its data block at 8192 * n; number 0 is no save.
    for (int n = 1; n <= 15; ++n) {
        const unsigned char* f = (const unsigned char*)card + 128 * n;
        if (f[0] != 0x51 || f[1] || f[2] || f[3]) continue;
        // A zero within these 12 bytes means the name is too short. The compared part starts two
        // bytes in and is 10 bytes long.
        if (std::memchr(f + 10, 0, 12)) continue;
        const std::string key = key_of((const char*)f + 12, 10);
        if (key.empty()) continue;
        bool match = false;
        for (const std::string& k : keys) match = match || k == key;
        if (!match) continue;
        const unsigned char* blk = (const unsigned char*)card + 8192 * n;
        // A matching entry whose block lacks this header is passed over, and the search goes on
        // with the next one.
        if (blk[0] != 'S' || blk[1] != 'C' || blk[2] < 0x11 || blk[2] > 0x13) continue;
        for (int p = 0; p < 256; ++p) {
            // Two pixels share a byte, the low half first: pixel 5 is the high half of the byte at
            // 128 + 2. The value picks one of 16 two-byte colours starting at 96.
            const unsigned idx = (blk[128 + p / 2] >> ((p & 1) * 4)) & 0xF;
            const unsigned c = blk[96 + 2 * idx] | blk[96 + 2 * idx + 1] << 8;
            uint8_t* o = icon + p * 4;
            // Only a colour word of exactly 0 is transparent; 0x8000 has the same zero colour bits
            // but comes out as opaque black.
            if (c == 0) {
                std::memset(o, 0, 4);
                continue;
            }
            o[0] = expand5(c & 31);
            o[1] = expand5((c >> 5) & 31);
            o[2] = expand5((c >> 10) & 31);
            o[3] = 255;
        }
        // The first match in directory order wins. icon needs 1024 bytes for 16 by 16 pixels, and
        // like frame it is untouched when nothing matches.
        if (frame) *frame = n;
        return 1;
    }
    return 0;
}

namespace {

// A desktop entry's string value: no line breaks, the backslash escaped.
std::string entry_string(const char* s) {
    std::string out;
    for (; s && *s; ++s) {
        // Tested on the source character, so a backslash added for a line break is not escaped
        // again.
        if (*s == '\\') out += "\\\\";
        else if (*s == '\n') out += "\\n";
        else if (*s == '\r') out += "\\r";
        else if (*s == '\t') out += "\\t";
        else out.push_back(*s);
    }
    return out;
}

}  // namespace

std::string launcher_desktop_icon_id(const char* title) {
    // The prefix keeps id non-empty, so back() is valid here and the final trimming stops at its
    // last letter.
    std::string id = "ambertide-";
    for (const char* s = title; s && *s; ++s) {
        const char c = (char)std::tolower((unsigned char)*s);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) id.push_back(c);
        else if (id.back() != '-') id.push_back('-');
    }
    while (id.back() == '-') id.pop_back();
    // A title without ASCII letters or digits leaves just the trimmed prefix, which gets a fixed
    // ending.
    return id == "ambertide" ? "ambertide-game" : id;
}

std::string launcher_desktop_entry_text(const char* name, const char* exec, const char* icon) {
    // Exec is quoted whole: inside the quotes ", `, $ and \ take a backslash, and % is doubled
    // because the desktop expands field codes; then the value itself is escaped once more.
    std::string quoted = "\"";
    for (const char* s = exec; s && *s; ++s) {
        if (*s == '"' || *s == '`' || *s == '$' || *s == '\\') quoted.push_back('\\');
        if (*s == '%') quoted.push_back('%');
        quoted.push_back(*s);
    }
    quoted.push_back('"');
    // The two escapings add up: a $ in exec is first given one backslash by the quoting, and
    // entry_string then doubles that backslash.
    return "[Desktop Entry]\nType=Application\nName=" + entry_string(name && *name ? name : "Ambertide") +
           "\nExec=" + entry_string(quoted.c_str()) + "\nIcon=" + entry_string(icon) +
           "\nTerminal=false\nCategories=Game;\n";
}

std::string launcher_desktop_data_home() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;  // a relative value is invalid and ignored
    const char* home = std::getenv("HOME");
    // Without an absolute path from either variable the result is empty, and the install stops
    // there.
    return home && home[0] == '/' ? std::string(home) + "/.local/share" : std::string();
}

int launcher_icon_install_desktop(const char* title, const char* exec, const uint8_t* src, int width, int height,
                                  int nearest, std::string* entry_path) {
    const std::string data = launcher_desktop_data_home();
    // exec is passed in the path's place, so it has to meet the same length limit.
    if (data.empty() || !exec || !*exec || refused(exec, src, width, height)) return 0;
    const std::string id = launcher_desktop_icon_id(title);
    const std::filesystem::path icons = std::filesystem::path(data) / "icons/hicolor/256x256/apps";
    const std::filesystem::path apps = std::filesystem::path(data) / "applications";
    std::error_code ec;
    // The error codes keep these calls from throwing and are not looked at; success is decided by
    // the two writes below.
    std::filesystem::create_directories(icons, ec);
    std::filesystem::create_directories(apps, ec);
    const std::string png = (icons / (id + ".png")).string();
    const std::string entry = (apps / (id + ".desktop")).string();
    // The picture comes first, so an entry is not written for an icon that failed to save.
    if (!launcher_icon_write_png(png.c_str(), src, width, height, 256, nearest)) return 0;
    // The icon is named by id alone, without folder or extension; the desktop looks it up in the
    // hicolor theme.
    if (!save(entry.c_str(), launcher_desktop_entry_text(title, exec, id.c_str()))) return 0;
    if (entry_path) *entry_path = entry;
    return 1;
}
