// In-game menu model (see the header). Every page operation walks the item array afresh: the
// menus hold a few dozen items, and a cache would have to follow the host's enabled flags.
#include "menu/vantor_runtime_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the state of an in-game settings menu and edits values through host callbacks. The first
// level lists sections; inside one, a page is derived from the slash-separated section paths of
// the items, with deeper components shown as folders. Input moves the selection or goes to the
// adjust function, which reads, changes and writes back a value and then posts a status text.
// Drawing code reads the same pages through the view functions. Row numbers come from one walk
// over the items, so selection, input and drawing agree as long as all of them use it.
constexpr uint32_t kSavedFrames = 90, kPromptFrames = 180;
// Longest folder path in characters. Together with its terminator it fits the 192-byte name buffer
// in enter_folder_at, which relies on this limit.
constexpr size_t kFolderPathMax = 191;

// Cuts text that is too long, treats null as empty, and terminates the result whenever the buffer
// has any room.
void copy_text(char* dst, size_t cap, const char* src) {
    if (!dst || cap == 0) return;
    size_t n = src ? strlen(src) : 0;
    if (n > cap - 1) n = cap - 1;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

// Items without a section are gathered under "Settings", so they still have a page.
const char* item_section(const VantorRuntimeUiItem* it) {
    return (it->section && *it->section) ? it->section : "Settings";
}

// A path that starts with "/" is hidden, one with an empty component is on no page.
bool path_usable(const char* p) {
    if (*p == '/') return false;
    for (const char* c = p; *c; c++)
        if (*c == '/' && (c[1] == '/' || c[1] == 0)) return false;
    return true;
}

// Compares the text of the ids rather than the pointers; a null id counts as an empty one.
bool ids_equal(const VantorRuntimeUiItem* a, const VantorRuntimeUiItem* b) {
    return strcmp(a->id ? a->id : "", b->id ? b->id : "") == 0;
}

// Full path of the open page, section name first, with its length kept for the prefix tests.
struct Page {
    char text[256];
    size_t len;
};

// Fails while the section list is showing, which makes page_walk report no rows there.
bool current_page(const VantorRuntimeUi* ui, Page* pg) {
    if (!ui->in_section || ui->current_section >= ui->section_count) return false;
    if (ui->folder_path[0])
        snprintf(pg->text, sizeof pg->text, "%s/%s", ui->section_names[ui->current_section], ui->folder_path);
    else
        snprintf(pg->text, sizeof pg->text, "%s", ui->section_names[ui->current_section]);
    pg->len = strlen(pg->text);
    return true;
}

// For an item below the page, the next path component (start and length); 0 when the item is
// exactly on the page (returns 1), or 2 when it leads into a folder, or -1 when unrelated.
int relate(const Page& pg, const char* path, const char** sub, size_t* sub_len) {
    // The prefix alone is not enough: on page "Display", the path "Display/HDR" goes on with a
    // slash and leads into a folder, while "Displays" goes on with "s" and is unrelated.
    if (strncmp(path, pg.text, pg.len) != 0) return -1;
    if (path[pg.len] == 0) return 1;
    if (path[pg.len] != '/') return -1;
    const char* s = path + pg.len + 1;
    const char* e = strchr(s, '/');
    *sub = s;
    *sub_len = e ? static_cast<size_t>(e - s) : strlen(s);
    return 2;
}

// Walks the page; with want < SIZE_MAX stops at that entry. Returns the entry count (or
// want + 1 when found), the item (null for a folder) and the folder name.
size_t page_walk(const VantorRuntimeUi* ui, size_t want, const VantorRuntimeUiItem** item, const char** fname,
                 size_t* flen) {
    Page pg;
    if (!current_page(ui, &pg)) return 0;
    const VantorRuntimeUiItem* items = ui->desc.items;
    size_t count = 0;
    for (size_t i = 0; i < ui->desc.item_count; i++) {
        const char* path = item_section(&items[i]);
        if (!path_usable(path)) continue;
        const char* sub = nullptr;
        size_t sub_len = 0;
        const int r = relate(pg, path, &sub, &sub_len);
        if (r < 0) continue;
        if (r == 2) {
            bool seen = false;
            // A folder gets one row, at the place of the first item that leads into it. If three
            // items sit in "Display/HDR", the second and third find the first one here and are
            // skipped.
            for (size_t j = 0; j < i && !seen; j++) {
                const char* pj = item_section(&items[j]);
                const char* sj;
                size_t lj;
                if (path_usable(pj) && relate(pg, pj, &sj, &lj) == 2 && lj == sub_len && memcmp(sj, sub, lj) == 0)
                    seen = true;
            }
            if (seen) continue;
        }
        // SIZE_MAX is never reached by count, so passing it as want walks the whole page and
        // yields the total.
        if (count == want) {
            if (item) *item = r == 1 ? &items[i] : nullptr;
            if (fname) *fname = r == 2 ? sub : nullptr;
            if (flen) *flen = r == 2 ? sub_len : 0;
            return count + 1;
        }
        count++;
    }
    return want == SIZE_MAX ? count : 0;
}

// The walk returns k + 1 only when row k exists; an index past the end gives 0 and leaves the
// outputs untouched.
bool entry_at(const VantorRuntimeUi* ui, size_t k, const VantorRuntimeUiItem** item, const char** fname, size_t* flen) {
    return page_walk(ui, k, item, fname, flen) == k + 1;
}

// Without an enabled callback all items count as enabled.
bool enabled_item(const VantorRuntimeUi* ui, const VantorRuntimeUiItem* it) {
    return !ui->desc.enabled || ui->desc.enabled(ui->desc.user, it) != 0;
}

// A row the selection may rest on when disabled items are skipped.
bool row_selectable(const VantorRuntimeUi* ui, size_t k) {
    const VantorRuntimeUiItem* it = nullptr;
    const char* f = nullptr;
    size_t fl = 0;
    if (!entry_at(ui, k, &it, &f, &fl)) return false;
    // A null item here is a folder, and folders can be selected whatever they contain.
    return !it || enabled_item(ui, it);
}

// Bit 0 of nav_flags asks for disabled rows to be skipped. If no row qualifies, the selection
// stays on row 0.
void select_first_row(VantorRuntimeUi* ui) {
    ui->row = 0;
    if (!(ui->desc.nav_flags & 1u)) return;
    const size_t n = page_walk(ui, SIZE_MAX, nullptr, nullptr, nullptr);
    for (size_t k = 0; k < n; k++)
        if (row_selectable(ui, k)) {
            ui->row = k;
            return;
        }
}

// The status line is cleared only when it belongs to a pending confirmation, so a "Saved" or
// "Done" message survives.
void drop_confirm(VantorRuntimeUi* ui) {
    if (ui->pending_confirm) {
        ui->pending_confirm = nullptr;
        ui->status[0] = 0;
        ui->status_frames = 0;
    }
}

// Empty text gets zero frames, which hides the line at once. The pending confirmation is left
// alone, so callers have to set or clear it themselves.
void show_status(VantorRuntimeUi* ui, const char* text, uint32_t frames) {
    copy_text(ui->status, sizeof ui->status, text);
    ui->status_frames = ui->status[0] ? frames : 0;
    ui->status_frac = 0;
}

// Editing and confirmation state are dropped even if the menu is already closed, but the host
// hears about visibility only on a real change from open to closed. The fields are reset before
// the callback, so the host sees the menu in its closed state.
void close_menu(VantorRuntimeUi* ui) {
    ui->text_editing = 0;
    drop_confirm(ui);
    if (!ui->open) return;
    ui->open = 0;
    ui->in_section = 0;
    ui->folder_path[0] = 0;
    ui->folder_depth = 0;
    if (ui->desc.visibility) ui->desc.visibility(ui->desc.user, 0);
}

// Returns to the section list but keeps current_section, so the player finds the section used
// last. Opening an open menu resets the page without a second visibility callback.
void open_menu(VantorRuntimeUi* ui) {
    ui->in_section = 0;
    ui->row = 0;
    ui->folder_path[0] = 0;
    ui->folder_depth = 0;
    if (!ui->open) {
        ui->open = 1;
        if (ui->desc.visibility) ui->desc.visibility(ui->desc.user, 1);
    }
}

int enter_folder_at(VantorRuntimeUi* ui, size_t row) {
    // folder_depth indexes folder_rows, so it has to stay within this limit.
    if (ui->folder_depth >= VANTOR_RUNTIME_UI_MAX_FOLDERS) return 0;
    const VantorRuntimeUiItem* it = nullptr;
    const char* f = nullptr;
    size_t fl = 0;
    if (!entry_at(ui, row, &it, &f, &fl) || it || !f) return 0;
    const size_t old = strlen(ui->folder_path);
    // Counts the separator only when a path already exists: "HDR" followed by "Tone" gives 3 + 1 +
    // 4 = 8. A path that would grow too long is refused before anything changes.
    const size_t grown = old + (old ? 1 : 0) + fl;
    if (grown > kFolderPathMax) return 0;
    char name[192];
    // f points into the item's section string and may be followed by more components, so the name
    // is copied and terminated first; the append then carries the terminator along.
    memcpy(name, f, fl);
    name[fl] = 0;
    if (old) ui->folder_path[old] = '/';
    memcpy(ui->folder_path + old + (old ? 1 : 0), name, fl + 1);
    // The row is remembered so that leaving the folder puts the selection back on it.
    ui->folder_rows[ui->folder_depth++] = row;
    select_first_row(ui);
    return 1;
}

void move_row(VantorRuntimeUi* ui, int dir) {
    const size_t n = page_walk(ui, SIZE_MAX, nullptr, nullptr, nullptr);
    if (n == 0) return;
    const bool skip = (ui->desc.nav_flags & 1u) != 0;
    // Enabled flags and pages can change between calls, so a row past the end restarts from 0.
    size_t r = ui->row >= n ? 0 : ui->row;
    for (size_t tries = 0; tries < n; tries++) {
        // Adding n - 1 steps back without going below zero: with five rows, up from row 0 gives (0
        // + 4) % 5 = 4. After n tries the search is back at the start, so it ends even if no row
        // can be selected, and the row is then unchanged.
        r = dir > 0 ? (r + 1) % n : (r + n - 1) % n;
        if (!skip || row_selectable(ui, r)) {
            ui->row = r;
            return;
        }
    }
}

int32_t choice_step(const VantorRuntimeUiItem* it, int32_t old, int dir, bool* ok) {
    // Widened to 64 bits because max - min + 1 can exceed the 32-bit range. Without a choice
    // count, the number of choices comes from the range.
    int64_t n = it->choice_count ? static_cast<int64_t>(it->choice_count)
                                 : static_cast<int64_t>(it->max) - it->min + 1;
    *ok = n >= 1;
    if (!*ok) return old;
    if (it->choice_values) {
        // A current value that is not in the list is treated as the first choice, so a step
        // forward goes to index 1 and a step back to the last one.
        int64_t idx = 0;
        for (int64_t k = 0; k < n; k++)
            if (it->choice_values[k] == old) {
                idx = k;
                break;
            }
        idx = (idx + (dir > 0 ? 1 : n - 1)) % n;
        return it->choice_values[idx];
    }
    // Adding n keeps a step below min from going negative. For the range 0 to 2 and old = 0, a
    // step back gives 3 + 0 - 0 - 1 = 2, so the choice wraps to 2; from 2 a step forward gives 6 %
    // 3 = 0.
    const int64_t dividend = n + static_cast<int64_t>(old) - it->min + (dir > 0 ? 1 : -1);
    return static_cast<int32_t>(it->min + dividend % n);
}

}  // namespace

