// xa_encoder: raw signed 16-bit little-endian PCM in, raw 2352-byte XA audio sectors out.
// Usage: xa_encoder [--stereo] [--half-rate] [--8bit] [--lba N] [--file F] [--channel C] IN OUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "tools/xa_encoder/xa_encoder.h"

// Collects options and two paths, loads the whole input into memory, encodes it with encode_stream
// and writes the result. The output is opened only after encoding, so an unreadable input leaves
// an existing output file untouched. It returns 2 for a bad command line and 1 for a file error.
int main(int argc, char** argv) {
    xa_encoder::XaFormat fmt;
    uint32_t lba = 0;
    int file = 1, channel = 0;
    std::vector<std::string> pos;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--stereo") fmt.stereo = true;
        else if (a == "--half-rate") fmt.half_rate = true;
        else if (a == "--8bit") fmt.eight_bit = true;
        else if ((a == "--lba" || a == "--file" || a == "--channel") && i + 1 < argc) {
            // Consumes the following argument as the value; base 0 accepts decimal, 0x hexadecimal
            // and leading-zero octal.
            long v = strtol(argv[++i], nullptr, 0);
            if (a == "--lba") lba = (uint32_t)v;
            else if (a == "--file") file = (int)v;
            else channel = (int)v;
        } else pos.push_back(a);
    }
    // Unrecognised options also land in pos, so a mistyped flag beside two paths makes three
    // entries and ends here.
    if (pos.size() != 2) {
        fprintf(stderr, "usage: xa_encoder [--stereo] [--half-rate] [--8bit] [--lba N] [--file F] [--channel C] IN OUT\n");
        return 2;
    }
    FILE* in = fopen(pos[0].c_str(), "rb");
    if (!in) {
        fprintf(stderr, "xa_encoder: cannot read %s\n", pos[0].c_str());
        return 1;
    }
    std::vector<int16_t> pcm;
    // Samples are assembled from byte pairs, low byte first, independent of the host; an odd final
    // byte is dropped.
    uint8_t b[2];
    while (fread(b, 1, 2, in) == 2) pcm.push_back((int16_t)(b[0] | b[1] << 8));
    fclose(in);
    std::vector<uint8_t> out = xa_encoder::encode_stream(pcm, fmt, lba, (uint8_t)file, (uint8_t)channel);
    FILE* o = fopen(pos[1].c_str(), "wb");
    if (!o || fwrite(out.data(), 1, out.size(), o) != out.size()) {
        fprintf(stderr, "xa_encoder: cannot write %s\n", pos[1].c_str());
        if (o) fclose(o);
        return 1;
    }
    fclose(o);
    return 0;
}
