// Launcher frame loop, layout, views and theme.
#include "launcher/launcher_backend.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/launcher_assets.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_file_picker.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_nav.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_prepare.h"
#include "launcher/launcher_seats.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_setup_wizard.h"
#include "launcher/launcher_texture.h"

namespace {

// Runs the launcher window on Dear ImGui, SDL and OpenGL until the player makes a choice.
// launcher_backend_run sets up the context, theme, fonts and images, then repeats one cycle: take
// events, fix the pointer and pad input, lay out the page, draw it, swap. The page is a header,
// one of two views and a footer, with the setup wizard on top; they share the model, and
// ShellState holds what the model does not. A button ends the loop by writing the model's
// exit_action, which becomes the return code once the frame is finished. Textures and backends are
// released before the ImGui context.
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kFontSize = 18.0f;

ImVec4 rgb(const float c[3], float a = 1.0f) { return ImVec4(c[0], c[1], c[2], a); }
// Blends linearly from a (t = 0) to b (t = 1) without clamping, and the result is opaque. With a
// panel red of 0.14, an accent red of 0.96 and t = 0.35 the result is 0.14 + 0.82 * 0.35 = 0.427.
ImVec4 mix(const float a[3], const float b[3], float t) {
    return ImVec4(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, 1.0f);
}

void apply_theme(const LauncherTheme& t, float scale) {
    ImGuiStyle& s = ImGui::GetStyle();
    // Starts from the default style, because ScaleAllSizes below multiplies what it finds: without
    // this, a second call would scale sizes that were already scaled.
    s = ImGuiStyle();
    s.WindowRounding = 0.0f;
    s.FrameRounding = 4.0f;
    s.ChildRounding = 6.0f;
    s.FramePadding = ImVec2(10, 7);
    s.ItemSpacing = ImVec2(10, 10);
    s.WindowPadding = ImVec2(0, 0);
    s.WindowBorderSize = 0.0f;
    s.ChildBorderSize = 0.0f;
    ImVec4* c = s.Colors;
    c[ImGuiCol_WindowBg] = rgb(t.background);
    c[ImGuiCol_ChildBg] = rgb(t.panel);
    c[ImGuiCol_Text] = rgb(t.text);
    c[ImGuiCol_TextDisabled] = mix(t.text, t.background, 0.45f);
    c[ImGuiCol_FrameBg] = mix(t.panel, t.background, 0.5f);
    c[ImGuiCol_FrameBgHovered] = mix(t.panel, t.accent, 0.15f);
    c[ImGuiCol_FrameBgActive] = mix(t.panel, t.accent, 0.25f);
    c[ImGuiCol_Button] = mix(t.panel, t.text, 0.12f);
    c[ImGuiCol_ButtonHovered] = mix(t.panel, t.accent, 0.35f);
    c[ImGuiCol_ButtonActive] = mix(t.panel, t.accent, 0.55f);
    c[ImGuiCol_CheckMark] = rgb(t.accent);
    c[ImGuiCol_SliderGrab] = rgb(t.accent);
    c[ImGuiCol_SliderGrabActive] = rgb(t.accent);
    c[ImGuiCol_Header] = mix(t.panel, t.accent, 0.25f);
    c[ImGuiCol_HeaderHovered] = mix(t.panel, t.accent, 0.4f);
    c[ImGuiCol_Separator] = mix(t.panel, t.text, 0.2f);
    // Dear ImGui fades its modal dimming in over wall-clock time; the setup dialogs dim the
    // page themselves at once, so every frame of a dialog looks the same.
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0);
    // Has to stay behind the size assignments, since it scales only the values present when it
    // runs.
    s.ScaleAllSizes(scale);
}

