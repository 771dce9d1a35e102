// Gamepad navigation on Dear ImGui's navigation inputs.
#include "launcher/shell/launcher_pad_nav.h"
#include "launcher/shell/shell_state.h"

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

namespace {

// Turns SDL controller events into the navigation inputs that Dear ImGui reads each frame. Events
// only record state in `g`: which mapped buttons are held or were pressed since the last frame,
// and where the left stick stands. The apply step then writes that record into ImGui's input
// array. Nothing is written until a button press has armed the module, and buttons already held
// when navigation comes on stay locked until released.
constexpr int kPads = 8;
constexpr int kStickDead = 8000;

// SDL game-controller buttons and the navigation input each one drives.
constexpr struct {
    int button;
    ImGuiNavInput_ input;
} kButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, ImGuiNavInput_Activate},       {SDL_CONTROLLER_BUTTON_B, ImGuiNavInput_Cancel},
    {SDL_CONTROLLER_BUTTON_X, ImGuiNavInput_Menu},           {SDL_CONTROLLER_BUTTON_Y, ImGuiNavInput_Input},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, ImGuiNavInput_DpadUp},   {SDL_CONTROLLER_BUTTON_DPAD_DOWN, ImGuiNavInput_DpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, ImGuiNavInput_DpadLeft}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, ImGuiNavInput_DpadRight},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, ImGuiNavInput_FocusPrev},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, ImGuiNavInput_FocusNext},
};
constexpr int kCount = sizeof kButtons / sizeof kButtons[0];

struct State {
    // Set by any button press, mapped or not, and cleared only by a reset.
    bool armed = false;
    bool held[kCount] = {};
    // A press seen since the last frame counts for that frame even when its release came with it.
    bool pressed[kCount] = {};
    // Held when navigation came on: ignored until released, so the arming press never acts.
    bool locked[kCount] = {};
    // Whether the last apply ran enabled; the change from false to true is what locks the held
    // buttons.
    bool was_on = false;
    float stick[2] = {};  // left stick x, y in -1..1 beyond the dead zone
    SDL_GameController* pads[kPads] = {};
};
State g;

int slot_of(int button) {
    for (int i = 0; i < kCount; ++i)
        if (kButtons[i].button == button) return i;
    return -1;
}

// The dead zone is cut, not rescaled: 7999 gives 0, 8000 gives about 0.24. The clamp matters at
// the negative end, where -32768 / 32767 falls just below -1.
float stick_value(int v) {
    if (v > -kStickDead && v < kStickDead) return 0.0f;
    const float f = static_cast<float>(v) / 32767.0f;
    return f < -1.0f ? -1.0f : (f > 1.0f ? 1.0f : f);
}

void log_opened(SDL_GameController* pad) {
    SDL_Joystick* joy = SDL_GameControllerGetJoystick(pad);
    // A GUID prints as 32 hex digits, plus the terminator.
    char guid[33] = {0};
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joy), guid, sizeof guid);
    const char* name = SDL_GameControllerName(pad);
    char* mapping = SDL_GameControllerMapping(pad);
    std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                 static_cast<unsigned>(SDL_JoystickInstanceID(joy)), name && *name ? name : "Gamepad",
                 guid[0] ? guid : "unknown", mapping ? mapping : "");
    // SDL allocates the mapping string for the caller, while the name stays SDL's own and must not
    // be freed.
    SDL_free(mapping);
}

}  // namespace

void launcher_pad_nav_reset() {
    // The pads are closed first: overwriting `g` would lose the handles still open in it.
    launcher_pad_nav_shutdown();
    g = State{};
}

void launcher_pad_nav_event(const SDL_Event* e) {
    if (!e) return;
    switch (e->type) {
    case SDL_CONTROLLERDEVICEADDED:
        // The pad goes into the first free slot; with all slots taken it is not opened. For this
        // event `which` is a device index, as the open call expects, not an instance id.
        for (auto& p : g.pads)
            if (!p) {
                p = SDL_GameControllerOpen(e->cdevice.which);
                if (p) log_opened(p);
                break;
            }
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        const bool down = e->type == SDL_CONTROLLERBUTTONDOWN;
        // Comes before the slot lookup, so a button without a navigation input arms too.
        if (down) g.armed = true;
        const int i = slot_of(e->cbutton.button);
        if (i < 0) break;
        g.held[i] = down;
        if (down) g.pressed[i] = true;
        else g.locked[i] = false;
        break;
    }
    case SDL_CONTROLLERAXISMOTION:
        if (e->caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) g.stick[0] = stick_value(e->caxis.value);
        if (e->caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) g.stick[1] = stick_value(e->caxis.value);
        break;
    default:
        break;
    }
}

void launcher_pad_nav_apply(bool enabled) {
    ImGuiIO& io = ImGui::GetIO();
    if (!enabled || !g.armed) {
        // The SDL backend may have read a pad of its own; an unarmed launcher ignores it.
        std::memset(io.NavInputs, 0, sizeof io.NavInputs);
        std::memset(g.pressed, 0, sizeof g.pressed);
        // `held` is kept while navigation is off, so a button still down when it comes back on is
        // locked again.
        g.was_on = false;
        return;
    }
    // Dear ImGui takes gamepad navigation into account only while this flag is set.
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    if (!g.was_on) {
        for (int i = 0; i < kCount; ++i) {
            // Example: the first press of A arms the launcher and is locked here, its release
            // unlocks it, and the second press activates.
            g.locked[i] = g.held[i];
            g.pressed[i] = false;
        }
        g.was_on = true;
    }
    for (int i = 0; i < kCount; ++i) {
        float& v = io.NavInputs[kButtons[i].input];
        if (!g.locked[i] && (g.held[i] || g.pressed[i])) v = 1.0f;
        g.pressed[i] = false;
    }
    // Keeps the larger value, so a stronger input already in the array stands and the negative
    // half of an axis writes nothing. With x at -0.5, left gets 0.5 and right is untouched.
    auto axis = [&](ImGuiNavInput_ input, float value) {
        if (value > io.NavInputs[input]) io.NavInputs[input] = value;
    };
    axis(ImGuiNavInput_LStickLeft, -g.stick[0]);
    axis(ImGuiNavInput_LStickRight, g.stick[0]);
    axis(ImGuiNavInput_LStickUp, -g.stick[1]);
    axis(ImGuiNavInput_LStickDown, g.stick[1]);
}

void launcher_pad_nav_shutdown() {
    for (auto& p : g.pads)
        if (p) {
            SDL_GameControllerClose(p);
            p = nullptr;
        }
}

const PsxStateRecord* launcher_pad_nav_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_pad_nav", g, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
