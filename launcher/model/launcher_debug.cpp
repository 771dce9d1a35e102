// Scripted launcher runs and framebuffer captures.
#include "launcher/model/launcher_debug.h"
#include "launcher/model/model_state.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_platform.h"
#include "launcher/model/launcher_seats.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// Replays a semicolon-separated script from the environment as SDL events and direct model calls.
// launcher_debug_init cuts the text into commands held in the shared state g; launcher_debug_step
// then runs at most one command a call, and launcher_debug_step_pending does so without a model
// while a job runs. In both, a due key release and a running wait come before the next command.
// Input commands just queue events, so they take effect when the event loop next reads the queue.
// A used-up script ends the run through the model's exit action.
constexpr int kMaxCommands = 64;
// Instance id put on scripted button and axis events. It is a fixed number, not the id of a device
// that "attachpad:" plugs in.
constexpr SDL_JoystickID kPadInstance = 42;

// The commands point into the script buffer of the same object, so a copy of this struct would
// still lead into the original's text.
struct DebugState {
    bool active = false;
    char script[2048] = {};
    char* commands[kMaxCommands] = {};
    int count = 0, index = 0, wait_frames = 0;
    // Key pressed by the last "key:" command and still to be released; 0, SDL's unknown key, means
    // none.
    SDL_Keycode pending_release = 0;
    bool key_trace = false;
    char text[256] = {};
};
DebugState g;

// On a match *rest points just past the prefix, inside s itself: "size:800x600" with "size:" gives
// "800x600". Without a match *rest is left as it was.
bool starts(const char* s, const char* prefix, const char** rest) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(s, prefix, n) != 0) return false;
    *rest = s + n;
    return true;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void push_key(const LauncherPlatform* p, SDL_Keycode key, bool down) {
    SDL_Event e;
    // The event is a union read by its type, so clearing all of it keeps stray stack bytes out of
    // fields not set below, here the repeat count and the modifiers.
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = launcher_platform_window_id(p);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    // Filled in from the keycode under the current layout, so a handler finds the same key by
    // either code.
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    // SDL answers 1 when the event was queued; a filtered event and an error both show as 0 in the
    // trace.
    const int r = SDL_PushEvent(&e);
    if (g.key_trace)
        std::fprintf(stderr, "[vo1d482-trace] push key=%d scancode=%d down=%d window=%u result=%d\n", key,
                     static_cast<int>(e.key.keysym.scancode), down ? 1 : 0, e.key.windowID, r == 1 ? 1 : 0);
}

void push_pad_button(int button, bool down) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = kPadInstance;
    e.cbutton.button = static_cast<Uint8>(button);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

// The script's pointer moves to (x, y): the real one follows when the window is shown.
void push_pointer(LauncherPlatform* p, float x, float y) {
    // The warp can make SDL report a motion with the real mouse's id. The event below carries the
    // script's id, which tells the two apart, and it is sent for a hidden window too.
    if (p && p->window && !p->hidden) SDL_WarpMouseInWindow(p->window, static_cast<int>(x), static_cast<int>(y));
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = launcher_platform_window_id(p);
    e.motion.which = kLauncherScriptMouseId;
    e.motion.x = static_cast<Sint32>(x);
    e.motion.y = static_cast<Sint32>(y);
    SDL_PushEvent(&e);
}

// A mouse button going down or up at (x, y), the pointer moved there first.
void push_button(LauncherPlatform* p, float x, float y, bool down, Uint8 button = SDL_BUTTON_LEFT) {
    push_pointer(p, x, y);
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = launcher_platform_window_id(p);
    e.button.which = kLauncherScriptMouseId;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Each press is marked as a single click, so two "click:" commands in a row do not become a
    // double click through this field.
    e.button.clicks = 1;
    e.button.x = static_cast<Sint32>(x);
    e.button.y = static_cast<Sint32>(y);
    SDL_PushEvent(&e);
}

// Queues four events in order: motion, press, motion, release.
void push_click(LauncherPlatform* p, float x, float y, Uint8 button = SDL_BUTTON_LEFT) {
    push_button(p, x, y, true, button);
    push_button(p, x, y, false, button);
}

