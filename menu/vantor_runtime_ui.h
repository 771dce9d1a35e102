// In-game menu model: items grouped into sections and folders, a selection, a status line, a
// two-press confirmation, a text edit buffer and a toast. It draws nothing by itself; the values
// it shows live with the host and are reached through the descriptor's callbacks. C style: every
// function takes the model first, returns 1 done / 0 refused, and accepts a null model.
// Not thread-safe: callers serialise access.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VANTOR_RUNTIME_UI_TOGGLE = 0,
    VANTOR_RUNTIME_UI_RANGE = 1,
    VANTOR_RUNTIME_UI_CHOICE = 2,
    VANTOR_RUNTIME_UI_ACTION = 3,
    VANTOR_RUNTIME_UI_TEXT = 4,
};

enum {
    VANTOR_RUNTIME_UI_INPUT_MENU = 0,
    VANTOR_RUNTIME_UI_INPUT_BACK = 1,
    VANTOR_RUNTIME_UI_INPUT_UP = 2,
    VANTOR_RUNTIME_UI_INPUT_DOWN = 3,
    VANTOR_RUNTIME_UI_INPUT_LEFT = 4,
    VANTOR_RUNTIME_UI_INPUT_RIGHT = 5,
    VANTOR_RUNTIME_UI_INPUT_ACCEPT = 6,
};

typedef struct VantorRuntimeUiItem {
    const char* id;
    const char* section;  // "Top/Folder/..."; null or empty = "Settings"; leading "/" hides
    const char* label;
    const char* help;
    uint32_t type;
    int32_t min, max, step;
    const char* const* choices;
    size_t choice_count;
    const int32_t* choice_values;  // null: label k stands for min + k
} VantorRuntimeUiItem;

typedef struct VantorRuntimeUiDesc {
    const char* title;
    const char* subtitle;
    const VantorRuntimeUiItem* items;
    size_t item_count;
    void* user;
    int (*get)(void* user, const VantorRuntimeUiItem* item, int* value);
    int (*set)(void* user, const VantorRuntimeUiItem* item, int value);
    int (*action)(void* user, const VantorRuntimeUiItem* item);
    int (*enabled)(void* user, const VantorRuntimeUiItem* item);
    void (*changed)(void* user);
    void (*visibility)(void* user, int open);
    int (*get_text)(void* user, const VantorRuntimeUiItem* item, char* buf, size_t cap);
    int (*set_text)(void* user, const VantorRuntimeUiItem* item, const char* text);
    const char* platform;
    const char* accept_hint;
    const char* back_hint;
    uint32_t layout_flags;  // bit 0: touch layout
    uint32_t nav_flags;     // bit 0: moving skips disabled items
} VantorRuntimeUiDesc;

#define VANTOR_RUNTIME_UI_MAX_FOLDERS 8

typedef struct VantorRuntimeUi {
    VantorRuntimeUiDesc desc;
    char** section_names;
    size_t section_count;
    size_t current_section;
    size_t row;
    uint32_t open;
    uint32_t in_section;
    char folder_path[192];
    size_t folder_depth;
    size_t folder_rows[VANTOR_RUNTIME_UI_MAX_FOLDERS];
    uint32_t status_frames;
    float status_frac;
    char status[48];
    VantorRuntimeUiItem* owned_items;
    const char** owned_view_labels;
    int32_t* owned_view_values;
    const char** confirm_texts;
    const VantorRuntimeUiItem* pending_confirm;
    uint32_t text_editing;
    char text_buf[128];
    float backdrop;
    float opacity;
    char toast_title[96];
    char toast_body[320];
} VantorRuntimeUi;

typedef struct VantorRuntimeUiRow {
    const VantorRuntimeUiItem* item;  // null for section rows and folders
    char label[96];
    char value[96];
    int32_t enabled;
} VantorRuntimeUiRow;

