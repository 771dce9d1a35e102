// Launcher frame loop, layout, views and theme.
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_boot_timing.h"
#include "launcher/shell/shell_state.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_debug.h"
#include "launcher/model/launcher_file_picker.h"
#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_pads.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/model/launcher_platform.h"
#include "launcher/model/launcher_prepare.h"
#include "launcher/model/launcher_seats.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/model/launcher_texture.h"
#include "launcher/services/launcher_bindings.h"
#include "launcher/services/launcher_snes_gamepad.h"
#include "launcher/shell/launcher_assets.h"
#include "launcher/shell/launcher_dashboard.h"
#include "launcher/shell/launcher_fonts.h"
#include "launcher/shell/launcher_game_panel.h"
#include "launcher/shell/launcher_pad_nav.h"
#include "launcher/shell/launcher_picker.h"
#include "launcher/shell/launcher_page_hooks_internal.h"
#include "launcher/shell/launcher_settings_view.h"
#include "launcher/shell/launcher_setup_wizard.h"
#include "launcher/shell/launcher_widgets.h"
#include "launcher/shell/launcher_widgets_internal.h"
#include "launcher/shell/vantor_emoji.h"

namespace {

ImVec4 rgb(const VizColor& c, float a = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * a); }

// Dear ImGui's own widgets take the theme's colours and roundings; the spacing stays the
// launcher's own, which its layouts are built around.
void apply_theme(const LauncherTheme& t, float scale) {
    ImGuiStyle& s = ImGui::GetStyle();
    s = ImGuiStyle();
    ImGui::StyleColorsDark(&s);
    s.WindowRounding = t.radius_l;
    s.ChildRounding = t.radius_l;
    s.PopupRounding = t.radius;
    s.FrameRounding = t.radius;
    s.GrabRounding = t.radius;
    s.FramePadding = ImVec2(10, 7);
    s.ItemSpacing = ImVec2(10, 10);
    // Popups, combos and tooltips; the launcher's own window has none (draw_ui()).
    s.WindowPadding = ImVec2(8, 8);
    s.WindowBorderSize = 0.0f;
    s.ChildBorderSize = 0.0f;
    s.FrameBorderSize = 1.0f;
    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = rgb(t.text);
    c[ImGuiCol_TextDisabled] = rgb(t.text_muted);
    c[ImGuiCol_WindowBg] = rgb(t.bg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = rgb(t.surface);
    c[ImGuiCol_Border] = rgb(t.border);
    c[ImGuiCol_FrameBg] = rgb(t.control);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = rgb(t.control_hover);
    c[ImGuiCol_ScrollbarBg] = rgb(t.surface);
    c[ImGuiCol_ScrollbarGrab] = rgb(t.border);
    c[ImGuiCol_ScrollbarGrabHovered] = c[ImGuiCol_ScrollbarGrabActive] = rgb(t.control_hover);
    c[ImGuiCol_CheckMark] = rgb(t.accent);
    c[ImGuiCol_SliderGrab] = c[ImGuiCol_SliderGrabActive] = rgb(t.accent);
    c[ImGuiCol_Button] = rgb(t.control);
    c[ImGuiCol_ButtonHovered] = rgb(t.control_hover);
    c[ImGuiCol_ButtonActive] = rgb(t.accent);
    c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = rgb(t.control_hover);
    c[ImGuiCol_HeaderActive] = rgb(t.accent);
    c[ImGuiCol_Separator] = rgb(t.border);
    c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgActive] = rgb(t.surface_raised);
    c[ImGuiCol_Tab] = rgb(t.control);
    c[ImGuiCol_TabHovered] = rgb(t.control_hover);
    c[ImGuiCol_TabActive] = rgb(t.accent_dim);
    c[ImGuiCol_TabUnfocused] = c[ImGuiCol_Tab];
    c[ImGuiCol_TabUnfocusedActive] = c[ImGuiCol_TabActive];
    c[ImGuiCol_TableBorderLight] = c[ImGuiCol_TableBorderStrong] = rgb(t.border);
    c[ImGuiCol_NavHighlight] = rgb(t.focus);
    // The page under every dialog, child windows included; shown at full strength at once (see
    // dim_at_once).
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 110.0f / 255.0f);
    s.ScaleAllSizes(scale);
}

// Dear ImGui fades its modal dimming in over wall-clock time: a dialog's first frames would look
// different on a fast and a slow machine, so the fade is skipped.
void dim_at_once() { GImGui->DimBgRatio = 1.0f; }

// The atlas scale of the last font set-up: colour emoji met later rebuild the atlas with it.
float g_font_scale = 1.0f;
// Resolved once a process: the fonts do not move while the launcher runs.
const LauncherFontPaths& font_paths() {
    static const LauncherFontPaths paths = launcher_font_paths(asset(""));
    return paths;
}

// The in-game menu's own context (no launcher running) keeps DejaVu Sans, which its pictures are
// drawn with.
constexpr const char* kMenuFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