extern "C" {

// Copies the descriptor but not the item array or its strings, which must outlive the menu.
// Returns null without items or when memory for the menu or its section table runs out.
VantorRuntimeUi* vantor_runtime_ui_create(const VantorRuntimeUiDesc* desc) {
    if (!desc || !desc->items || desc->item_count == 0) return nullptr;
    auto* ui = static_cast<VantorRuntimeUi*>(calloc(1, sizeof(VantorRuntimeUi)));
    if (!ui) return nullptr;
    ui->desc = *desc;
    ui->backdrop = 150.0f / 255.0f;
    ui->opacity = 1.0f;
    // There can be no more sections than items, so this size is enough without growing.
    ui->section_names = static_cast<char**>(calloc(desc->item_count, sizeof(char*)));
    if (!ui->section_names) {
        free(ui);
        return nullptr;
    }
    for (size_t i = 0; i < desc->item_count; i++) {
        const char* path = item_section(&desc->items[i]);
        if (!path_usable(path)) continue;
        const char* slash = strchr(path, '/');
        const size_t len = slash ? static_cast<size_t>(slash - path) : strlen(path);
        // Sections are the distinct first path components in order of appearance; "Display" and
        // "Display/HDR" share one.
        bool known = false;
        for (size_t k = 0; k < ui->section_count && !known; k++)
            known = strlen(ui->section_names[k]) == len && memcmp(ui->section_names[k], path, len) == 0;
        if (known) continue;
        char* name = static_cast<char*>(malloc(len + 1));
        // If one name cannot be allocated, the menu is still built; a later item of the same
        // section tries again.
        if (!name) continue;
        memcpy(name, path, len);
        name[len] = 0;
        ui->section_names[ui->section_count++] = name;
    }
    return ui;
}

// An open menu reports itself hidden first, while all its data still exists. The owned arrays are
// null for a menu made directly from a descriptor, so the host's own items are not freed.
void vantor_runtime_ui_destroy(VantorRuntimeUi* ui) {
    if (!ui) return;
    if (ui->open && ui->desc.visibility) ui->desc.visibility(ui->desc.user, 0);
    for (size_t k = 0; k < ui->section_count; k++) free(ui->section_names[k]);
    free(ui->section_names);
    free(ui->owned_items);
    free(ui->owned_view_labels);
    free(ui->owned_view_values);
    free(ui->confirm_texts);
    free(ui);
}

int vantor_runtime_ui_is_open(const VantorRuntimeUi* ui) { return ui && ui->open ? 1 : 0; }

// Also works on an open menu, which it takes back to the section list.
int vantor_runtime_ui_open(VantorRuntimeUi* ui) {
    if (!ui) return 0;
    open_menu(ui);
    return 1;
}

int vantor_runtime_ui_close(VantorRuntimeUi* ui) {
    if (!ui) return 0;
    close_menu(ui);
    return 1;
}

// Opening has to come before entering, because open_menu clears in_section. An unknown name leaves
// the menu as it was.
int vantor_runtime_ui_open_section(VantorRuntimeUi* ui, const char* name) {
    if (!ui || !name) return 0;
    for (size_t k = 0; k < ui->section_count; k++)
        if (strcmp(ui->section_names[k], name) == 0) {
            open_menu(ui);
            return vantor_runtime_ui_enter_section(ui, k);
        }
    return 0;
}

// Does not open the menu itself; it starts the section at its top level with any folder path
// forgotten.
int vantor_runtime_ui_enter_section(VantorRuntimeUi* ui, size_t index) {
    if (!ui || index >= ui->section_count) return 0;
    ui->current_section = index;
    ui->in_section = 1;
    ui->folder_path[0] = 0;
    ui->folder_depth = 0;
    select_first_row(ui);
    return 1;
}

int vantor_runtime_ui_leave_section(VantorRuntimeUi* ui) {
    if (!ui) return 0;
    ui->in_section = 0;
    ui->row = 0;
    ui->folder_path[0] = 0;
    ui->folder_depth = 0;
    return 1;
}

int vantor_runtime_ui_enter_folder(VantorRuntimeUi* ui, size_t row) { return ui ? enter_folder_at(ui, row) : 0; }

// Cuts the last component, "HDR/Tone" becoming "HDR", and restores the row the folder was entered
// from. Returns 0 at the top level of a section.
int vantor_runtime_ui_leave_folder(VantorRuntimeUi* ui) {
    if (!ui || ui->folder_depth == 0) return 0;
    char* cut = strrchr(ui->folder_path, '/');
    if (cut) *cut = 0;
    else ui->folder_path[0] = 0;
    ui->row = ui->folder_rows[--ui->folder_depth];
    return 1;
}

// The return value tells the host whether the input was taken. A closed menu takes only a fresh
// press of the menu button; an open one takes everything, including releases and codes it does not
// know, so that they do not reach the game.
int vantor_runtime_ui_handle_input(VantorRuntimeUi* ui, uint32_t code, int pressed, int repeat) {
    if (!ui) return 0;
    if (!ui->open) {
        if (code != VANTOR_RUNTIME_UI_INPUT_MENU || !pressed || repeat) return 0;
        open_menu(ui);
        return 1;
    }
    if (!pressed || code > VANTOR_RUNTIME_UI_INPUT_ACCEPT) return 1;
    switch (code) {
    case VANTOR_RUNTIME_UI_INPUT_MENU:
        if (!repeat) close_menu(ui);
        break;
    case VANTOR_RUNTIME_UI_INPUT_BACK:
        // A held button must not run back through several levels and close the menu.
        if (repeat) break;
        if (!ui->in_section) close_menu(ui);
        else if (ui->folder_depth > 0) vantor_runtime_ui_leave_folder(ui);
        else vantor_runtime_ui_leave_section(ui);
        break;
    case VANTOR_RUNTIME_UI_INPUT_UP:
    case VANTOR_RUNTIME_UI_INPUT_DOWN: {
        const int dir = code == VANTOR_RUNTIME_UI_INPUT_UP ? -1 : 1;
        // The section list moves current_section itself, while row is used only inside a section.
        if (!ui->in_section) {
            if (ui->section_count)
                ui->current_section = dir > 0 ? (ui->current_section + 1) % ui->section_count
                                              : (ui->current_section + ui->section_count - 1) % ui->section_count;
        } else {
            move_row(ui, dir);
        }
        break;
    }
    case VANTOR_RUNTIME_UI_INPUT_LEFT:
    case VANTOR_RUNTIME_UI_INPUT_RIGHT:
        if (ui->in_section) vantor_runtime_ui_adjust_current(ui, code == VANTOR_RUNTIME_UI_INPUT_LEFT ? -1 : 1, 0, repeat);
        break;
    case VANTOR_RUNTIME_UI_INPUT_ACCEPT:
        // Repeats are passed on here, because a held accept button may keep stepping a range or
        // choice; the adjust function filters them for the other kinds of row.
        if (ui->in_section) vantor_runtime_ui_adjust_current(ui, 1, 1, repeat);
        else if (!repeat) vantor_runtime_ui_enter_section(ui, ui->current_section);
        break;
    default:
        break;
    }
    return 1;
}

// Carries out left, right and accept on the selected row. Accept enters folders, runs actions and
// starts text editing, which left and right do not do; for values it counts as one step forward.
void vantor_runtime_ui_adjust_current(VantorRuntimeUi* ui, int direction, int accept, int repeat) {
    if (!ui) return;
    const VantorRuntimeUiItem* it = nullptr;
    const char* f = nullptr;
    size_t fl = 0;
    if (!entry_at(ui, ui->row, &it, &f, &fl)) return;
    if (!it) {
        if (accept && !repeat) enter_folder_at(ui, ui->row);
        return;
    }
    // The selection can rest on a disabled row when skipping is not asked for, so this has to be
    // checked here as well.
    if (!enabled_item(ui, it)) return;
    const VantorRuntimeUiDesc& d = ui->desc;
    if (it->type == VANTOR_RUNTIME_UI_ACTION) {
        if (!accept || repeat || !d.action) return;
        // The walk returns pointers into the item array, so the difference is the item's index,
        // which is also its index in confirm_texts.
        const size_t index = static_cast<size_t>(it - d.items);
        const char* prompt = (ui->confirm_texts && index < d.item_count) ? ui->confirm_texts[index] : nullptr;
        if (prompt) {
            // The second press counts only while the prompt still has frames left and the same
            // item is selected. Otherwise the prompt starts afresh and the action does not run.
            if (ui->pending_confirm && ui->status_frames > 0 && ids_equal(ui->pending_confirm, it)) {
                ui->pending_confirm = nullptr;
            } else {
                show_status(ui, prompt, kPromptFrames);
                ui->pending_confirm = it;
                return;
            }
        }
        // When the callback returns zero, both the status and the pending confirmation are left
        // alone, so an action that asks for its own confirmation and returns zero keeps its
        // prompt.
        if (d.action(d.user, it)) {
            show_status(ui, "Done", kSavedFrames);
            ui->pending_confirm = nullptr;
        }
        return;
    }
    if (it->type == VANTOR_RUNTIME_UI_TEXT) {
        if (!accept || repeat) return;
        ui->text_buf[0] = 0;
        // If the host cannot supply the text, editing starts from an empty string. The last byte
        // is then set to zero, so the buffer is terminated even if the callback filled it.
        if (d.get_text && !d.get_text(d.user, it, ui->text_buf, sizeof ui->text_buf)) ui->text_buf[0] = 0;
        ui->text_buf[sizeof ui->text_buf - 1] = 0;
        ui->text_editing = 1;
        return;
    }
    if (!d.set || !d.get) return;
    int old = 0;
    if (!d.get(d.user, it, &old)) return;
    int32_t value = old;
    const int dir = accept ? 1 : direction;
    if (it->type == VANTOR_RUNTIME_UI_TOGGLE) {
        // A held button would otherwise flip the toggle back and forth.
        if (repeat) return;
        value = !old;
    } else if (it->type == VANTOR_RUNTIME_UI_CHOICE) {
        bool ok = false;
        value = choice_step(it, old, dir, &ok);
        if (!ok) return;
    } else {
        // A step below 1 counts as 1. The sum is made in 64 bits and clamped before it is
        // narrowed, so it cannot overflow: with max 100 and step 10, 95 goes to 105 and is cut to
        // 100.
        const int64_t step = it->step < 1 ? 1 : it->step;
        int64_t v = static_cast<int64_t>(old) + (dir > 0 ? step : -step);
        if (v < it->min) v = it->min;
        if (v > it->max) v = it->max;
        value = static_cast<int32_t>(v);
    }
    // At the end of a range the clamped value equals the old one, so there is no write and no
    // "Saved". The changed callback follows only a write the host accepted.
    if (value != old && d.set(d.user, it, value)) {
        show_status(ui, "Saved", kSavedFrames);
        ui->pending_confirm = nullptr;
        if (d.changed) d.changed(d.user);
    }
}

// The value is meaningful only when this returns 1.
int vantor_runtime_ui_current_value(const VantorRuntimeUi* ui, const VantorRuntimeUiItem* item, int* value) {
    if (!ui || !item || !value || !ui->desc.get) return 0;
    return ui->desc.get(ui->desc.user, item, value) != 0;
}

// The buffer holds a terminated string whenever it has room, and an empty one when the host gives
// no text.
int vantor_runtime_ui_current_text(const VantorRuntimeUi* ui, const VantorRuntimeUiItem* item, char* buf, size_t cap) {
    if (buf && cap) buf[0] = 0;
    if (!ui || !item || !buf || !cap || !ui->desc.get_text) return 0;
    const int r = ui->desc.get_text(ui->desc.user, item, buf, cap);
    if (!r) buf[0] = 0;
    buf[cap - 1] = 0;
    return r ? 1 : 0;
}

// Status, confirmation and the changed callback follow only if the host accepts the text; a
// refusal leaves them as they were.
int vantor_runtime_ui_commit_text(VantorRuntimeUi* ui, const VantorRuntimeUiItem* item, const char* text) {
    if (!ui || !item || !text || !ui->desc.set_text) return 0;
    if (!ui->desc.set_text(ui->desc.user, item, text)) return 0;
    show_status(ui, "Saved", kSavedFrames);
    ui->pending_confirm = nullptr;
    if (ui->desc.changed) ui->desc.changed(ui->desc.user);
    return 1;
}

int vantor_runtime_ui_wants_text_input(const VantorRuntimeUi* ui) { return ui && ui->open && ui->text_editing ? 1 : 0; }

int vantor_runtime_ui_item_enabled(const VantorRuntimeUi* ui, const VantorRuntimeUiItem* item) {
    return ui && item && enabled_item(ui, item) ? 1 : 0;
}

// The new text replaces any prompt, so the pending confirmation goes too; otherwise a press could
// confirm a question no longer shown.
void vantor_runtime_ui_set_status(VantorRuntimeUi* ui, const char* text) {
    if (!ui) return;
    ui->pending_confirm = nullptr;
    show_status(ui, text, kPromptFrames);
}

// Lets a host ask for a second press itself. The first call shows the prompt and returns 0; a call
// for the same id while the prompt lasts returns 1 and clears the request. It shares one slot with
// the built-in prompts, so a new question replaces the old.
int vantor_runtime_ui_confirm(VantorRuntimeUi* ui, const VantorRuntimeUiItem* item, const char* prompt) {
    if (!ui || !item) return 0;
    if (ui->pending_confirm && ui->status_frames > 0 && ids_equal(ui->pending_confirm, item)) {
        ui->pending_confirm = nullptr;
        return 1;
    }
    show_status(ui, prompt ? prompt : "Press again to confirm", kPromptFrames);
    ui->pending_confirm = item;
    return 0;
}

// Null or empty texts for both parts hide the toast.
void vantor_runtime_ui_set_toast(VantorRuntimeUi* ui, const char* title, const char* body) {
    if (!ui) return;
    copy_text(ui->toast_title, sizeof ui->toast_title, title);
    copy_text(ui->toast_body, sizeof ui->toast_body, body);
}

int vantor_runtime_ui_toast_visible(const VantorRuntimeUi* ui) {
    return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0;
}

void vantor_runtime_ui_set_backdrop(VantorRuntimeUi* ui, float backdrop, float opacity) {
    if (!ui) return;
    auto clamp01 = [](float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); };
    ui->backdrop = clamp01(backdrop);
    ui->opacity = clamp01(opacity);
}