// Glyphs are rasterised at the display scale and shrunk again by FontGlobalScale in
// launcher_imgui_init, so text is sharp in pixels while the layout keeps counting in logical
// units.
void load_fonts(float scale) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    std::error_code ec;
    // The error_code overload makes a path that cannot be examined count as missing instead of
    // throwing.
    if (std::filesystem::exists(kFontPath, ec)) {
        ImFontConfig cfg;
        cfg.OversampleH = 2;
        // Latin plus general punctuation: the setup texts use dashes and the ellipsis.
        static const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0};
        // The atlas keeps a pointer to the ranges until it is built, which is why the table is
        // static. A null result falls through to the built-in font.
        if (io.Fonts->AddFontFromFileTTF(kFontPath, kFontSize * scale, &cfg, kRanges)) return;
    }
    ImFontConfig cfg;
    cfg.SizePixels = 13.0f * scale;
    io.Fonts->AddFontDefault(&cfg);
}

// The start-up images of the PlayStation profile, loaded when the loop starts and freed when it
// ends; a file that is missing leaves its texture empty and the view that shows it draws without.
struct LauncherImages {
    // A member added here also needs a line in load_images and one in free_images; otherwise it
    // stays empty or its texture is never released. An id of 0 means no picture, which is what
    // header tests for.
    LauncherTexture boxart, pad, pad_analog, pad_digital, brand, verdict_ok, verdict_warn, verdict_bad, verdict_none,
        memcard;
};

// A pad picture with its own alpha (a 32-bit TGA) is taken as it is; any other has its flat
// background keyed out.
LauncherTexture load_pad_image(const char* name) {
    const std::string path = launcher_asset((std::string("assets/img/") + name).c_str());
    unsigned char header[18] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    const bool whole = f && std::fread(header, 1, sizeof header, f) == sizeof header;
    if (f) std::fclose(f);
    // Byte 16 of a TGA header is the number of bits per pixel. A file that is missing or shorter
    // than the 18 header bytes takes the colour-key path, because its depth is unknown.
    return whole && header[16] == 32 ? launcher_texture_load(path.c_str())
                                     : launcher_texture_load_colorkey(path.c_str(), 24);
}

// Creates OpenGL textures, so the window's context must be current; launcher_backend_run calls it
// once before the first frame.
LauncherImages load_images() {
    auto img = [](const char* name) {
        return launcher_texture_load(launcher_asset((std::string("assets/img/") + name).c_str()).c_str());
    };
    LauncherImages i{};
    i.boxart = img("boxart.tga");
    i.pad = load_pad_image("pad.tga");
    i.pad_analog = load_pad_image("pad_analog.tga");
    i.pad_digital = load_pad_image("pad_digital.tga");
    i.brand = img("brand_psx.tga");
    i.verdict_ok = img("verdict_ok.tga");
    i.verdict_warn = img("verdict_warn.tga");
    i.verdict_bad = img("verdict_bad.tga");
    i.verdict_none = img("verdict_none.tga");
    i.memcard = img("memcard.tga");
    return i;
}

// Needs the same OpenGL context as load_images, so it runs before the caller closes the platform.
void free_images(LauncherImages* i) {
    for (LauncherTexture* t : {&i->boxart, &i->pad, &i->pad_analog, &i->pad_digital, &i->brand, &i->verdict_ok,
                               &i->verdict_warn, &i->verdict_bad, &i->verdict_none, &i->memcard})
        launcher_texture_free(t);
}

// State of widgets outside the model: the typed path of the text-entry fallback.
struct ShellState {
    // Edit buffer of the path field. It is separate from the model's path, so a half-typed path
    // does not reach the model until the edit is finished.
    char typed_path[1024] = {};
    // Lets dashboard copy the model's path into typed_path on the first frame only; a copy on each
    // frame would wipe out what the player is typing.
    bool typed_synced = false;
    // Hint shown under the path field. It is set when no file dialog is available and cleared by
    // the next successful pick.
    char picker_note[160] = {};
    LauncherImages images = {};
};

// pick_disc passes the number of patterns as a literal 6, so a new pattern also needs that count
// and the description below changed.
constexpr const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
constexpr const char* kDiscDescription = "Disc image (.cue .bin .img .iso .car .chd)";