// Wheel notches at (x, y): positive `notches` scroll up, negative down, as SDL counts them.
void push_scroll(LauncherPlatform* p, float x, float y, int notches) {
    const Uint32 id = launcher_platform_window_id(p);
    // "scroll:100,200,-3" sends this motion and then three wheel events of -1; a count of 0 sends
    // the motion alone.
    push_pointer(p, x, y);
    SDL_Event e;
    // One event a notch: the Dear ImGui back end counts an event as one notch whatever its size.
    for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
        std::memset(&e, 0, sizeof e);
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = id;
        e.wheel.which = kLauncherScriptMouseId;
        e.wheel.y = notches < 0 ? -1 : 1;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        SDL_PushEvent(&e);
    }
}

// The match is exact and case-sensitive. The numbers are the model's view ids, so the order of the
// table is free; an unknown name gives 0 and leaves the view alone.
int set_view_by_name(LauncherModel* m, const char* name) {
    static const struct {
        const char* name;
        int view;
    } views[] = {{"dashboard", 0}, {"settings", 1},     {"controller", 2}, {"mods", 4}, {"assist_tools", 5},
                 {"credits", 6},   {"netplay_mode", 8}, {"netplay", 3},    {"lobby", 7}, {"sign_in", 9}};
    for (const auto& v : views)
        if (std::strcmp(name, v.name) == 0) {
            launcher_model_set_view(m, v.view);
            return 1;
        }
    return 0;
}