VantorRuntimeUi* vantor_runtime_ui_create(const VantorRuntimeUiDesc* desc);
void vantor_runtime_ui_destroy(VantorRuntimeUi* ui);
int vantor_runtime_ui_is_open(const VantorRuntimeUi* ui);
int vantor_runtime_ui_open(VantorRuntimeUi* ui);
int vantor_runtime_ui_close(VantorRuntimeUi* ui);
int vantor_runtime_ui_open_section(VantorRuntimeUi* ui, const char* name);
int vantor_runtime_ui_enter_section(VantorRuntimeUi* ui, size_t index);
int vantor_runtime_ui_leave_section(VantorRuntimeUi* ui);
int vantor_runtime_ui_enter_folder(VantorRuntimeUi* ui, size_t row);
int vantor_runtime_ui_leave_folder(VantorRuntimeUi* ui);
int vantor_runtime_ui_handle_input(VantorRuntimeUi* ui, uint32_t code, int pressed, int repeat);
void vantor_runtime_ui_adjust_current(VantorRuntimeUi* ui, int direction, int accept, int repeat);
int vantor_runtime_ui_current_value(const VantorRuntimeUi* ui, const VantorRuntimeUiItem* item, int* value);
int vantor_runtime_ui_current_text(const VantorRuntimeUi* ui, const VantorRuntimeUiItem* item, char* buf, size_t cap);
int vantor_runtime_ui_commit_text(VantorRuntimeUi* ui, const VantorRuntimeUiItem* item, const char* text);
int vantor_runtime_ui_wants_text_input(const VantorRuntimeUi* ui);
int vantor_runtime_ui_item_enabled(const VantorRuntimeUi* ui, const VantorRuntimeUiItem* item);
void vantor_runtime_ui_set_status(VantorRuntimeUi* ui, const char* text);
int vantor_runtime_ui_confirm(VantorRuntimeUi* ui, const VantorRuntimeUiItem* item, const char* prompt);
void vantor_runtime_ui_set_toast(VantorRuntimeUi* ui, const char* title, const char* body);
int vantor_runtime_ui_toast_visible(const VantorRuntimeUi* ui);
void vantor_runtime_ui_set_backdrop(VantorRuntimeUi* ui, float backdrop, float opacity);
int vantor_runtime_ui_page_title(const VantorRuntimeUi* ui, char* out, size_t cap);
size_t vantor_runtime_ui_page_entry_count(const VantorRuntimeUi* ui);
const VantorRuntimeUiItem* vantor_runtime_ui_page_entry(const VantorRuntimeUi* ui, size_t index, char* name, size_t cap);
size_t vantor_runtime_ui_section_item_count(const VantorRuntimeUi* ui, size_t section);
const VantorRuntimeUiItem* vantor_runtime_ui_section_item(const VantorRuntimeUi* ui, size_t section, size_t n);
size_t vantor_runtime_ui_view_row_count(const VantorRuntimeUi* ui);
size_t vantor_runtime_ui_view_selected_row(const VantorRuntimeUi* ui);
int vantor_runtime_ui_view_row(const VantorRuntimeUi* ui, size_t index, VantorRuntimeUiRow* row);
// The value text a row shows (">" for actions, "?" when unreadable), into a 96-byte buffer.
void vantor_runtime_ui_item_value(const VantorRuntimeUi* ui, const VantorRuntimeUiItem* item, char* out, size_t cap);

// Software renderer: draws into 0xAARRGGBB pixels; counts the status line down by one per call.
void vantor_runtime_ui_render_argb8888(VantorRuntimeUi* ui, uint32_t* pixels, int width, int height, int stride);
// ImGui renderer: one window inside the caller's ImGui frame (between NewFrame and Render);
// also takes pointer input. Counts the status line down in sixtieths of a second.
void vantor_runtime_ui_render_imgui(VantorRuntimeUi* ui);

// Standard catalogue of common settings, picked by bit (see the table in the source).
enum {
    VANTOR_RUNTIME_UI_STD_FULLSCREEN = 1ull << 0,
    VANTOR_RUNTIME_UI_STD_WINDOW_SCALE = 1ull << 1,
    VANTOR_RUNTIME_UI_STD_VIEW_MODE = 1ull << 2,
    VANTOR_RUNTIME_UI_STD_WIDESCREEN_HUD = 1ull << 3,
    VANTOR_RUNTIME_UI_STD_INTEGER_SCALE = 1ull << 4,
    VANTOR_RUNTIME_UI_STD_LINEAR_FILTER = 1ull << 5,
    VANTOR_RUNTIME_UI_STD_TEXTURE_FILTER = 1ull << 6,
    VANTOR_RUNTIME_UI_STD_RESOLUTION_SCALE = 1ull << 7,
    VANTOR_RUNTIME_UI_STD_COLOR_CORRECTION = 1ull << 8,
    VANTOR_RUNTIME_UI_STD_LCD_GHOSTING = 1ull << 9,
    VANTOR_RUNTIME_UI_STD_AUDIO_ENABLED = 1ull << 10,
    VANTOR_RUNTIME_UI_STD_AUDIO_VOLUME = 1ull << 11,
    VANTOR_RUNTIME_UI_STD_RESUME = 1ull << 12,
    VANTOR_RUNTIME_UI_STD_SAVE_STATE = 1ull << 13,
    VANTOR_RUNTIME_UI_STD_LOAD_STATE = 1ull << 14,
    VANTOR_RUNTIME_UI_STD_RESET = 1ull << 15,
    VANTOR_RUNTIME_UI_STD_FMV_FILTER = 1ull << 16,
    VANTOR_RUNTIME_UI_STD_RETURN_TO_LAUNCHER = 1ull << 17,
    VANTOR_RUNTIME_UI_STD_QUIT = 1ull << 18,
    VANTOR_RUNTIME_UI_STD_MENU_LOOK = 1ull << 19,
    VANTOR_RUNTIME_UI_STD_PAUSE_IN_MENU = 1ull << 20,
    VANTOR_RUNTIME_UI_STD_STATE_SLOT = 1ull << 21,
};

typedef struct VantorRuntimeUiStandardDesc {
    VantorRuntimeUiDesc base;  // items and item_count are ignored
    uint64_t items_mask;
    uint32_t view_modes;  // bit 1: "16:9 fixed", bit 2: "Adaptive"
    const char* view_native_label;
    const char* view_fixed_label;
    const char* view_adaptive_label;
    int32_t window_scale_max;
    int32_t resolution_scale_max;
    const VantorRuntimeUiItem* extra_items;
    size_t extra_count;
    int32_t state_slot_max;
} VantorRuntimeUiStandardDesc;

VantorRuntimeUi* vantor_runtime_ui_create_standard(const VantorRuntimeUiStandardDesc* desc);

#ifdef __cplusplus
}
#endif