// slot < 0: the game file itself; else that disc of the set.
void pick_disc(LauncherModel* m, ShellState& st, int slot = -1) {
    char path[1024];
    // 1 means a path was chosen and a negative value that no dialog could be shown. Any other
    // result, 0 included, leaves the model and the field as they were.
    const int r = launcher_try_pick_file(slot < 0 ? "Select disc image" : "Select the disc", kDiscPatterns, 6,
                                         kDiscDescription, path, sizeof path);
    if (r == 1) {
        if (slot < 0)
            launcher_model_set_rom(m, path);
        else
            launcher_model_set_disc_path(m, slot, path);
        // Reads the path back from the model instead of using the local one: after a pick for one
        // disc of a set, the field shows the model's current game path, which need not be the file
        // just picked.
        std::snprintf(st.typed_path, sizeof st.typed_path, "%s", launcher_model_rom_path(m));
        st.picker_note[0] = '\0';
    } else if (r < 0) {
        // The typed path stands in for a browser: it starts where such a pick would start.
        if (slot < 0 && !st.typed_path[0]) {
            const std::string start = launcher_rom_pick_start(m->rom_path);
            std::snprintf(st.typed_path, sizeof st.typed_path, "%s", start.c_str());
        }
        std::snprintf(st.picker_note, sizeof st.picker_note,
                      "No file dialog on this system: type the path of the disc image above and press Enter.");
    }
}

// The footer asks this on each frame, and the disk is looked at again each time, so PLAY turns
// grey when the file disappears while the launcher is open.
bool play_allowed(const LauncherModel* m) {
    if (!m->rom_selected || launcher_model_disc_serial_refused(m)) return false;
    std::error_code ec;
    // With the error_code overload a failed lookup gives false rather than an exception in the
    // middle of a frame.
    return std::filesystem::is_regular_file(m->rom_path, ec);
}

void header(const LauncherModel* m, const LauncherTheme& t, const ShellState& st, float w, float scale) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float h = 72.0f * scale;
    // Draw lists take absolute screen coordinates, while SetCursorPos is relative to the window.
    // The two agree here only because frame places the window at (0, 0).
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(w, h), ImGui::GetColorU32(mix(t.background, t.accent, 0.35f)));
    dl->AddRectFilled(ImVec2(0, h - 3.0f * scale), ImVec2(w, h), ImGui::GetColorU32(rgb(t.accent)));
    float x = 24 * scale;
    if (st.images.brand.id) {
        const float side = 48 * scale;
        // The OpenGL texture name is an integer and ImTextureID a pointer type, so it is widened
        // to pointer size first.
        dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(st.images.brand.id)), ImVec2(x, 10 * scale),
                     ImVec2(x + side, 10 * scale + side));
        x += side + 14 * scale;
    }
    ImGui::SetCursorPos(ImVec2(x, 14 * scale));
    ImGui::SetWindowFontScale(1.5f);
    ImGui::TextUnformatted(m->title ? m->title : "Launcher");
    // The font scale belongs to the window and stays until changed, so it goes back to 1 before
    // the region and the views are drawn.
    ImGui::SetWindowFontScale(1.0f);
    if (m->region && *m->region) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", m->region);
    }
    // Leaves the cursor 16 units below the bar, at y = 72 + 16 = 88. Both views set only their x
    // position and rely on this y.
    ImGui::SetCursorPos(ImVec2(0, h + 16 * scale));
}