ImFont* add_menu_font(float scale, float* px) {
    ImGuiIO& io = ImGui::GetIO();
    std::error_code ec;
    if (std::filesystem::exists(kMenuFontPath, ec)) {
        ImFontConfig cfg;
        cfg.OversampleH = 2;
        static const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0x2713, 0x2713, 0};
        *px = 18.0f * scale;
        if (ImFont* font = io.Fonts->AddFontFromFileTTF(kMenuFontPath, *px, &cfg, kRanges)) return font;
    }
    ImFontConfig cfg;
    *px = cfg.SizePixels = 13.0f * scale;
    return io.Fonts->AddFontDefault(&cfg);
}

void load_fonts(float scale) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    g_font_scale = scale;
    float px = g_th ? g_th->font_size * scale : 0.0f;
    ImFont* font = g_th ? launcher_fonts_add(font_paths(), g_th->font_size, scale, nullptr) : add_menu_font(scale, &px);
    emoji_atlas_add_glyphs(font, px);
    io.Fonts->Build();
    emoji_atlas_copy_pixels();
}

// The start-up images of the PlayStation profile, loaded when the loop starts and freed when it
// ends; a file that is missing leaves its texture empty and the view that shows it draws without.
struct LauncherImages {
    LauncherTexture boxart, pad, pad_analog, pad_digital, brand, verdict_ok, verdict_warn, verdict_bad, verdict_none,
        memcard, tpak, cart[5];
};

// A pad picture with its own alpha (a 32-bit TGA) is taken as it is; any other has its flat
// background keyed out.
LauncherTexture load_pad_image(const char* name) {
    const std::string path = asset((std::string("assets/img/") + name).c_str());
    unsigned char header[18] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    const bool whole = f && std::fread(header, 1, sizeof header, f) == sizeof header;
    if (f) std::fclose(f);
    return whole && header[16] == 32 ? launcher_texture_load(path.c_str())
                                     : launcher_texture_load_colorkey(path.c_str(), 24);
}

LauncherImages load_images(const LauncherModel* m) {
    auto img = [](const char* name) {
        return launcher_texture_load(asset((std::string("assets/img/") + name).c_str()).c_str());
    };
    LauncherImages i{};
    i.boxart = launcher_texture_load(asset(m->boxart_path ? m->boxart_path : "assets/img/boxart.tga").c_str());
    i.pad = load_pad_image("pad.tga");
    i.pad_analog = load_pad_image("pad_analog.tga");
    i.pad_digital = load_pad_image("pad_digital.tga");
    i.brand = img("brand_psx.tga");
    i.verdict_ok = img("verdict_ok.tga");
    i.verdict_warn = img("verdict_warn.tga");
    i.verdict_bad = img("verdict_bad.tga");
    i.verdict_none = img("verdict_none.tga");
    i.memcard = img("memcard.tga");
    if (launcher_model_pak_ports(m) > 0) {
        static const char* const kCarts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                              "cart_green.tga"};
        for (int k = 0; k < 5; ++k) i.cart[k] = img(kCarts[k]);
        i.tpak = img("tpak_empty.tga");
    }
    return i;
}

void free_images(LauncherImages* i) {
    for (LauncherTexture* t : {&i->boxart, &i->pad, &i->pad_analog, &i->pad_digital, &i->brand, &i->verdict_ok,
                               &i->verdict_warn, &i->verdict_bad, &i->verdict_none, &i->memcard, &i->tpak})
        launcher_texture_free(t);
    for (LauncherTexture& t : i->cart) launcher_texture_free(&t);
}

// State of the shell outside the model: the images it loaded.
struct ShellState {
    LauncherImages images = {};
    // The players' store's path: the bindings keep the pointer, so it lives as long as they do.
    std::string keybinds;
};

std::string format_noun(const char* form, const char* noun) {
    char buf[128];
    std::snprintf(buf, sizeof buf, form, noun);
    return buf;
}

}  // namespace

std::string launcher_play_blocked_text(const LauncherModel* m) {
    const char* media = m->profile && m->profile->media_noun ? m->profile->media_noun : "ROM";
    // A build that plays without a BIOS file (its kernel serves) has the BIOS accepted already.
    if (launcher_model_bios_missing(m)) {
        if (!m->settings.bios_path[0]) return format_noun("Select the %s first", "BIOS");
        return m->builtin_bios_offered ? "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."
                                       : "Select a valid BIOS first.";
    }
    if (!m->rom_selected || std::strcmp(m->rom_size_text, "--") == 0) return format_noun("Select a valid %s first", media);
    if (launcher_model_disc_verdict_blocks(m))
        return format_noun("Select a verified %s first", media);
    if (m->prep_busy) return "Wait for the current setup job to finish";
    char note[256];
    bool refused = false;
    launcher_model_disc_note(m, note, sizeof note, &refused);
    if (note[0]) {
        char headline[96];
        launcher_model_rom_headline(m, headline, sizeof headline);
        return std::string(headline) + "\n" + note;
    }
    return format_noun("Select a valid %s first", media);
}

