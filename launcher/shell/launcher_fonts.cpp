// Launcher font lookup and atlas set-up (see the header).
#include "launcher/shell/launcher_fonts.h"

#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <stb/stb_truetype.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// The handle stays null when get() was never called or loading failed, and then there is nothing
// to destroy. Copying is deleted in the class, so one handle is destroyed once.
LauncherFontConfig::~LauncherFontConfig() {
    if (config_) FcConfigDestroy(config_);
}

FcConfig* LauncherFontConfig::get() {
    // tried_ is set before loading, so a failed load is remembered: later calls return nullptr at
    // once instead of scanning the font caches again for each font.
    if (!config_ && !tried_) {
        tried_ = true;
        config_ = FcInitLoadConfigAndFonts();
    }
    return config_;
}

std::string launcher_font_installed(const char* family, LauncherFontConfig* shared) {
    if (!family || !*family) return "";
    LauncherFontConfig own;
    // Without a shared holder, `own` loads a configuration and frees it when this function
    // returns. With one, `own` is never loaded and its destructor does nothing.
    FcConfig* config = (shared ? shared : &own)->get();
    if (!config) return "";
    FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr);
    FcObjectSet* fields = FcObjectSetBuild(FC_FILE, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* found = pattern && fields ? FcFontList(config, pattern, fields) : nullptr;
    // The upright face nearest the regular weight (DejaVu calls its regular face "Book").
    std::string out;
    int best = 1 << 30;
    // A null `found` ends the loop before it starts, so a failed pattern, field set or listing
    // falls through to the clean-up and gives "".
    for (int i = 0; found && i < found->nfont; ++i) {
        FcChar8* file = nullptr;
        int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        if (FcPatternGetString(found->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        FcPatternGetInteger(found->fonts[i], FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(found->fonts[i], FC_SLANT, 0, &slant);
        // The slant penalty outweighs every weight difference: with regular at 80 and bold at 200,
        // an upright bold face scores 120 and still beats an italic regular one at 1000.
        const int distance = std::abs(weight - FC_WEIGHT_REGULAR) + (slant != FC_SLANT_ROMAN ? 1000 : 0);
        // Ties go to the smaller name, so the choice does not depend on fontconfig's order.
        if (distance < best || (distance == best && std::string(reinterpret_cast<const char*>(file)) < out)) {
            best = distance;
            // The name belongs to the font set, so it is copied into `out` before FcFontSetDestroy
            // frees it.
            out = reinterpret_cast<const char*>(file);
        }
    }
    if (found) FcFontSetDestroy(found);
    if (fields) FcObjectSetDestroy(fields);
    if (pattern) FcPatternDestroy(pattern);
    return out;
}

namespace {

struct Wanted {
    const char* file;    // in assets/fonts; nullptr: only installed
    const char* family;  // as installed on the system
};

std::string find_font(LauncherFontConfig& fc, const std::string& assets_dir, const Wanted& w) {
    if (w.file) {
        std::error_code ec;
        const std::filesystem::path bundled = std::filesystem::path(assets_dir) / "assets/fonts" / w.file;
        // The error_code overload keeps an unreadable folder from throwing. A bundled file that
        // fails the readability test is passed over, and the installed family gets its turn.
        if (std::filesystem::is_regular_file(bundled, ec) && launcher_font_readable(bundled.string()))
            return bundled.string();
    }
    std::string installed = launcher_font_installed(w.family, &fc);
    return launcher_font_readable(installed) ? installed : std::string();
}

ImFont* add_merged(const std::string& path, float size, const ImWchar* ranges, bool snap) {
    if (path.empty()) return nullptr;
    ImFontConfig cfg;
    // Merging adds the glyphs to the font added last, so launcher_fonts_add must add its base font
    // before any call here. An empty path leaves the atlas untouched.
    cfg.MergeMode = true;
    cfg.PixelSnapH = snap;
    cfg.OversampleH = cfg.OversampleV = 2;
    return ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), size, &cfg, ranges);
}

}  // namespace

bool launcher_font_readable(const std::string& path) {
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 16) return false;
    // For a font collection this is the offset of its first font, for a plain font file 0. The 12
    // bytes required behind it are the header that is read next.
    const int at = stbtt_GetFontOffsetForIndex(data.data(), 0);
    if (at < 0 || static_cast<size_t>(at) + 12 > data.size()) return false;
    // The rasteriser trusts the table directory, so every table must lie inside the file.
    auto be = [&](size_t o, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | data[o + i];
        return v;
    };
    const size_t base = static_cast<size_t>(at), tables = be(base + 4, 2);
    // The directory follows the 12-byte header with 16 bytes per table. With 10 tables at base 0
    // the file needs at least 172 bytes, which must hold before any entry is read.
    if (tables == 0 || base + 12 + 16 * tables > data.size()) return false;
    for (size_t i = 0; i < tables; ++i) {
        const size_t entry = base + 12 + 16 * i;
        // The sum is taken in 64 bits: offset 0xFFFFFFF0 with length 0x20 gives 0x100000010 and is
        // refused, where 32 bits would wrap to 0x10 and pass.
        const uint64_t offset = be(entry + 8, 4), length = be(entry + 12, 4);
        if (offset + length > data.size()) return false;
    }
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, data.data(), at) != 0;
}