// One row a disc of a multi-disc set: the disc to start, its file, and a picker for it.
void disc_roster(LauncherModel* m, ShellState& st, float width, float scale) {
    const int n = launcher_model_disc_count(m);
    if (n < 2) return;
    ImGui::Separator();
    ImGui::TextUnformatted("Start from");
    // Read once before the rows are drawn, so a click in this frame moves the radio mark in the
    // next one.
    const int selected = launcher_model_disc_selected(m);
    for (int i = 0; i < n; ++i) {
        // The rows repeat the label "Browse...", and Dear ImGui derives a widget's identity from
        // its label. The pushed index keeps the buttons apart; without it they would share one
        // identity.
        ImGui::PushID(i);
        if (ImGui::RadioButton(launcher_model_disc_label(m, i), selected == i)) {
            launcher_model_select_disc(m, i);
            // The field is synced from the model only once, so selecting another disc has to
            // refresh it here.
            std::snprintf(st.typed_path, sizeof st.typed_path, "%s", launcher_model_rom_path(m));
        }
        ImGui::SameLine(120 * scale);
        const std::string file = std::filesystem::path(launcher_model_disc_path(m, i)).filename().string();
        if (launcher_model_disc_ready(m, i))
            ImGui::TextUnformatted(file.c_str());
        else
            ImGui::TextDisabled("%s (not found)", file.c_str());
        // The offset counts from the panel's left edge, not from the indent. With a width of 1052
        // the button starts at 878 and ends at 1018, leaving 34 units on the right.
        ImGui::SameLine(width - 174 * scale);
        if (ImGui::Button("Browse...", ImVec2(140 * scale, 0))) pick_disc(m, st, i);
        ImGui::PopID();
    }
}

// The line breaks are set by hand because a tooltip grows to the width of its text and does not
// wrap it.
const char kRecordReplayHelp[] =
    "Record this session from power-on until you quit, or stop\nwith the replay hotkey (F12 by default). Files go to\n"
    "saves/replays in the\ngame folder. Only for this launch: it is not remembered.\n\nRecorded: Player 1's pad, "
    "the memory cards at boot and the\nsettings that change game timing.\nNot recorded: Player 2 (port 2 gets no "
    "input while\nrecording).\nNeeds a pad or the keyboard in port 1: with a mouse, neGcon\nor GunCon in either port, "
    "nothing is recorded.\n\nThe replay plays on this build for Windows, Linux and\nmacOS, with the same disc file "
    "and BIOS. A later build may\nnot stay in sync with it: record again on that build.\n\nWhile it records, save "
    "states and rewind are off, and\noverlays run interpreted, so some games run slower.";

void dashboard(LauncherModel* m, ShellState& st, float w, float scale) {
    const float pad = 24 * scale;
    const int discs = launcher_model_disc_count(m);
    // Extra room for disc_roster, which draws nothing for fewer than two discs. Three discs add 24
    // + 42 * 3 = 150 units, making the panel 360 high instead of 210.
    const float roster_h = discs > 1 ? (24 + 42 * static_cast<float>(discs)) * scale : 0.0f;
    ImGui::SetCursorPosX(pad);
    ImGui::BeginChild("disc_panel", ImVec2(w - 2 * pad, 210 * scale + roster_h), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::Dummy(ImVec2(0, 4 * scale));
    ImGui::Indent(16 * scale);
    ImGui::Text("%s", m->media_noun && std::strcmp(m->media_noun, "ROM") != 0 ? "Disc" : "Game file");
    char headline[128];
    launcher_model_rom_headline(m, headline, sizeof headline);
    // Capitalises a leading ASCII letter only; an empty headline or one that starts with another
    // character stays as it is.
    if (headline[0] >= 'a' && headline[0] <= 'z') headline[0] = static_cast<char>(headline[0] - 'a' + 'A');
    ImGui::SameLine();
    ImGui::TextDisabled("%s", headline);
    if (!st.typed_synced) {
        std::snprintf(st.typed_path, sizeof st.typed_path, "%s", m->rom_path);
        st.typed_synced = true;
    }
    ImGui::SetNextItemWidth(w - 2 * pad - 200 * scale);
    if (ImGui::InputText("##disc_path", st.typed_path, sizeof st.typed_path, ImGuiInputTextFlags_EnterReturnsTrue))
        launcher_model_set_rom(m, st.typed_path);
    // With the Enter flag, InputText reports true only for Enter. This line takes the path when
    // the player leaves the field by a click or Tab after editing; without it that edit would
    // never reach the model.
    if (ImGui::IsItemDeactivatedAfterEdit()) launcher_model_set_rom(m, st.typed_path);
    ImGui::SameLine();
    if (ImGui::Button("Browse...", ImVec2(140 * scale, 0))) pick_disc(m, st);
    if (m->rom_selected) {
        ImGui::Text("%s", m->rom_file_name);
        ImGui::SameLine();
        ImGui::TextDisabled("%s", m->rom_size_text);
    }
    char note[256];
    bool refused = false;
    // The disc note goes before the model's general message, which appears only when the note is
    // empty. `refused` does not change between the push and the pop below, so the colour stack
    // stays balanced.
    launcher_model_disc_note(m, note, sizeof note, &refused);
    if (note[0]) {
        if (refused) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.95f, 0.45f, 0.4f, 1.0f));
        ImGui::TextWrapped("%s", note);
        if (refused) ImGui::PopStyleColor();
    } else if (m->rom_message[0]) {
        ImGui::TextWrapped("%s", m->rom_message);
    }
    if (st.picker_note[0]) ImGui::TextWrapped("%s", st.picker_note);
    disc_roster(m, st, w - 2 * pad, scale);
    ImGui::Unindent(16 * scale);
    ImGui::EndChild();
    if (m->game && m->game->offers_record_replay) {
        ImGui::Dummy(ImVec2(0, 18 * scale));
        ImGui::SetCursorPosX(pad);
        // The checkbox flips this local copy only. The change goes through the model's toggle, and
        // the next frame reads the box from the model again.
        bool on = m->settings.record_replay > 0;
        if (ImGui::Checkbox("Record replay", &on)) launcher_model_toggle_record_replay(m);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kRecordReplayHelp);
    }
}

