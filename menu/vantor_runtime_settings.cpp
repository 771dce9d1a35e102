// The standard catalogue: every host that offers "display.fullscreen" offers it with the same
// id, section, texts and range; the host only answers the callbacks.
#include <cstdlib>
#include <cstring>

#include "menu/vantor_runtime_ui.h"

namespace {

// Builds a menu from a fixed catalogue of settings and the host's options record. The options mask
// selects catalogue entries, which are copied into a fresh item array, given the host's limits and
// view modes, and followed by the host's extra items. The array goes through the ordinary create
// call, and the finished menu then takes ownership of it and its side arrays. Any failure before
// that point frees them here.
const char* const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
// A label is found by value minus the item's min, so the order of these strings defines what each
// stored value means, and the count in the catalogue entry must match the array length.
const char* const kTextureFilterChoices[] = {"Nearest", "Linear"};
const char* const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// One catalogue row: the bit position in items_mask that enables it, the item template, and a
// prompt for actions that need a second press (null for none).
struct Entry {
    int bit;
    VantorRuntimeUiItem item;
    const char* confirm;
};

// Emission order (not bit order). A max of -1 is filled from the options record.
constexpr uint32_t T = VANTOR_RUNTIME_UI_TOGGLE, R = VANTOR_RUNTIME_UI_RANGE, C = VANTOR_RUNTIME_UI_CHOICE,
                   A = VANTOR_RUNTIME_UI_ACTION;
// Bit 19 appears twice, so one mask bit brings in both the dimming and the opacity row. An entry's
// position decides where its row appears, while its bit is what hosts select it by.
const Entry kCatalogue[] = {
    {0,
     {"display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", C, 0, 2, 1,
      kFullscreenChoices, 3, nullptr},
     nullptr},
    {1,
     {"display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", R, 1, -1, 1,
      nullptr, 0, nullptr},
     nullptr},
    {2,
     {"display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.", C, 0, 2, 1,
      nullptr, 0, nullptr},
     nullptr},
    {3,
     {"display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", T, 0, 1, 1, nullptr,
      0, nullptr},
     nullptr},
    {19,
     {"display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.", R, 0, 100, 10, nullptr, 0,
      nullptr},
     nullptr},
    {19,
     {"display.menu_opacity", "Display", "Menu opacity", "How solid the menus' backgrounds are.", R, 0, 100, 10,
      nullptr, 0, nullptr},
     nullptr},
    {4,
     {"graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.", T, 0, 1,
      1, nullptr, 0, nullptr},
     nullptr},
    {5,
     {"graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", T, 0, 1, 1, nullptr, 0,
      nullptr},
     nullptr},
    {6,
     {"graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.", C, 0, 1, 1,
      kTextureFilterChoices, 2, nullptr},
     nullptr},
    {16,
     {"graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.", C, 0, 3, 1,
      kFmvFilterChoices, 4, nullptr},
     nullptr},
    {7,
     {"graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.", R, 1, -1,
      1, nullptr, 0, nullptr},
     nullptr},
    {8,
     {"graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.", T, 0,
      1, 1, nullptr, 0, nullptr},
     nullptr},
    {9,
     {"graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", T, 0, 1, 1, nullptr,
      0, nullptr},
     nullptr},
    {10,
     {"audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", T, 0, 1, 1, nullptr, 0, nullptr},
     nullptr},
    {11,
     {"audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", R, 0, 100, 5, nullptr, 0, nullptr},
     nullptr},
    {12,
     {"system.resume", "System", "Resume game", "Close settings and return to the game.", A, 0, 0, 0, nullptr, 0,
      nullptr},
     nullptr},
    {21,
     {"system.state_slot", "System", "State slot", "The slot Save state and Load state use.", R, 1, -1, 1, nullptr, 0,
      nullptr},
     nullptr},
    {13,
     {"system.save_state", "System", "Save state", "Save the current state.", A, 0, 0, 0, nullptr, 0, nullptr},
     nullptr},
    {14,
     {"system.load_state", "System", "Load state", "Load the current state slot.", A, 0, 0, 0, nullptr, 0, nullptr},
     nullptr},
    {20,
     {"system.pause_in_menu", "System", "Pause in menu", "Hold the game while a menu is open.", T, 0, 1, 1, nullptr, 0,
      nullptr},
     nullptr},
    {15,
     {"system.reset", "System", "Reset game", "Reset the emulated machine.", A, 0, 0, 0, nullptr, 0, nullptr},
     nullptr},
    {17,
     {"system.return_to_launcher", "System", "Return to launcher", "Close the game, open the launcher. Press twice.", A,
      0, 0, 0, nullptr, 0, nullptr},
     "Press again for the launcher"},
    {18,
     {"system.quit", "System", "Quit game", "Close the game. Press twice.", A, 0, 0, 0, nullptr, 0, nullptr},
     "Press again to quit"},
};

// Zero or a negative value counts as not set, so a zeroed options record gets the fallback limits.
int32_t or_default(int32_t v, int32_t fallback) { return v > 0 ? v : fallback; }

}  // namespace

