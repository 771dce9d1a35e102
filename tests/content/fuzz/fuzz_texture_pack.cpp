// Fuzz entry for texture-pack loading. The input is a list of "name\0contents\0" records that
// become files of a scratch pack folder (names cut to a safe alphabet, one folder level); the
// hash-pair-style loader opens it, every entry is decoded, and one upload is tracked and matched.
// The whole input also goes to the alias-file reader, the image probe and decode, and the
// upload-tracking blob reader; images are also decoded on the worker and by preload.
#include "content/hd_texture_pack.h"
#include "content/hd_texture_pack_parse.h"
#include "content/texture_image.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path& scratch_root() {
    static const fs::path root = [] {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/psx-fuzz-pack-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        // A plain buffer: the path object is gone by the time exit handlers run.
        static char removed_at_exit[4096];
        std::snprintf(removed_at_exit, sizeof removed_at_exit, "%s", tmpl.c_str());
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(removed_at_exit, ec);
        });
        return fs::path(tmpl);
    }();
    return root;
}

std::string safe_name(const std::string& raw) {
    std::string out;
    bool slash = false;
    for (char c : raw) {
        if (c == '/' && !slash && !out.empty()) {
            slash = true;
            out.push_back(c);
        } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                   c == '_' || (c == '.' && !out.empty() && out.back() != '.' && out.back() != '/')) {
            out.push_back(c);
        }
        if (out.size() >= 80) break;
    }
    if (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        std::istringstream in(input);
        (void)parse_hashes_ini(in);
        TextureImageProbe probe;
        DecodedImage image;
        std::string error;
        (void)texture_image_probe(data, size, 1u << 20, &probe, &error);
        (void)texture_image_decode(data, size, 1u << 20, &image, &error);
    }
    {
        // The input as an upload-tracking blob, raw and behind a valid header so the upload
        // records are reached; one that loads must write back to the same bytes.
        std::string blob = input;
        for (int pass = 0; pass < 2; pass++) {
            HdTexturePack* tracker = hd_texture_pack_create_tracker();
            const auto* b = reinterpret_cast<const uint8_t*>(blob.data());
            const int valid = hd_texture_pack_tracking_state_check(b, blob.size());
            if (hd_texture_pack_tracking_state_load(tracker, b, blob.size()) != valid) std::abort();
            if (valid) {
                uint8_t* out = nullptr;
                uint64_t out_size = 0;
                if (!hd_texture_pack_tracking_state_save(tracker, &out, &out_size) || out_size != blob.size() ||
                    std::memcmp(out, b, out_size) != 0)
                    std::abort();
                std::free(out);
            }
            hd_texture_pack_destroy(tracker);
            blob = std::string("HDT1\x01\0\0\0\xff\xff\0\0\0\0\0\0", 16) + input;
        }
    }
    const fs::path root = scratch_root() / "pack";
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root);
    size_t pos = 0;
    for (int files = 0; pos < input.size() && files < 16; files++) {
        size_t end_name = input.find('\0', pos);
        if (end_name == std::string::npos) break;
        size_t end_body = input.find('\0', end_name + 1);
        if (end_body == std::string::npos) end_body = input.size();
        const std::string name = safe_name(input.substr(pos, end_name - pos));
        const std::string body = input.substr(end_name + 1, end_body - end_name - 1);
        pos = end_body + 1;
        if (name.empty()) continue;
        const fs::path target = root / name;
        fs::create_directories(target.parent_path(), ec);
        if (ec) continue;
        if (name.find('/') != std::string::npos && body.empty()) {
            fs::create_directories(target, ec);
            continue;
        }
        std::ofstream(target, std::ios::binary) << body;
    }
    HdTexturePack* pack = nullptr;
    char msg[128];
    if (hd_texture_pack_create(root.string().c_str(), &pack, msg, sizeof msg)) {
        std::vector<uint16_t> vram(HD_TEXTURE_VRAM_WORDS, 0);
        for (size_t i = 0; i < size && i < vram.size(); i++) vram[i] = static_cast<uint16_t>(data[i] * 0x0101);
        hd_texture_pack_track_upload(pack, 640, 0, 16, 64, vram.data(), 16 * 64, nullptr);
        HdTextureMatch m;
        hd_texture_pack_match_draw(pack, 10, 0, 0, 0, 63, 0, 63, vram.data(), vram.size(), &m);
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root, ec)) {
            uint32_t hash = 0, clut = 0;
            if (parse_png_filename(e.path(), &hash, &clut)) {
                hd_texture_pack_decoded(pack, hash, clut, nullptr, nullptr, nullptr);
                hd_texture_pack_request_decode(pack, hash ^ 1, clut);  // on the worker
            }
        }
        HdTexturePreloadStats stats;
        hd_texture_pack_preload(pack, 1u << 20, 2, &stats);
        hd_texture_pack_wait_decodes(pack);
        hd_texture_pack_destroy(pack);
    }
    return 0;
}