// Only settings the game reads get a control; the host saves them when the launcher closes.
void settings_view(LauncherModel* m, float w, float scale) {
    const float pad = 24 * scale;
    ImGui::SetCursorPosX(pad);
    ImGui::BeginChild("settings_panel", ImVec2(w - 2 * pad, 300 * scale), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::Dummy(ImVec2(0, 4 * scale));
    ImGui::Indent(16 * scale);
    ImGui::TextUnformatted("Settings");
    ImGui::Separator();
    ImGui::TextDisabled("Changes are saved when you press Play or close the launcher.");
    ImGui::Dummy(ImVec2(0, 4 * scale));
    if (launcher_model_renderer_offered(m)) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Renderer");
        const int n = launcher_model_renderer_count(m);
        for (int i = 0; i < n; ++i) {
            // Only the first button jumps to the column at 200; an offset of 0 places the others
            // right behind the one before with the usual spacing.
            ImGui::SameLine(i == 0 ? 200 * scale : 0.0f);
            ImGui::PushID(i);
            if (ImGui::RadioButton(launcher_model_renderer_label_at(m, i), m->settings.renderer_index == i))
                launcher_model_set_renderer(m, i);
            ImGui::PopID();
        }
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Memory cards");
    for (int slot = 0; slot < 2; ++slot) {
        ImGui::SameLine(slot == 0 ? 200 * scale : 0.0f);
        bool on = m->settings.memcard_enable[slot] != 0;
        char label[24];
        // Slots count from 0 in the model and from 1 on screen. The label is also the widget's
        // identity, so the two boxes need different text.
        std::snprintf(label, sizeof label, "Slot %d", slot + 1);
        if (ImGui::Checkbox(label, &on)) launcher_model_toggle_memcard(m, slot);
    }
    bool skip = m->settings.skip_launcher != 0;
    if (ImGui::Checkbox("Start the game without this launcher", &skip)) launcher_model_request_skip_toggle(m);
    // The question is drawn inside the panel for as long as the model keeps this flag set, and
    // both answers go back through the model.
    if (m->skip_confirm_open) {
        ImGui::TextWrapped("The next start goes straight to the game. Start it with --launcher to see this "
                           "window again.");
        if (ImGui::Button("Skip the launcher", ImVec2(200 * scale, 0))) launcher_model_skip_confirm(m);
        ImGui::SameLine();
        if (ImGui::Button("Keep it", ImVec2(140 * scale, 0))) launcher_model_skip_cancel(m);
    }
    ImGui::Unindent(16 * scale);
    ImGui::EndChild();
}

void footer(LauncherModel* m, const LauncherTheme& t, float w, float h, float scale) {
    const float fh = 84 * scale, pad = 24 * scale;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(0, h - fh), ImVec2(w, h), ImGui::GetColorU32(rgb(t.panel)));
    // The bar is tied to the bottom edge: at a height of 880 it starts at 796 and the PLAY button
    // at 816, which leaves 20 units above and below its 44.
    const float by = h - fh + 20 * scale;
    // The side buttons are 36 high and PLAY is 44, so they sit 4 lower to share its centre line: 4
    // + 18 = 22 = 44 / 2.
    ImGui::SetCursorPos(ImVec2(pad, by + 4 * scale));
    if (m->view == 0) {
        if (ImGui::Button("Settings", ImVec2(140 * scale, 36 * scale))) launcher_model_set_view(m, 1);
    } else if (ImGui::Button("Back", ImVec2(140 * scale, 36 * scale))) {
        launcher_model_set_view(m, 0);
    }
    ImGui::SameLine();
    // Only records the choice. The frame is still completed and shown, and the loop in
    // launcher_backend_run stops at its next test.
    if (ImGui::Button("Quit", ImVec2(140 * scale, 36 * scale))) m->exit_action = LAUNCHER_EXIT_QUIT;
    // Asked once and kept, so that the colours, BeginDisabled and EndDisabled below agree within
    // the frame; a second look at the disk could give another answer and unbalance the pair.
    const bool can_play = play_allowed(m);
    ImGui::SetCursorPos(ImVec2(w - pad - 220 * scale, by));
    ImGui::PushStyleColor(ImGuiCol_Button, can_play ? rgb(t.accent) : mix(t.panel, t.text, 0.08f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, mix(t.accent, t.text, 0.2f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, mix(t.accent, t.text, 0.35f));
    ImGui::PushStyleColor(ImGuiCol_Text, can_play ? ImVec4(0.06f, 0.05f, 0.04f, 1.0f) : rgb(t.text, 0.4f));
    if (!can_play) ImGui::BeginDisabled();
    ImGui::SetWindowFontScale(1.4f);
    if (ImGui::Button("PLAY", ImVec2(220 * scale, 44 * scale))) m->exit_action = LAUNCHER_EXIT_PLAY;
    ImGui::SetWindowFontScale(1.0f);
    if (!can_play) ImGui::EndDisabled();
    // The count has to match the four colours pushed above, or the colours would leak into
    // whatever is drawn next.
    ImGui::PopStyleColor(4);
}

// Lays everything out in logical units, which is why the parts get a scale of 1; the ratio to
// pixels matters only for the font atlas and the viewport. A view other than 1 shows the
// dashboard.
void frame(LauncherPlatform* p, LauncherModel* m, const LauncherTheme& t, ShellState& st) {
    const float w = static_cast<float>(p->logical_width), h = static_cast<float>(p->logical_height);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    header(m, t, st, w, 1.0f);
    if (m->view == 1)
        settings_view(m, w, 1.0f);
    else
        dashboard(m, st, w, 1.0f);
    footer(m, t, w, h, 1.0f);
    // Comes last but before End, so the dialog belongs to this window and is laid over the
    // finished page.
    draw_setup_wizard_modal(m, &t);
    ImGui::End();
}

}  // namespace

// The id is ignored, so null is accepted. `out` is written without a check and receives a full
// copy that the caller may change.
void launcher_theme_for_platform(const char* system_id, LauncherTheme* out) {
    // Warm amber on slate, the runtime's own colours; other consoles keep it until they get theirs.
    static const LauncherTheme kDefault = {
        {0.09f, 0.10f, 0.12f}, {0.14f, 0.15f, 0.18f}, {0.96f, 0.66f, 0.20f}, {0.92f, 0.92f, 0.90f}};
    (void)system_id;
    *out = kDefault;
}

// Needs a created ImGui context and a current OpenGL context, as launcher_backend_run provides.
void launcher_imgui_init(SDL_Window* window, void* gl_context, float scale) {
    ImGuiIO& io = ImGui::GetIO();
    // A null name stops Dear ImGui from reading or writing its own layout file.
    io.IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window, gl_context);
    ImGui_ImplOpenGL3_Init("#version 150");
    // Guards the division below: a scale of 0 or less counts as 1.
    if (scale <= 0) scale = 1.0f;
    load_fonts(scale);
    // Undoes the enlargement from load_fonts. At a scale of 1.5 the glyphs are 27 pixels high and
    // are shown at 27 / 1.5 = 18 units.
    io.FontGlobalScale = 1.0f / scale;
}

