// Drawing helpers shared by the netplay and lobby pages only: the theme's named colours, text
// passed through the emoji rewriting, and a copy into a fixed buffer. UI thread.
#pragma once
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_widgets.h"
#include "launcher/shell/vantor_emoji.h"

inline ImVec4 np_heading(const LauncherTheme* t) { return theme_colour(t->highlight); }
inline ImVec4 np_muted(const LauncherTheme* t) { return theme_colour(t->text_muted); }
inline ImVec4 np_good(const LauncherTheme* t) { return theme_colour(t->ok); }
inline ImVec4 np_error(const LauncherTheme* t) { return theme_colour(t->warn); }
inline ImVec4 np_secondary(const LauncherTheme* t) { return theme_colour(t->accent_dim); }
inline ImVec4 np_accent(const LauncherTheme* t) { return theme_colour(t->accent); }

// "a" then "b" cut to `size` - 1 bytes and a NUL (a remote text may fill its record).
inline void np_join(char* dst, size_t size, const char* a, const char* b = "") {
    if (!dst || !size) return;
    size_t used = 0;
    for (const char* part : {a ? a : "", b ? b : ""}) {
        const size_t n = strnlen(part, size - 1 - used);
        std::memcpy(dst + used, part, n);
        used += n;
    }
    dst[used] = '\0';
}

// A dialog the model asks for: opened centred while its flag is set (`width` > 0 fixes its width),
// closed once the flag is clear; true while it is drawn (end it with ImGui::EndPopup).
bool np_begin_modal(const char* title, bool open, float width = 0);

template <size_t N>
inline void np_copy(char (&dst)[N], const char* src) {
    np_join(dst, N, src);
}

// The text rewritten for colour emoji into a buffer of `size` bytes (at most 1,024), then drawn.
inline void np_emoji_text(const ImVec4& colour, const char* text, size_t size = 128) {
    char buf[1024];
    emoji_display(text ? text : "", buf, size < sizeof buf ? size : sizeof buf);
    ImGui::TextColored(colour, "%s", buf);
}