// Returns null when the options are null, nothing is selected, or an allocation or the create call
// fails. On success the menu is released with vantor_runtime_ui_destroy, which also frees the
// arrays made here.
extern "C" VantorRuntimeUi* vantor_runtime_ui_create_standard(const VantorRuntimeUiStandardDesc* o) {
    if (!o) return nullptr;
    const uint64_t mask = o->items_mask;
    // The added term covers the second row of bit 19. With bits 0 and 19 set and two extra items
    // the array gets 2 + 1 + 2 = 5 slots. This sizes the array; the number of items really written
    // is counted separately in n.
    size_t count = static_cast<size_t>(__builtin_popcountll(mask)) + ((mask >> 19) & 1u) + o->extra_count;
    if (count == 0) return nullptr;
    auto* items = static_cast<VantorRuntimeUiItem*>(calloc(count, sizeof(VantorRuntimeUiItem)));
    const char** confirms = nullptr;
    const char** view_labels = nullptr;
    int32_t* view_values = nullptr;
    // Usable at any stage, because the pointers start as null and free ignores null.
    auto fail = [&]() -> VantorRuntimeUi* {
        free(items);
        free(confirms);
        free(view_labels);
        free(view_values);
        return nullptr;
    };
    if (!items) return fail();
    // The prompt array runs parallel to items and is needed only for the two entries that carry a
    // prompt. calloc leaves the other slots null, which means no confirmation.
    if (mask & (VANTOR_RUNTIME_UI_STD_RETURN_TO_LAUNCHER | VANTOR_RUNTIME_UI_STD_QUIT)) {
        confirms = static_cast<const char**>(calloc(count, sizeof(const char*)));
        if (!confirms) return fail();
    }
    size_t view_n = 0;
    if (mask & VANTOR_RUNTIME_UI_STD_VIEW_MODE) {
        // Native is present whatever view_modes says; bits 1 and 2 add the fixed and adaptive
        // modes. With view_modes = 4 the values are 0 and 2, and that gap is why a value array
        // accompanies the labels.
        const size_t n = 1 + ((o->view_modes >> 1) & 1u) + ((o->view_modes >> 2) & 1u);
        view_labels = static_cast<const char**>(calloc(n, sizeof(const char*)));
        view_values = static_cast<int32_t*>(calloc(n, sizeof(int32_t)));
        if (!view_labels || !view_values) return fail();
        view_labels[view_n] = o->view_native_label ? o->view_native_label : "Native";
        view_values[view_n++] = 0;
        if (o->view_modes & 2u) {
            view_labels[view_n] = o->view_fixed_label ? o->view_fixed_label : "16:9 fixed";
            view_values[view_n++] = 1;
        }
        if (o->view_modes & 4u) {
            view_labels[view_n] = o->view_adaptive_label ? o->view_adaptive_label : "Adaptive";
            view_values[view_n++] = 2;
        }
    }
    size_t n = 0;
    for (const Entry& e : kCatalogue) {
        if (!(mask >> e.bit & 1u)) continue;
        VantorRuntimeUiItem& it = items[n];
        // Works on a copy, so the host's limits never reach the shared catalogue.
        it = e.item;
        if (e.bit == 1) it.max = or_default(o->window_scale_max, 8);
        if (e.bit == 7) it.max = or_default(o->resolution_scale_max, 8);
        if (e.bit == 21) it.max = or_default(o->state_slot_max, 10);
        if (e.bit == 2) {
            it.choices = view_labels;
            it.choice_values = view_values;
            it.choice_count = view_n;
        }
        // Stored under the output index n, not the mask bit, because the menu looks a prompt up by
        // the item's position in the array.
        if (e.confirm && confirms) confirms[n] = e.confirm;
        n++;
    }
    // Extra items follow the standard ones and have no prompt here. A null extra_items adds
    // nothing, whatever extra_count says.
    for (size_t k = 0; k < o->extra_count && o->extra_items; k++) items[n++] = o->extra_items[k];
    VantorRuntimeUiDesc d = o->base;
    d.items = items;
    d.item_count = n;
    // The create call copies the descriptor itself, so d may be a local, but it keeps the items
    // pointer, so the array has to live as long as the menu.
    VantorRuntimeUi* ui = vantor_runtime_ui_create(&d);
    if (!ui) return fail();
    // From here on the menu owns all four arrays. Those that were not needed are null, which
    // destroy accepts.
    ui->owned_items = items;
    ui->confirm_texts = confirms;
    ui->owned_view_labels = view_labels;
    ui->owned_view_values = view_values;
    return ui;
}
