// Test stand-in for the outside compile toolchain: reads a capture file, finds the functions the
// captured code calls (targets of executed JAL instructions), translates those the test generator
// can (tests/support/module_gen), in the overlay region, into one compiled code module with the system C compiler, and
// publishes it into the cache the way the runtime's background compiler expects: manifest and
// module renamed into the tier folder, a "PSX_SHARD_PUBLISHED" line each, a "PSX_SHARD_RESULT"
// line last. Options: --captures F --out-dir D (else PSX_OVERLAY_CAPTURES, PSX_OVERLAY_CACHE_DIR),
// --game-toml T (game id and configuration hash), --gcc CC (else cc on PATH), --corrupt-addu (the
// module's last ADDU computes a subtraction: a module whose code was altered); others are ignored.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_loader.h"
#include "core/crc32.h"
#include "tests/support/module_gen.h"

namespace fs = std::filesystem;

namespace {

struct Window {
    uint32_t addr = 0;
    std::vector<uint8_t> bytes;
    std::set<uint32_t> executed;
};

std::vector<uint8_t> from_b64(const std::string& t) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : t) {
        int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
              : c == '+' ? 62 : c == '/' ? 63 : -1;
        if (v < 0) continue;
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

std::string value_after(const std::string& text, size_t from, const char* key) {
    const size_t k = text.find(key, from);
    if (k == std::string::npos) return "";
    size_t a = text.find(':', k) + 1;
    while (text[a] == ' ') ++a;
    if (text[a] == '"') return text.substr(a + 1, text.find('"', a + 1) - a - 1);
    if (text[a] == '[') return text.substr(a + 1, text.find(']', a) - a - 1);
    return text.substr(a, text.find_first_of(",\n}", a) - a);
}

// The capture file's windows (format version 3).
std::vector<Window> read_windows(const std::string& text) {
    std::vector<Window> out;
    for (size_t at = text.find("\"schema\""); at != std::string::npos; at = text.find("\"schema\"", at + 1)) {
        Window w;
        w.addr = uint32_t(std::stoul(value_after(text, at, "\"load_addr\""), nullptr, 16));
        w.bytes = from_b64(value_after(text, at, "\"bytes_b64\""));
        std::istringstream pcs(value_after(text, at, "\"executed_pcs\""));
        for (std::string item; std::getline(pcs, item, ',');) {
            const size_t q = item.find("0x");
            if (q != std::string::npos) w.executed.insert(uint32_t(std::stoul(item.substr(q), nullptr, 16)));
        }
        out.push_back(std::move(w));
    }
    return out;
}

bool word_at(const std::vector<Window>& ws, uint32_t addr, uint32_t* out) {
    for (const Window& w : ws)
        if (addr >= w.addr && addr + 4 <= w.addr + w.bytes.size()) {
            const uint8_t* p = w.bytes.data() + (addr - w.addr);
            *out = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
            return true;
        }
    return false;
}

bool executed(const std::vector<Window>& ws, uint32_t addr) {
    for (const Window& w : ws)
        if (w.executed.count(addr)) return true;
    return false;
}

// The function at `entry`: up to the first "jr ra" past every forward branch seen, with its slot.
bool function_at(const std::vector<Window>& ws, uint32_t entry, psx_test::GuestFunction* f) {
    f->entry = entry;
    f->words.clear();
    uint32_t reach = entry;
    for (uint32_t pc = entry; pc < entry + 4096; pc += 4) {
        uint32_t w;
        if (!word_at(ws, pc, &w)) return false;
        f->words.push_back(w);
        const uint32_t op = w >> 26;
        if ((op >= 4 && op <= 7) || op == 1) reach = std::max(reach, pc + 4 + uint32_t(int32_t(int16_t(w & 0xFFFF)) << 2));
        if (w == 0x03E00008u && pc >= reach) {
            uint32_t slot;
            if (!word_at(ws, pc + 4, &slot)) return false;
            f->words.push_back(slot);
            return true;
        }
    }
    return false;
}

std::string arg(int argc, char** argv, const char* name, const char* env) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == name) return argv[i + 1];
    const char* v = env ? std::getenv(env) : nullptr;
    return v ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string captures = arg(argc, argv, "--captures", "PSX_OVERLAY_CAPTURES");
    const std::string out_dir = arg(argc, argv, "--out-dir", "PSX_OVERLAY_CACHE_DIR");
    const std::string game_toml = arg(argc, argv, "--game-toml", nullptr);
    std::string compiler = arg(argc, argv, "--gcc", nullptr);
    bool corrupt = false;
    for (int i = 1; i < argc; ++i) corrupt = corrupt || std::string(argv[i]) == "--corrupt-addu";
    if (compiler.empty()) compiler = "cc";
    if (captures.empty() || out_dir.empty() || game_toml.empty()) {
        std::printf("module_compiler: needs the capture file, the cache folder and --game-toml\n");
        return 2;
    }
    std::string game_id;
    uint32_t hash = 0;
    try {
        const AmbertideV4::GameConfig cfg = AmbertideV4::load_game_config(game_toml);
        game_id = cfg.id;
        hash = AmbertideV4::overlay_codegen_config_hash(cfg);
    } catch (const std::exception& e) {
        std::printf("module_compiler: %s\n", e.what());
        return 2;
    }
    std::ifstream in(captures, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<Window> ws = read_windows(text);

    std::set<uint32_t> entries;
    for (const Window& w : ws)
        for (uint32_t pc : w.executed) {
            uint32_t word;
            if (!word_at(ws, pc, &word) || (word >> 26) != 3) continue;
            const uint32_t target = ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
            // Code loaded at run time only (the overlay region from 0x98000), as the runtime's own
            // compiler would take it: the program's text is not this tool's to compile.
            if ((target & 0x1FFFFFFFu) >= 0x98000u && executed(ws, target)) entries.insert(target);
        }
    psx_test::ModuleRecipe recipe;
    unsigned skipped = 0;
    std::vector<uint32_t> all_words;
    for (uint32_t e : entries) {
        psx_test::GuestFunction f;
        psx_test::ModuleRecipe one;
        bool ok = function_at(ws, e, &f);
        if (ok) {
            one.functions = {f};
            try {
                psx_test::module_c_source(one);
            } catch (const std::exception&) {
                ok = false;
            }
        }
        if (!ok) {
            ++skipped;
            continue;
        }
        recipe.functions.push_back(f);
        all_words.insert(all_words.end(), f.words.begin(), f.words.end());
    }
    if (recipe.functions.empty()) {
        std::printf("PSX_SHARD_RESULT ok=0 failed=0 skipped=%u\n", skipped);
        return 0;
    }
    for (const psx_test::GuestFunction& f : recipe.functions)
        for (size_t i = 0; corrupt && i < f.words.size(); ++i)
            if ((f.words[i] >> 26) == 0 && (f.words[i] & 0x3Fu) == 0x21u && (f.words[i] >> 11 & 31u) != 0)
                recipe.corrupt_addu_at = f.entry + 4u * uint32_t(i);
    char name[32];
    std::snprintf(name, sizeof name, "%08X_%08X.so", recipe.functions[0].entry & 0x1FFFF000u,
                  crc32_compute(all_words.data(), all_words.size() * 4));
    const fs::path tier = psx_test::module_tier_dir(out_dir, game_id, "gcc", hash);
    const fs::path module = tier / name;
    if (fs::exists(module)) {
        std::printf("PSX_SHARD_RESULT ok=0 failed=0 skipped=%zu\n", recipe.functions.size() + skipped);
        return 0;
    }
    // Built in the temporary folder the runtime gives the compile, then renamed into the cache:
    // a compile that is stopped leaves nothing in the tier folder.
    const char* tmp_env = std::getenv("TMPDIR");
    const fs::path work = tmp_env && *tmp_env ? fs::path(tmp_env) : fs::temp_directory_path();
    const fs::path built = work / name;
    std::printf("compile: %s with %s\n", name, compiler.c_str());
    std::fflush(stdout);
    const std::string err = psx_test::module_compile(recipe, built, compiler, false);  // ends with this process's group
    if (!err.empty()) {
        std::printf("COMPILE ERROR: %s\n", err.substr(0, err.find('\n')).c_str());
        std::printf("SHARD FAIL [compile] %s\n", name);
        std::printf("PSX_SHARD_RESULT ok=0 failed=1 skipped=%u\n", skipped);
        return 1;
    }
    std::string ranges = built.string();
    ranges.replace(ranges.size() - 3, 3, ".ranges");
    std::ofstream(ranges) << psx_test::module_manifest(recipe);
    fs::create_directories(tier);
    fs::rename(ranges, tier / (std::string(name).substr(0, 17) + ".ranges"));
    fs::rename(built, module);
    std::printf("PSX_SHARD_PUBLISHED %s\n", module.c_str());
    std::printf("PSX_SHARD_RESULT ok=1 failed=0 skipped=%u functions=%zu\n", skipped, recipe.functions.size());
    return 0;
}
