// The launcher's gamepad navigation opening a pad that arrives (an SDL virtual pad).
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "launcher/shell/launcher_pad_nav.h"

namespace {

// The arrival names the pad on standard error with its id, name, GUID and mapping.
TEST(LauncherPadNav, AnArrivingPadIsOpenedAndNamed) {
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    launcher_pad_nav_reset();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    // Before a pad is opened SDL knows it by device index, a position in the current list; once
    // open it is looked up by instance id, which is what the log line prints.
    const unsigned id = static_cast<unsigned>(SDL_JoystickGetDeviceInstanceID(index));
    // A GUID prints as 32 hex digits, plus the terminating NUL.
    char guid[33] = {0};
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);

    // The event is built by hand and passed straight to the handler, so no event pump runs. For
    // this event type which holds the device index, not the instance id.
    SDL_Event e{};
    e.type = SDL_CONTROLLERDEVICEADDED;
    e.cdevice.which = index;
    testing::internal::CaptureStderr();
    launcher_pad_nav_event(&e);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(SDL_GameControllerFromInstanceID(static_cast<SDL_JoystickID>(id)), nullptr) << "the pad is open";
    SDL_GameController* pad = SDL_GameControllerFromInstanceID(static_cast<SDL_JoystickID>(id));
    // SDL allocates this string, so it is released with SDL_free below.
    char* mapping = SDL_GameControllerMapping(pad);
    const std::string want = "[launcher] gamepad opened: id=" + std::to_string(id) + " name=\"" +
                             SDL_GameControllerName(pad) + "\" guid=" + guid + " mapping=\"" +
                             (mapping ? mapping : "") + "\"\n";
    SDL_free(mapping);
    EXPECT_EQ(err, want);
    EXPECT_NE(err.find(guid), std::string::npos);

    launcher_pad_nav_shutdown();
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