namespace {

bool play_allowed(const LauncherModel* m) {
    if (!m->rom_selected || launcher_model_disc_serial_refused(m)) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(m->rom_path, ec);
}

constexpr float kHeaderH = 88, kFooterH = 84, kPad = 24;
// The footer's row of controls starts this far below its rule.
constexpr float kFooterRowGap = 22.25f;

// A bar of `colour` whose alpha runs from `left` to `right` times its own.
void gradient_bar(ImDrawList* dl, ImVec2 a, ImVec2 b, const VizColor& from, float left, const VizColor& to,
                  float right) {
    const ImU32 l = ImGui::GetColorU32(rgb(from, left)), r = ImGui::GetColorU32(rgb(to, right));
    dl->AddRectFilledMultiColor(a, b, l, r, r, l);
}

// The header's rule: a 2 px bar fading to the right, with three soft glows behind its left half.
void header_rule(ImDrawList* dl, const LauncherTheme& t, float x0, float x1, float y) {
    const ImVec2 a(x0, y), b(x1, y + 2);
    const float half = x0 + (x1 - x0) / 2;
    for (int i = 0; i < 3; ++i) {
        const float grow = 6.0f - 2.0f * i;
        dl->AddRectFilled(ImVec2(a.x - grow, a.y - grow), ImVec2(half + grow, b.y + grow),
                          ImGui::GetColorU32(rgb(t.highlight, 0.05f * (i + 1) / 3)), grow);
    }
    gradient_bar(dl, a, b, t.highlight, 0.9f, t.highlight, 0.15f);
}

// The controls at the top right, on the title's row: the dashboard's page buttons right-aligned,
// elsewhere "< Back" at the right edge (on the netplay pages after the player-name button). The
// lobby draws its own.
void header_buttons(LauncherModel* m, float right, float y) {
    const ImVec2 size(110, 34);
    constexpr float kGap = 6;
    if (m->view == 0) {
        struct Page {
            const char *id, *label;
            int view;
        } pages[4];
        int n = 0;
        pages[n++] = {"settings", "Settings", 1};
        if (g_launcher_pages.mods_offered && g_launcher_pages.mods_offered(m)) pages[n++] = {"mods", "Mods", 4};
        if (g_launcher_pages.assist_offered && g_launcher_pages.assist_offered(m))
            pages[n++] = {"assist", "Assist Tools", 5};
        if (m->game && m->game->credits_text && *m->game->credits_text) pages[n++] = {"credits", "Credits", 6};
        float x = right - n * size.x - (n - 1) * kGap;
        for (int i = 0; i < n; ++i, x += size.x + kGap) {
            ImGui::SetCursorPos(ImVec2(x, y));
            // Mods waits for a disc the page can work on, and says so.
            const bool locked = pages[i].view == 4 && !launcher_model_can_open_mods(m);
            if (locked) ImGui::BeginDisabled();
            if (centered_button(pages[i].id, pages[i].label, size) && !locked) launcher_model_set_view(m, pages[i].view);
            if (locked) ImGui::EndDisabled();
            if (locked) hover_text("Please select a valid game disc first.");
        }
        return;
    }
    if (m->view == 7) return;
    if (g_launcher_pages.name_button) {
        ImGui::SetCursorPos(ImVec2(right - 116 - 170, y));
        g_launcher_pages.name_button(m);
    }
    ImGui::SetCursorPos(ImVec2(right - size.x, y));
    if (centered_button("back", "< Back", size))
        launcher_model_set_view(m, g_launcher_pages.back_view ? g_launcher_pages.back_view(m->view) : 0);
}

// The brand mark, the title block (the title, the region under it in muted text) and the glowing
// rule under them, over the backdrop; the body starts kHeaderH down whatever the title's height.
void header(LauncherModel* m, const LauncherTheme& t, const ShellState& st, float w) {
    constexpr float kTop = 14;
    const float block_h =
        ImGui::GetFontSize() * 1.55f + ImGui::GetStyle().ItemSpacing.y + ImGui::GetTextLineHeight();
    float x = kPad;
    if (st.images.brand.id) {
        const ImVec2 mark = image_fit_size(st.images.brand, 130, 32);
        ImGui::SetCursorPos(ImVec2(x, kTop + std::max(0.0f, (block_h - mark.y) / 2)));
        image_fit(st.images.brand, 130, 32);
        x += mark.x + 12;
    }
    ImGui::SetCursorPos(ImVec2(x, kTop));
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title ? m->title : "Launcher");
    ImGui::SetWindowFontScale(1.0f);
    if (m->region && *m->region) ImGui::TextColored(rgb(t.text_muted), "%s", m->region);
    ImGui::EndGroup();
    header_buttons(m, w - kPad, kTop + 6);
    header_rule(ImGui::GetWindowDrawList(), t, kPad, w - kPad, kTop + block_h + 8);
    ImGui::SetCursorPos(ImVec2(0, kHeaderH));
}