int vantor_runtime_ui_page_title(const VantorRuntimeUi* ui, char* out, size_t cap) {
    if (out && cap) out[0] = 0;
    Page pg;
    if (!ui || !out || !cap || !current_page(ui, &pg)) return 0;
    size_t n = 0;
    for (const char* c = pg.text; *c; c++) {
        // Stops while there is still room for the three-character separator and the terminator, so
        // no separator is cut in half. "Display/HDR" reads "Display > HDR".
        if (cap - n < 5) break;
        if (*c == '/') {
            memcpy(out + n, " > ", 3);
            n += 3;
        } else {
            out[n++] = *c;
        }
    }
    out[n] = 0;
    return 1;
}

size_t vantor_runtime_ui_page_entry_count(const VantorRuntimeUi* ui) {
    return ui ? page_walk(ui, SIZE_MAX, nullptr, nullptr, nullptr) : 0;
}

// Returns null both for a folder and for an index past the end; a non-empty name marks the folder,
// so callers need to pass a buffer to tell them apart.
const VantorRuntimeUiItem* vantor_runtime_ui_page_entry(const VantorRuntimeUi* ui, size_t index, char* name, size_t cap) {
    if (name && cap) name[0] = 0;
    const VantorRuntimeUiItem* it = nullptr;
    const char* f = nullptr;
    size_t fl = 0;
    if (!ui || !entry_at(ui, index, &it, &f, &fl)) return nullptr;
    if (!it && name && cap) {
        const size_t n = fl < cap - 1 ? fl : cap - 1;
        memcpy(name, f, n);
        name[n] = 0;
    }
    return it;
}