LauncherFontPaths launcher_font_paths(const std::string& assets_dir) {
    // One configuration serves every lookup here: loading one costs a scan of the font caches.
    LauncherFontConfig fc;
    LauncherFontPaths p;
    p.base = find_font(fc, assets_dir, {"LatoLatin-Regular.ttf", "Lato"});
    p.japanese = find_font(fc, assets_dir, {"NotoSansJP-Subset.ttf", "Noto Sans CJK JP"});
    p.symbols = find_font(fc, assets_dir, {"NotoSansSymbols2-Regular.ttf", "Noto Sans Symbols2"});
    // Without the symbol font DejaVu Sans draws the arrows, ticks and dashes the texts use.
    if (p.symbols.empty()) p.symbols = find_font(fc, assets_dir, {nullptr, "DejaVu Sans"});
    p.emoji = find_font(fc, assets_dir, {"OpenMoji-black-glyf.ttf", "OpenMoji"});
    return p;
}

ImFont* launcher_fonts_add(const LauncherFontPaths& paths, float size, float scale, bool* lato) {
    ImGuiIO& io = ImGui::GetIO();
    // Glyphs are rasterised at the physical size: 16 logical pixels at scale 1.5 become 24. A zero
    // or negative scale counts as 1.
    const float px = size * (scale > 0 ? scale : 1.0f);
    ImFont* base = nullptr;
    if (!paths.base.empty()) {
        ImFontConfig cfg;
        cfg.OversampleH = cfg.OversampleV = 2;
        // Ranges are pairs of first and last character, closed by 0. Dear ImGui keeps the pointer
        // until the atlas is built, which is why this array and those below are static.
        static const ImWchar kLatin[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
        base = io.Fonts->AddFontFromFileTTF(paths.base.c_str(), px, &cfg, kLatin);
    }
    // Recorded before the fallback replaces a null base, so it reports a real load and not just
    // that some font exists. Callers may pass nullptr.
    if (lato) *lato = base != nullptr;
    if (!base) {
        ImFontConfig cfg;
        cfg.SizePixels = px;
        base = io.Fonts->AddFontDefault(&cfg);
    }
    add_merged(paths.japanese, px, io.Fonts->GetGlyphRangesJapanese(), false);
    static const ImWchar kSymbols[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                       0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
    add_merged(paths.symbols, px, kSymbols, true);
#ifdef IMGUI_USE_WCHAR32
    static const ImWchar kEmoji[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};
    add_merged(paths.emoji, px, kEmoji, true);
#endif
    // With 16-bit characters (Debian's Dear ImGui) emoji beyond the first plane come only as
    // colour sprites (vantor_emoji).
    return base;
}