// The open view between the header and the footer, in a child region of its own.
void body(LauncherModel* m, const LauncherTheme& t, float w, float h) {
    ImGui::SetCursorPos(ImVec2(kPad, kHeaderH));
    // Navigation passes from the body to the footer and back.
    begin_container("body", ImVec2(w - 2 * kPad, std::max(80.0f, h - kHeaderH - kFooterH - 8)),
                    ImGuiWindowFlags_NavFlattened);
    // Views 2 to 9 other than the credits are the pages'.
    const bool page = m->view >= 2 && m->view < LAUNCHER_VIEW_SLOTS && m->view != 6;
    if (m->view == 1)
        draw_settings(m, &t);
    else if (m->view == 6)
        launcher_draw_credits(m, t);
    else if (page && g_launcher_pages.view[m->view])
        g_launcher_pages.view[m->view](m, &t);
    else if (!page)
        draw_dashboard(m, &t, ImGui::GetContentRegionAvail().x);
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void draw_footer(LauncherModel* m, const LauncherTheme& t, float w, float h, float scale) {
    const float fh = kFooterH * scale, pad = kPad * scale;
    const float by = h - fh + 20 * scale;
    // A rule over the backdrop, not a fill: dim on the left, the highlight on the right.
    const float rule_y = by - kFooterRowGap * scale;
    gradient_bar(ImGui::GetWindowDrawList(), ImVec2(pad, rule_y), ImVec2(w - pad, rule_y + 1.5f * scale), t.border,
                 0.2f, t.highlight, 0.7f);
    if (m->view == 7) {
        if (g_launcher_pages.lobby_footer) g_launcher_pages.lobby_footer(m, &t, pad, by, w - 2 * pad);
        return;
    }
    ImGui::SetCursorPos(ImVec2(pad, by + 4 * scale));
    const ImVec2 plain(140 * scale, 36 * scale);
    if (centered_button("quit", "Quit", plain)) m->exit_action = LAUNCHER_EXIT_QUIT;
    if (m->view == 1 && launcher_model_can_restore_defaults(m)) {
        ImGui::SameLine(0, 18 * scale);
        if (ImGui::Button("Restore Defaults", ImVec2(150 * scale, 36 * scale))) launcher_model_request_restore_defaults(m);
    }
    if (m->view == 0) {
        // Turning it on only asks; the dialog below makes it so.
        ImGui::SameLine(0, 18 * scale);
        ImGui::SetCursorPosY(by + 4 * scale + (36 * scale - ImGui::GetFrameHeight()) / 2);
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox("Skip launcher on boot", &skip)) launcher_model_request_skip_toggle(m);
    }
    if (m->view == 3) {
        const float x = pad + (140 + 10) * scale + 8 * scale;
        if (g_launcher_pages.online_footer) g_launcher_pages.online_footer(m, &t, x, by, w - pad - x);
        return;
    }
    if (m->view == 8 || m->view == 9) return;
    const float play_w = 210 * scale, play_h = 46 * scale;
    const bool resume = launcher_model_resume_mode(m);
    ImGui::SetCursorPos(ImVec2(w - pad - play_w - 12 * scale - 170 * scale, by));
    if (resume) {
        if (ImGui::Button("QUIT GAME", ImVec2(170 * scale, play_h))) m->exit_action = LAUNCHER_EXIT_QUIT;
    } else if (g_launcher_pages.netplay_entry) {
        g_launcher_pages.netplay_entry(m, 170 * scale, play_h);
    }
    const bool launching = launcher_model_launch_announced(m);
    // A PLAY the BIOS blocks stays pressable, so that the press can say why.
    const bool bios_blocks = launcher_model_bios_blocks_play(m);
    const bool can_play = (play_allowed(m) || bios_blocks) && !launching;
    ImGui::SetCursorPos(ImVec2(w - pad - play_w, by));
    if (neon_cta("##play", launching ? "Launching..." : resume ? "RESUME" : "PLAY", ImVec2(play_w, play_h), can_play,
                 true)) {
        if (bios_blocks)
            launcher_model_bios_play_prompt(m);
        else if (resume && g_launcher_pages.play)
            g_launcher_pages.play(m);  // the game is waiting: no announced frame first
        else
            launcher_model_launch_request(m);
    }
    if (!can_play && !launching) hover_text(launcher_play_blocked_text(m).c_str(), ImGui::GetFontSize() * 32.0f);
}

// A confirmation the model asks for: opened on the frame its flag is set, centred, auto-sized,
// and closed once the flag is clear.
bool begin_dialog(const char* title, bool open) {
    if (!open) {
        if (ImGui::IsPopupOpen(title)) {
            if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
            }
        }
        return false;
    }
    if (!ImGui::IsPopupOpen(title)) {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                                ImVec2(0.5f, 0.5f));
        ImGui::OpenPopup(title);
    }
    return ImGui::BeginPopupModal(title, nullptr,
                                  ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings);
}

void skip_dialog(LauncherModel* m) {
    if (!begin_dialog("Skip the launcher on boot?", m->skip_confirm_open != 0)) return;
    ImGui::PushTextWrapPos(420);
    ImGui::TextUnformatted("The launcher will no longer appear - the game boots straight in. Run with "
                           "\"--launcher\" or set \"SkipLauncher = 0\" in config.ini to bring it back.");
    ImGui::PopTextWrapPos();
    if (ImGui::Button("Cancel", ImVec2(120, 0))) launcher_model_skip_cancel(m);
    ImGui::SameLine();
    if (ImGui::Button("Skip on Boot", ImVec2(140, 0))) launcher_model_skip_confirm(m);
    ImGui::EndPopup();
}