// Compares the whole section string, so items in folders below the section are not counted, unlike
// the rows of a page.
size_t vantor_runtime_ui_section_item_count(const VantorRuntimeUi* ui, size_t section) {
    if (!ui || section >= ui->section_count) return 0;
    size_t n = 0;
    for (size_t i = 0; i < ui->desc.item_count; i++) {
        const char* s = ui->desc.items[i].section;
        if (s && strcmp(s, ui->section_names[section]) == 0) n++;
    }
    return n;
}

const VantorRuntimeUiItem* vantor_runtime_ui_section_item(const VantorRuntimeUi* ui, size_t section, size_t n) {
    if (!ui || section >= ui->section_count) return nullptr;
    for (size_t i = 0; i < ui->desc.item_count; i++) {
        const char* s = ui->desc.items[i].section;
        // The decrement comes last in the condition, so n counts down on matching items only. With
        // n = 1 the first match is passed over and the second returned.
        if (s && strcmp(s, ui->section_names[section]) == 0 && n-- == 0) return &ui->desc.items[i];
    }
    return nullptr;
}

// Rows are sections or page entries depending on in_section; the selected row below makes the same
// choice, so the two belong together.
size_t vantor_runtime_ui_view_row_count(const VantorRuntimeUi* ui) {
    if (!ui) return 0;
    return ui->in_section ? vantor_runtime_ui_page_entry_count(ui) : ui->section_count;
}

