// Refusal record and player-message counter. No message box toolkit is linked into the entry
// yet, so an interactive refusal is recorded and printed like a non-interactive one; the box is
// the window layer's to add.
#include "host/startup_refusal.h"

#include "config/leastform_config_main.h"

#include <cstdio>

static std::string s_player_message_title, s_player_message_text;
static StartRefusal s_refusal;

void psx_start_refusal_set(const char* kind, const char* title, const std::string& message) {
    if (s_refusal.set) return;
    s_refusal = {true, kind, title, message};
}

void psx_start_refusal_reset(void) { s_refusal = {}; }
const StartRefusal& psx_start_refusal_get(void) { return s_refusal; }

void launcher_warning(const char* title, const std::string& message) {
    ++s_player_message_seq;
    s_player_message_title = title;
    s_player_message_text = message;
    std::fprintf(stderr, "%s: %s\n", title, message.c_str());
}

int refuse_start(const char* kind, const char* title, const std::string& message, uint32_t snapshot) {
    if (s_player_message_seq != snapshot)
        psx_start_refusal_set(kind, s_player_message_title.c_str(), s_player_message_text);
    else
        psx_start_refusal_set(kind, title, message);
    std::fprintf(stderr, "ambertide: start refused (%s)\n", kind);
    psx_crash_trace_set_exit_origin("start_refused");
    return 1;
}


void startup_refusal_reset_all(void) {
    s_player_message_seq = 0;
    s_start_interactive = false;
    s_player_message_title.clear();
    s_player_message_text.clear();
    s_refusal = {};
    psx_crash_trace_set_exit_origin("");
}