void restore_defaults_dialog(LauncherModel* m) {
    if (!begin_dialog("Restore default settings?", m->restore_defaults_confirm != 0)) return;
    ImGui::PushTextWrapPos(420);
    // A disc console has no ROM or SRAM: name what it keeps instead.
    ImGui::TextUnformatted(lps_streq_ci(m->system_name, "PLAYSTATION")
                               ? "This resets display, audio, controller, and launcher choices. Your disc, BIOS, "
                                 "memory cards and save states are not changed."
                               : "This resets display, audio, controller, and launcher choices. Your selected ROM, "
                                 "SRAM, and save states are not changed.");
    ImGui::PopTextWrapPos();
    if (ImGui::Button("Cancel", ImVec2(120, 0))) launcher_model_cancel_restore_defaults(m);
    ImGui::SameLine();
    if (ImGui::Button("Restore Defaults", ImVec2(150, 0))) launcher_model_restore_defaults(m);
    ImGui::EndPopup();
}

void switch_bios_dialog(LauncherModel* m) {
    if (!begin_dialog("Switch BIOS?", m->bios_confirm_open != 0)) return;
    const bool prepare = launcher_model_bios_prepare_available(m);
    const bool openbios = launcher_model_bundled_bios_offered(m);
    ImGui::PushTextWrapPos(420);
    if (prepare)
        ImGui::TextUnformatted(launcher_model_bios_prepare_note(m));
    else
        ImGui::TextUnformatted(openbios ? "This retail BIOS is not compiled into the current build yet. Generate & "
                                          "rebuild will emit its BIOS C and rebuild the game binary with your current "
                                          "disc and toolchain. OpenBIOS switches never need this \xE2\x80\x94 use Use "
                                          "OpenBIOS instead."
                                        : "This retail BIOS is not compiled into the current build yet. Generate & "
                                          "rebuild will emit its BIOS C and rebuild the game binary with your current "
                                          "disc and toolchain.");
    ImGui::Dummy(ImVec2(0, 8));
    if (m->bios_pending_path[0])
        ImGui::Text("Selected: %s", m->bios_pending_path);
    else
        ImGui::TextUnformatted("Selected: OpenBIOS");
    ImGui::PopTextWrapPos();
    const bool accepted = m->rom_selected && m->verify.verdict == 1;
    const bool host = m->game && (m->game->generate || m->game->rebuild);
    const bool enabled = prepare || (accepted && host);
    if (!enabled) ImGui::BeginDisabled();
    if (ImGui::Button(prepare ? launcher_model_bios_prepare_button(m) : "Generate & rebuild\xE2\x80\xA6", ImVec2(200, 32)))
        launcher_model_bios_confirm_accept(m);
    if (!enabled) ImGui::EndDisabled();
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", !host ? "Generate is unavailable (project/SDK not found).\nLaunch from Brindle "
                                        "Launcher, or run the game from its source tree (src/current)."
                                      : accepted ? "Generate is unavailable." : "Select a disc image first");
    if (openbios) {
        ImGui::SameLine();
        if (ImGui::Button("Use OpenBIOS", ImVec2(130, 32))) {
            launcher_model_bios_confirm_cancel(m);
            launcher_model_request_bios_path(m, "");
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, 32))) launcher_model_bios_confirm_cancel(m);
    ImGui::EndPopup();
}

// Says only what this build can do: Generate is offered where the chosen BIOS merely needs
// compiling in; a file that is missing or not a BIOS can only be replaced or left for OpenBIOS.
void bios_play_dialog(LauncherModel* m) {
    if (!begin_dialog("BIOS not ready to Play", m->bios_play_prompt_open != 0)) return;
    const bool prepare = launcher_model_bios_prepare_available(m) && m->bios_needs_prepare;
    const bool generate = launcher_model_bios_play_can_generate(m);
    const bool openbios = launcher_model_bundled_bios_offered(m);
    ImGui::PushTextWrapPos(440);
    if (prepare) {
        ImGui::TextUnformatted(launcher_model_bios_prepare_note(m));
    } else if (generate) {
        ImGui::TextUnformatted(openbios ? "The selected retail BIOS is not compiled into this build. Generate & rebuild "
                                          "with it (same disc and toolchain), switch to OpenBIOS to Play without "
                                          "rebuilding, or cancel and keep the current selection."
                                        : "The selected retail BIOS is not compiled into this build. Generate & rebuild "
                                          "with it (same disc and toolchain), or cancel and keep the current selection.");
    } else {
        if (m->bios_status_text[0]) ImGui::TextUnformatted(m->bios_status_text);
        ImGui::TextUnformatted(openbios ? "Choose another BIOS file in Settings > General, or switch to OpenBIOS to "
                                          "Play now."
                                        : "Choose another BIOS file in Settings > General.");
    }
    ImGui::Dummy(ImVec2(0, 8));
    if (m->settings.bios_path[0])
        ImGui::Text("Current selection: %s", m->settings.bios_path);
    else
        ImGui::TextUnformatted("Current selection: OpenBIOS");
    ImGui::PopTextWrapPos();
    if (prepare || generate) {
        const bool accepted = m->rom_selected && m->verify.verdict == 1;
        const bool enabled = prepare || accepted;
        if (!enabled) ImGui::BeginDisabled();
        if (ImGui::Button(prepare ? launcher_model_bios_prepare_button(m) : "Generate & rebuild\xE2\x80\xA6",
                          ImVec2(200, 32)))
            launcher_model_bios_play_generate(m);
        if (!enabled) ImGui::EndDisabled();
        if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", "Select a disc image first");
        ImGui::SameLine();
    }
    if (openbios) {
        if (ImGui::Button("Use OpenBIOS", ImVec2(130, 32))) launcher_model_bios_play_use_openbios(m);
        ImGui::SameLine();
    }
    if (ImGui::Button("Cancel", ImVec2(100, 32))) launcher_model_bios_play_cancel(m);
    ImGui::EndPopup();
}