size_t vantor_runtime_ui_view_selected_row(const VantorRuntimeUi* ui) {
    if (!ui) return 0;
    return ui->in_section ? ui->row : ui->current_section;
}

// Gives ">" for an action and "?" when the value cannot be read or has no label.
void vantor_runtime_ui_item_value(const VantorRuntimeUi* ui, const VantorRuntimeUiItem* it, char* out, size_t cap) {
    if (!out || !cap) return;
    out[0] = 0;
    if (!ui || !it) return;
    if (it->type == VANTOR_RUNTIME_UI_ACTION) return copy_text(out, cap, ">");
    int v = 0;
    if (!vantor_runtime_ui_current_value(ui, it, &v)) return copy_text(out, cap, "?");
    if (it->type == VANTOR_RUNTIME_UI_TOGGLE) return copy_text(out, cap, v ? "On" : "Off");
    if (it->type == VANTOR_RUNTIME_UI_CHOICE && it->choices) {
        if (it->choice_values) {
            for (size_t k = 0; k < it->choice_count; k++)
                if (it->choice_values[k] == v) return copy_text(out, cap, it->choices[k]);
            return copy_text(out, cap, "?");
        }
        // Without a value array the label index is the distance from min: with min 1, value 3
        // reads label 2. Both ends are checked, since the host may return a value outside the
        // range.
        const int64_t k = static_cast<int64_t>(v) - it->min;
        if (k < 0 || static_cast<uint64_t>(k) >= it->choice_count) return copy_text(out, cap, "?");
        return copy_text(out, cap, it->choices[k]);
    }
    // Ranges end up here, and so do choices without labels, which show their plain number.
    snprintf(out, cap, "%d", v);
}