// Commands that need no model: they also run while a preparation job holds the model.
bool run_window_command(LauncherPlatform* p, const char* c, bool* end) {
    // True means the command was recognised, even when its arguments did not parse: "size:1280" is
    // used up without effect and does not reach the unknown-command message in run_next. *end
    // becomes true for "quit" alone.
    const char* a = nullptr;
    *end = false;
    if (starts(c, "size:", &a)) {
        int w = 0, h = 0;
        if (std::sscanf(a, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) launcher_platform_set_size(p, w, h);
    } else if (starts(c, "click:", &a)) {
        float x = 0, y = 0;
        if (std::sscanf(a, "%f,%f", &x, &y) == 2) push_click(p, x, y);
    } else if (starts(c, "rclick:", &a)) {
        float x = 0, y = 0;
        if (std::sscanf(a, "%f,%f", &x, &y) == 2) push_click(p, x, y, SDL_BUTTON_RIGHT);
    } else if (starts(c, "down:", &a) || starts(c, "up:", &a)) {
        // A drag: the left button held down at one place, "move:" steps, released at another.
        float x = 0, y = 0;
        // The first letter tells the two commands apart: 'd' of "down:" presses, 'u' of "up:"
        // releases.
        if (std::sscanf(a, "%f,%f", &x, &y) == 2) push_button(p, x, y, c[0] == 'd');
    } else if (starts(c, "move:", &a)) {
        float x = 0, y = 0;
        if (std::sscanf(a, "%f,%f", &x, &y) == 2) push_pointer(p, x, y);
    } else if (starts(c, "scroll:", &a)) {
        float x = 0, y = 0;
        int notches = 0;
        if (std::sscanf(a, "%f,%f,%d", &x, &y, &notches) == 3) push_scroll(p, x, y, notches);
    } else if (starts(c, "key:", &a)) {
        // Other names are SDL's own, such as "Return" or "Left".
        const SDL_Keycode k = std::strcmp(a, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(a);
        if (k == SDLK_UNKNOWN) {
            std::fprintf(stderr, "[dbg] unknown key: %s\n", a);
        } else {
            // Just the press is queued here. The release goes out at the next step, so the key is
            // held across a frame.
            push_key(p, k, true);
            g.pending_release = k;
        }
    } else if (starts(c, "text:", &a)) {
        // g.text is at least as large as the event's field, so the fixed-size copy below stays
        // inside it. The last byte of the field keeps its zero from the memset and ends the text.
        std::snprintf(g.text, sizeof g.text, "%s", a);
        static_assert(sizeof g.text >= sizeof(SDL_TextInputEvent::text), "text buffer");
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_TEXTINPUT;
        e.text.windowID = launcher_platform_window_id(p);
        std::memcpy(e.text.text, g.text, sizeof e.text.text - 1);  // SDL carries 31 bytes a text event
        SDL_PushEvent(&e);
    } else if (starts(c, "wait:", &a)) {
        // With "wait:3" the next three steps pass idle and the fourth runs the next command. Zero,
        // a negative number or text that is no number waits for nothing.
        g.wait_frames = std::atoi(a);
    } else if (starts(c, "shot:", &a)) {
        // Taken at once in drawable pixels, which can outnumber window units on a dense display.
        // Input queued by earlier commands shows up if the event loop has handled it before this
        // frame was drawn.
        if (p && p->pixel_width > 0 && p->pixel_height > 0) launcher_capture_png(a, p->pixel_width, p->pixel_height);
    } else if (std::strcmp(c, "close") == 0) {
        // The window's close button, as the window manager reports it.
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = launcher_platform_window_id(p);
        SDL_PushEvent(&e);
    } else if (std::strcmp(c, "quit") == 0) {
        *end = true;
    } else {
        return false;
    }
    return true;
}

// True asks the caller to end the run: at "quit", or at the first call after the last command.
// That command therefore still gets its own frame before the launcher leaves.
bool run_next(LauncherPlatform* p, LauncherModel* m) {
    if (g.index >= g.count) return true;
    const char* c = g.commands[g.index++];
    bool end = false;
    if (run_window_command(p, c, &end)) return end;
    const char* a = nullptr;
    if (starts(c, "view:", &a)) {
        set_view_by_name(m, a);
    } else if (starts(c, "player:", &a)) {
        // Written straight into the model, so the range is enforced here: "player:9" gives 7, and
        // text that is no number gives 0.
        m->controller_tab = clamp(std::atoi(a), 0, 7);
    } else if (starts(c, "tab:", &a)) {
        launcher_model_set_player_tab(m, std::atoi(a));
    } else if (starts(c, "start:", &a)) {
        launcher_model_select_start(m, std::atoi(a));
    } else if (starts(c, "disc:", &a)) {
        launcher_model_select_disc(m, std::atoi(a));
    } else if (starts(c, "cardtab:", &a)) {
        launcher_model_set_card_tab(m, std::atoi(a));
    } else if (starts(c, "capbtn:", &a)) {
        launcher_model_begin_capture(m, std::atoi(a));
    } else if (starts(c, "cappad:", &a)) {
        launcher_model_begin_pad_capture(m, std::atoi(a));
    } else if (starts(c, "padbutton:", &a)) {
        const int b = std::atoi(a);
        // The range is checked before the cast to Uint8 in push_pad_button, where 256 would wrap
        // round to button 0.
        if (b >= 0 && b <= 31) {
            push_pad_button(b, true);
            push_pad_button(b, false);
        }
    } else if (starts(c, "padaxis:", &a)) {
        int axis = 0, value = 0;
        // Axes 0 to 5 are SDL's six controller axes, and the value must fit a signed 16-bit field.
        // The axis does not spring back: "padaxis:4,32767" pulls the left trigger, and letting go
        // takes a "padaxis:4,0".
        if (std::sscanf(a, "%d,%d", &axis, &value) == 2 && axis >= 0 && axis <= 5 && value >= -32768 &&
            value <= 32767) {
            SDL_Event e;
            std::memset(&e, 0, sizeof e);
            e.type = SDL_CONTROLLERAXISMOTION;
            e.caxis.which = kPadInstance;
            e.caxis.axis = static_cast<Uint8>(axis);
            e.caxis.value = static_cast<Sint16>(value);
            SDL_PushEvent(&e);
        }
    } else if (starts(c, "attachpad:", &a)) {
        // Stays plugged in until the process ends, into the game after the launcher.
        if (launcher_debug_attach_virtual_pad(a, nullptr, nullptr) < 0)
            std::fprintf(stderr, "[dbg] attachpad FAILED: %s\n", SDL_GetError());
    } else if (starts(c, "caphk:", &a)) {
        launcher_model_begin_hk_capture(m, std::atoi(a));
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", c);
    }
    return false;
}

}  // namespace

// SDL keeps `user` and calls `rumble` with it while the device exists, so both must stay valid
// that long.
int launcher_debug_attach_virtual_pad(const char* name, void* user, int (*rumble)(void*, uint16_t, uint16_t)) {
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = name;
    d.userdata = user;
    d.Rumble = rumble;
    return SDL_JoystickAttachVirtualEx(&d);
}

void launcher_debug_init() {
    // Drops any earlier script and its progress, so a call without VIZ_SCRIPT also switches
    // scripted running off.
    g = DebugState{};
    const char* s = std::getenv("VIZ_SCRIPT");
    if (!s || !*s) return;
    const char* t = std::getenv("VO1D482_SETTINGS_ACTIONS_TRACE");
    // Reached with a script alone, so there is no key trace without one. "0" and an empty value
    // mean off.
    g.key_trace = t && *t && std::strcmp(t, "0") != 0;
    // The split below writes zeros into the text, which must not be done to the string getenv
    // returns. Text beyond 2047 bytes is cut.
    std::snprintf(g.script, sizeof g.script, "%s", s);
    char* cur = g.script;
    // Each ';' becomes a terminator and each command a slice of g.script. "view:mods;
    // wait:5;;close" gives three commands: leading blanks are skipped and the empty piece is
    // dropped. Commands past the 64th are ignored.
    while (cur && g.count < kMaxCommands) {
        char* semi = std::strchr(cur, ';');
        if (semi) *semi = '\0';
        while (*cur == ' ' || *cur == '\t') ++cur;
        if (*cur) g.commands[g.count++] = cur;
        cur = semi ? semi + 1 : nullptr;
    }
    g.active = g.count > 0;
    if (g.active) std::fprintf(stderr, "[dbg] script: %d commands\n", g.count);
}

bool launcher_debug_active() { return g.active; }
bool launcher_debug_key_trace() { return g.key_trace; }
int launcher_debug_command_count() { return g.count; }

void launcher_debug_step(LauncherPlatform* p, LauncherModel* m) {
    if (!g.active || !m) return;
    // Comes before the exit check, so a pressed key is released even when an exit has been chosen
    // meanwhile. It uses up the step, which makes "key:" last two.
    if (g.pending_release) {
        push_key(p, g.pending_release, false);
        g.pending_release = 0;
        return;
    }
    // An exit already chosen stands; the script must not replace it with its own quit.
    if (m->exit_action != LAUNCHER_EXIT_NONE) return;
    if (g.wait_frames > 0) {
        --g.wait_frames;
        return;
    }
    if (run_next(p, m)) m->exit_action = LAUNCHER_EXIT_QUIT;
}

// There is no model here to carry an exit action, so true is the caller's sign to quit.
bool launcher_debug_step_pending(LauncherPlatform* p) {
    if (!g.active) return false;
    if (g.pending_release) {
        push_key(p, g.pending_release, false);
        g.pending_release = 0;
        return false;
    }
    if (g.wait_frames > 0) {
        --g.wait_frames;
        return false;
    }
    // A script used up waits for the job: its end is the normal step's (the game may be starting).
    if (g.index >= g.count) return false;
    bool end = false;
    // Model commands wait in place for a later normal step.
    const char* c = g.commands[g.index];
    static const char* const window_prefixes[] = {"size:", "click:", "rclick:", "down:", "up:", "move:",
                                                  "scroll:", "key:", "text:", "wait:", "shot:"};
    bool window_cmd = std::strcmp(c, "quit") == 0;
    for (const char* pre : window_prefixes) window_cmd = window_cmd || std::strncmp(c, pre, std::strlen(pre)) == 0;
    // The index has not moved yet, so the model command stays next. Window commands behind it wait
    // as well, which keeps the script's order.
    if (!window_cmd) return false;
    ++g.index;
    run_window_command(p, c, &end);
    return end;
}

// Reads the current OpenGL framebuffer, so the context must be current on the calling thread.
bool launcher_capture_png(const char* path, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    std::vector<unsigned char> px;
    try {
        // Four bytes a pixel, 8,294,400 for 1920x1080, multiplied as size_t because an int product
        // could overflow.
        px.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    } catch (...) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return false;
    }
    // The copy below expects rows without padding. This is context state and stays at 1 after the
    // call.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    const size_t row = static_cast<size_t>(width) * 3;
    std::vector<unsigned char> rgb(row * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        // OpenGL delivers the bottom row first and a PNG starts at the top: with a height of 3,
        // output row 0 comes from source row 2.
        const unsigned char* src = px.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) * 4;
        unsigned char* dst = rgb.data() + static_cast<size_t>(y) * row;
        for (int x = 0; x < width; ++x) {
            // Alpha is left out, so translucent pixels of the framebuffer do not turn see-through
            // in the picture.
            dst[x * 3 + 0] = src[x * 4 + 0];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    stbi_write_png_compression_level = 8;
    if (!stbi_write_png(path, width, height, 3, rgb.data(), static_cast<int>(row))) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return false;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return true;
}

// The debug script's run over the launcher's session.
const PsxStateRecord* launcher_debug_state_records(size_t* count) {
    // Static because the caller reads the array through the returned pointer after this function
    // has ended.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_debug", g, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