// The two optimisation builds ask first: each takes minutes and ends in a relaunch.
void pgo_dialog(LauncherModel* m, const LauncherTheme& t) {
    if (!begin_dialog("Optimize FMV Playback?", m->pgo_confirm != 0)) return;
    ImGui::PushTextWrapPos(460);
    // This build trains on its own benchmark programs, not on the disc's intro film: the text says
    // what runs.
    ImGui::TextUnformatted("This will configure the game's build with profile feedback, run its training (the "
                           "runtime's benchmark programs; the disc is not played), then rebuild the game with those "
                           "profiles. Existing generated C is reused; the setup wizard is not run.");
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextColored(rgb(t.warn), "%s", "Expect several minutes. Keep this launcher open until training finishes, "
                                          "then the optimized binary relaunches.");
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextColored(rgb(t.text_muted), "%s",
                       "Each peer may run this independently for rollback netplay. Digests must still match.");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::Button("Start training", ImVec2(160, 32))) launcher_model_pgo_confirm_accept(m);
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, 32))) launcher_model_pgo_confirm_cancel(m);
    ImGui::EndPopup();
}

void fmv_timing_dialog(LauncherModel* m, const LauncherTheme& t) {
    if (!begin_dialog("Apply FMV Timing Opt?", m->fmv_timing_confirm != 0)) return;
    ImGui::PushTextWrapPos(460);
    ImGui::TextUnformatted("This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then "
                           "rebuilds. It does not disable load-delay and does not run PGO training.");
    ImGui::TextColored(rgb(t.warn), "%s", "Expect a few minutes for generate + rebuild. The launcher will relaunch "
                                          "the new binary when done.");
    ImGui::TextColored(rgb(t.text_muted), "%s",
                       "Both peers need the same load_charge_batch setting for matching rollback digests.");
    ImGui::PopTextWrapPos();
    if (ImGui::Button("Generate & rebuild", ImVec2(180, 32))) launcher_model_fmv_timing_confirm_accept(m);
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, 32))) launcher_model_fmv_timing_confirm_cancel(m);
    ImGui::EndPopup();
}

void draw_ui(LauncherModel* m, const LauncherTheme& t, float w, float h, ShellState& st) {
    if (g_launcher_pages.frame_begin) g_launcher_pages.frame_begin(m);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    // A running PLAY commit shows only its progress window over the background.
    if (g_launcher_pages.launch_window && g_launcher_pages.launch_window(m, &t)) return;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    header(m, t, st, w);
    body(m, t, w, h);
    draw_footer(m, t, w, h, 1.0f);
    draw_setup_wizard_modal(m, &t);
    draw_builtin_picker_modal(&t);
    switch_bios_dialog(m);
    bios_play_dialog(m);
    pgo_dialog(m, t);
    fmv_timing_dialog(m, t);
    skip_dialog(m);
    restore_defaults_dialog(m);
    if (g_launcher_pages.dialogs) g_launcher_pages.dialogs(m, &t);
    ImGui::End();
}

}  // namespace

void launcher_draw_credits(const LauncherModel* m, const LauncherTheme& t) {
    ImGui::BeginChild("credits_page");
    eyebrow_tracked("CREDITS");
    const char* text = m->game && m->game->credits_text && *m->game->credits_text
                           ? m->game->credits_text
                           : "Credits have not been supplied for this title.";
    ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t.text));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
    ImGui::EndChild();
}

void launcher_imgui_init(SDL_Window* window, void* gl_context, float scale) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window, gl_context);
    ImGui_ImplOpenGL3_Init("#version 150");
    if (scale <= 0) scale = 1.0f;
    load_fonts(scale);
    io.FontGlobalScale = 1.0f / scale;
}

void launcher_imgui_shutdown() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
}