// Describes one visible row for drawing. Sections and folders have a null item and an empty value,
// which is how a caller tells them from settings. When the index is out of range it returns 0 and
// leaves the row untouched.
int vantor_runtime_ui_view_row(const VantorRuntimeUi* ui, size_t index, VantorRuntimeUiRow* row) {
    if (!ui || !row) return 0;
    if (!ui->in_section) {
        if (index >= ui->section_count) return 0;
        memset(row, 0, sizeof *row);
        row->enabled = 1;
        copy_text(row->label, sizeof row->label, ui->section_names[index]);
        return 1;
    }
    const VantorRuntimeUiItem* it = nullptr;
    const char* f = nullptr;
    size_t fl = 0;
    if (!entry_at(ui, index, &it, &f, &fl)) return 0;
    memset(row, 0, sizeof *row);
    row->enabled = 1;
    if (!it) {
        const size_t n = fl < sizeof row->label - 1 ? fl : sizeof row->label - 1;
        memcpy(row->label, f, n);
        row->label[n] = 0;
        return 1;
    }
    row->item = it;
    copy_text(row->label, sizeof row->label, it->label);
    row->enabled = enabled_item(ui, it) ? 1 : 0;
    // Text items need their own reader, because item_value asks for an integer and would show that
    // instead.
    if (it->type == VANTOR_RUNTIME_UI_TEXT) vantor_runtime_ui_current_text(ui, it, row->value, sizeof row->value);
    else vantor_runtime_ui_item_value(ui, it, row->value, sizeof row->value);
    return 1;
}

}  // extern "C"
