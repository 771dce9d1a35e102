// The chat widget of the lobby room and of the online view: a scrolling log fetched from its
// source every frame (ignored players' lines hidden, colour emoji shown, the player menu on other
// players' names) and an input row that sends the restored text. UI thread only.
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_netplay_model.h"
#include "launcher/pages/launcher_netplay_pages.h"
#include "launcher/pages/launcher_netplay_ui.h"
#include "launcher/pages/vantor_moderation.h"

// Draws the chat for whichever source `io` stands for: count and get are polled each frame, and
// the log, input row and sending follow in that order. The caller keeps the state between frames:
// the edit buffer, the id of the newest line seen and the refocus flag. If one of these pointers
// is null or the buffer size is 0, nothing is drawn.
void draw_chat_panel(LauncherModel* m, const LauncherTheme* t, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* failure_text,
                     char* input, size_t input_size, unsigned* last_id, unsigned char* refocus) {
    if (!m || !t || !input || !input_size || !last_id || !refocus) return;
    ImGui::PushID(id);
    ImGui::TextColored(np_heading(t), "%s", title);
    // The log takes the height left over by the input row and a 10-pixel margin: 400 available
    // with a 24-pixel frame gives 366, and it is never below 80.
    const float log_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10));
    ImGui::BeginChild("##chat_log", ImVec2(0, log_h), true);
    ImGui::PushTextWrapPos(0.0f);
    const int n = io.count ? io.count(io.user) : 0;
    unsigned newest = 0;
    if (n <= 0) ImGui::TextColored(np_muted(t), "%s", empty_text);
    for (int i = 0; i < n && io.get; ++i) {
        LobbyChatLine line{};
        if (!io.get(io.user, i, &line)) continue;
        // Lines come from other players: every text is cut to its field.
        line.name[63] = line.message_ref[39] = line.account[39] = line.text[255] = '\0';
        // Recorded before the ignore test, so a hidden line still counts as the newest one.
        newest = line.id;
        ImGui::PushID(i);
        if (line.system) {
            np_emoji_text(np_muted(t), line.text, 640);
        } else if (!line.self && vantor_moderation_is_ignored(line.account)) {
            // The early exit needs its own pop, or the ID stack would stay one level too deep.
            ImGui::PopID();
            continue;
        } else {
            np_emoji_text(line.self ? np_good(t) : np_accent(t), line.name[0] ? line.name : "?", 128);
            if (!line.self) np_player_menu(m, t, line.account, line.name, line.message_ref);
            ImGui::SameLine(0, 6);
            char shown[640];
            emoji_display(line.text, shown, sizeof shown);
            ImGui::TextWrapped("%s", shown);
        }
        ImGui::PopID();
    }
    // Scrolls down only when the newest id changes, so a reader who has scrolled up is left alone
    // until another line arrives.
    if (newest != *last_id) {
        ImGui::SetScrollHereY(1.0f);
        *last_id = newest;
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72 - 8);
    if (*refocus) {
        ImGui::SetKeyboardFocusHere();
        *refocus = 0;
    }
    const bool enter = ImGui::InputTextWithHint("##chat_edit", hint, input, input_size,
                                                ImGuiInputTextFlags_EnterReturnsTrue |
                                                    ImGuiInputTextFlags_CallbackEdit |
                                                    ImGuiInputTextFlags_CallbackAlways,
                                                emoji_input_callback);
    ImGui::SameLine(0, 8);
    const bool pressed = ImGui::Button("Send", ImVec2(72, 0));
    // Enter takes the focus out of the field, so the flag asks the next frame to give it back. The
    // Send button does not set it.
    if (enter) *refocus = 1;
    if (enter || pressed) {
        // Leading spaces are skipped and trailing ones cut in the buffer itself. A field of spaces
        // alone ends with length 0 and sends nothing.
        char* start = input;
        while (*start == ' ') ++start;
        size_t len = std::strlen(start);
        while (len && start[len - 1] == ' ') start[--len] = '\0';
        if (len) {
            char text[1024];
            emoji_restore(start, text);
            // A send result of 0 means success and empties the field. Otherwise the text stays for
            // another try and the status line shows the failure text.
            if (io.send && io.send(io.user, text) == 0) input[0] = '\0';
            else np_status(m, "%s", failure_text);
        }
    }
    ImGui::PopID();
}