namespace {

// The shell's images shared with the game panel and the pages.
void share_images(const LauncherImages& images) {
    game_panel_images_set(
        {images.boxart, images.verdict_ok, images.verdict_warn, images.verdict_bad, images.verdict_none});
    LauncherPageImages page_images{images.pad,     images.pad_analog, images.pad_digital,
                                   images.memcard, images.tpak,       {}};
    for (int k = 0; k < 5; ++k) page_images.cart[k] = images.cart[k];
    launcher_page_images_set(page_images);
}

// The hotkeys in the KeyMap of the game's configuration file, and the players' keyboard and pad
// stores, which the runtime reads beside it (keybinds.ini next to config.ini, its path kept in
// st); null when out of memory.
LauncherBindings* open_bindings(LauncherModel* m, ShellState& st) {
    auto* binds = static_cast<LauncherBindings*>(std::calloc(1, sizeof(LauncherBindings)));
    const char* config = m->game ? m->game->config_ini_path : nullptr;
    st.keybinds =
        config && *config ? (std::filesystem::path(config).parent_path() / "keybinds.ini").string() : std::string();
    if (binds) {
        launcher_binds_load(binds, m, config, st.keybinds.empty() ? nullptr : st.keybinds.c_str());
        launcher_binds_reload_hotkeys(binds);
        launcher_binds_refresh(binds);
        m->binds = binds;
    }
    return binds;
}

// A close while PLAY's commit job runs waits for the job (and cancels it where it can). Over a
// running game a close goes back to it.
void request_close(LauncherModel* m) {
    const LauncherPageHooks& pages = g_launcher_pages;
    if (pages.launch_hold_close && pages.launch_hold_close(m)) return;
    if (!launcher_model_resume_mode(m))
        m->exit_action = LAUNCHER_EXIT_QUIT;
    else if (pages.resume_close)
        pages.resume_close(m);
    else
        m->exit_action = LAUNCHER_EXIT_PLAY;
}

// The pointer as the window's motion events place it: the backend asks SDL for the pointer only
// while the window has keyboard focus, which a window without a window manager (or a hidden
// scripted one) may never get.
struct ShellPointer {
    bool scripted = false, have = false, script_left_held = false;
    ImVec2 at{0, 0};
};

// The work between frames; true when the launcher closes. The host's end (a signal) closes it
// here, so nothing the exit hooks free is drawn from afterwards. A PLAY pressed two frames ago is
// carried out here too: never in the middle of drawing one, and after one frame that showed the
// launch under way.
bool between_frames(LauncherModel* m, bool& host_ends) {
    const LauncherPageHooks& pages = g_launcher_pages;
    if (!host_ends && m->game && m->game->host_frame && m->game->host_frame()) {
        host_ends = true;
        request_close(m);
    }
    if (pages.launch_check ? pages.launch_check(m) : m->exit_action != LAUNCHER_EXIT_NONE) return true;
    if (launcher_model_launch_due(m)) {
        launcher_model_launch_finish(m, pages.play && pages.play(m));
        if (m->exit_action != LAUNCHER_EXIT_NONE) return true;
    }
    return false;
}

// The window's events of this frame, to Dear ImGui, the pad navigation and the pointer.
void pump_events(LauncherPlatform* p, LauncherModel* m, ShellPointer& ptr) {
    SDL_Event e;
    emoji_typed_text_frame();
    while (SDL_PollEvent(&e)) {
        if (g_launcher_pages.capture && g_launcher_pages.capture(m, &e)) continue;
        // Typed emoji go to the emoji fields past Dear ImGui, which would drop them.
        if (e.type == SDL_TEXTINPUT && emoji_take_typed_text(e.text.text)) continue;
        // A scripted run owns the keyboard: on a shared display another window warping the
        // pointer moves the focus, and a focus loss would drop the script's held key.
        const bool focus_change = e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                                                                e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
        if (!(ptr.scripted && focus_change)) ImGui_ImplSDL2_ProcessEvent(&e);
        if (launcher_debug_key_trace() && (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)) {
            const Uint32 own = launcher_platform_window_id(p);
            std::fprintf(stderr,
                         "[vo1d482-trace] receive type=%u key=%d scancode=%d window=%u owned_window=%u "
                         "window_match=%d backend_called=%d\n",
                         e.type, e.key.keysym.sym, static_cast<int>(e.key.keysym.scancode), e.key.windowID, own,
                         e.key.windowID == own ? 1 : 0, 1);
        }
        launcher_pad_nav_event(&e);
        if (e.type == SDL_MOUSEMOTION && (!ptr.scripted || e.motion.which == kLauncherScriptMouseId)) {
            ptr.have = true;
            ptr.at = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
        }
        // The back end reads a held button from SDL's own mouse state, which script events do
        // not change: a script's drag holds the left button from its "down:" to its "up:".
        if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && ptr.scripted &&
            e.button.which == kLauncherScriptMouseId && e.button.button == SDL_BUTTON_LEFT)
            ptr.script_left_held = e.type == SDL_MOUSEBUTTONDOWN;
        if (e.type == SDL_QUIT) request_close(m);
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
            e.window.windowID == launcher_platform_window_id(p))
            request_close(m);
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            launcher_platform_refresh_metrics(p);
    }
}