void launcher_imgui_shutdown() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
}

// Blocks until exit_action is set; a model that arrives with one already set gets no frame at all.
// The platform and the model stay the caller's to release.
int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    launcher_imgui_init(p->window, p->gl_context, p->scale);
    apply_theme(*theme, 1.0f);
    launcher_debug_init();
    launcher_pad_nav_reset();
    ShellState st;
    st.images = load_images();
    // The pointer as the window's motion events place it: the backend asks SDL for the pointer
    // only while the window has keyboard focus, which a window without a window manager (or a
    // hidden scripted one) may never get.
    bool have_pointer = false;
    const bool scripted = launcher_debug_active();
    ImVec2 pointer(0, 0);
    while (m->exit_action == LAUNCHER_EXIT_NONE) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            ImGui_ImplSDL2_ProcessEvent(&e);
            launcher_pad_nav_event(&e);
            // In a scripted run only motion carrying the script's mouse id counts, so moving the
            // real mouse cannot disturb the script.
            if (e.type == SDL_MOUSEMOTION && (!scripted || e.motion.which == kLauncherScriptMouseId)) {
                have_pointer = true;
                pointer = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
            }
            if (e.type == SDL_QUIT) m->exit_action = LAUNCHER_EXIT_QUIT;
            // The close event names its window, and only the launcher's own one ends the loop.
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                e.window.windowID == launcher_platform_window_id(p))
                m->exit_action = LAUNCHER_EXIT_QUIT;
            // Handled before the frame is laid out, so the page and the viewport already use the
            // new size.
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                launcher_platform_refresh_metrics(p);
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        // Has to stand between the SDL backend's NewFrame, which may write MousePos itself, and
        // ImGui::NewFrame, which reads it. The value -FLT_MAX tells Dear ImGui that there is no
        // pointer, so a scripted run hovers nothing before its first motion.
        if (have_pointer)
            io.MousePos = pointer;
        else if (scripted)
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        // With the setup back end the wizard polls the job (once a frame, as the spinner counts).
        if (!(m->game && m->game->setup_host_attached)) launcher_model_poll_prepare_disc(m);
        // Gets false while one of the four capture flags is set, so a press meant for the capture
        // does not also move the focus. It runs before ImGui::NewFrame, which evaluates the
        // navigation input.
        launcher_pad_nav_apply(!m->capture_active && !m->hk_capture_active && !m->camera_capture_active &&
                               !m->map_all_active);
        ImGui::NewFrame();
        frame(p, m, *theme, st);
        ImGui::Render();
        // The viewport counts in pixels, unlike the layout; with the logical size, a high-density
        // display would be filled only in part.
        glViewport(0, 0, p->pixel_width, p->pixel_height);
        glClearColor(theme->background[0], theme->background[1], theme->background[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Stands between drawing and the swap, while the back buffer still holds the finished
        // frame; after the swap its contents are undefined.
        launcher_debug_step(p, m);
        SDL_GL_SwapWindow(p->window);
    }
    launcher_pad_nav_shutdown();
    // From here the order matters: textures go while the OpenGL context is still there, and the
    // backends shut down before DestroyContext because they keep their data in the ImGui context.
    free_images(&st.images);
    launcher_imgui_shutdown();
    ImGui::DestroyContext();
    // vantor_launcher_run_window compares against these numbers: 1 starts the game, 3 relaunches,
    // and anything else is treated as quitting. A change here has to be made there too.
    switch (m->exit_action) {
    case LAUNCHER_EXIT_PLAY: return 1;
    case LAUNCHER_EXIT_RELAUNCH: return 3;
    default: return 2;
    }
}