// The frame's upkeep before Dear ImGui's new frame: the connected pads and the binding stores
// that follow them, the font atlas, the pointer, the disc job, the pad navigation.
void frame_upkeep(LauncherModel* m, ImGuiIO& io, const ShellPointer& ptr) {
    launcher_pads_poll();
    if (m->binds) {
        launcher_binds_hydrate_snes_pad_names(m->binds, launcher_pads().pad, launcher_pads().count);
        // A gamepad seat without a pad gets a free one; each finds its pad among those connected.
        launcher_binds_sync_psx_pad_sources(m->binds, launcher_pads().pad, launcher_pads().count);
    }
    // Colour emoji met in last frame's texts join the font atlas before this one is drawn.
    if (emoji_atlas_dirty()) {
        load_fonts(g_font_scale);
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    if (ptr.have)
        io.MousePos = ptr.at;
    else if (ptr.scripted)
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    if (ptr.script_left_held) io.MouseDown[0] = true;
    // With the setup back end the wizard polls the job (once a frame, as the spinner counts).
    if (!(m->game && m->game->setup_host_attached)) launcher_model_poll_prepare_disc(m);
    launcher_pad_nav_apply(!m->capture_active && !m->hk_capture_active && !m->camera_capture_active &&
                           !m->map_all_active);
}

// The frame drawn and shown, with the script's step between.
void draw_and_swap(LauncherPlatform* p, LauncherModel* m, const LauncherTheme& theme, ShellState& st) {
    const LauncherPageHooks& pages = g_launcher_pages;
    dim_at_once();
    draw_ui(m, theme, static_cast<float>(p->logical_width), static_cast<float>(p->logical_height), st);
    ImGui::Render();
    glViewport(0, 0, p->pixel_width, p->pixel_height);
    glClearColor(theme.bg.r, theme.bg.g, theme.bg.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // While a commit job runs a script may only look and type (its model commands wait).
    if (!(pages.launch_busy && pages.launch_busy(m)))
        launcher_debug_step(p, m);
    else if (launcher_debug_step_pending(p))
        request_close(m);
    if (pages.launch_frame_end) pages.launch_frame_end(m);
    SDL_GL_SwapWindow(p->window);
}

// The launcher closed: the pages, the pads and the bindings (the game's input setup reads
// input.ini: every gamepad seat leaves with a pad, its name and its deadzone saved there), the
// images, Dear ImGui. The exit code of the exit action.
int close_shell(LauncherModel* m, LauncherBindings* binds, ShellState& st) {
    launcher_boot_timing_mark("vui:action_requested");
    if (g_launcher_pages.launch_leave) g_launcher_pages.launch_leave(m);
    launcher_pad_nav_shutdown();
    launcher_boot_timing_mark("vui:input_closed");
    if (m->binds && (m->exit_action == LAUNCHER_EXIT_PLAY || m->exit_action == LAUNCHER_EXIT_RELAUNCH))
        launcher_binds_prepare_psx_launch(m->binds, launcher_pads().pad, launcher_pads().count);
    m->binds = nullptr;
    std::free(binds);
    game_panel_release();
    builtin_picker_release();
    dashboard_release();
    launcher_running_theme_set(nullptr);
    game_panel_images_set({});
    launcher_page_images_set({});
    free_images(&st.images);
    launcher_imgui_shutdown();
    ImGui::DestroyContext();
    launcher_boot_timing_mark("vui:backend_closed");
    switch (m->exit_action) {
    case LAUNCHER_EXIT_PLAY: return 1;
    case LAUNCHER_EXIT_RELAUNCH: return 3;
    default: return 2;
    }
}

}  // namespace

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
    launcher_boot_timing_mark("vui:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    // The fonts take the theme's size.
    launcher_running_theme_set(theme);
    launcher_imgui_init(p->window, p->gl_context, p->scale);
    launcher_boot_timing_mark("vui:imgui_gl_ready");
    apply_theme(*theme, 1.0f);
    launcher_debug_init();
    launcher_pad_nav_reset();
    ShellState st;
    st.images = load_images(m);
    launcher_boot_timing_mark("vui:textures_loaded");
    share_images(st.images);
    LauncherBindings* const binds = open_bindings(m, st);
    ShellPointer ptr;
    ptr.scripted = launcher_debug_active();
    if (g_launcher_pages.launch_enter) g_launcher_pages.launch_enter(m);
    bool host_ends = false, first_frame = true;
    while (!between_frames(m, host_ends)) {
        pump_events(p, m, ptr);
        frame_upkeep(m, io, ptr);
        ImGui::NewFrame();
        // The renderer's first new frame builds the font atlas.
        if (first_frame) launcher_boot_timing_mark("vui:fonts_built");
        draw_and_swap(p, m, *theme, st);
        if (first_frame) launcher_boot_timing_mark("vui:first_swap");
        first_frame = false;
    }
    return close_shell(m, binds, st);
}

const PsxStateRecord* launcher_backend_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_backend.font_scale", g_font_scale, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
