// The launcher window's start-up says which SDL step failed and which SDL it runs on, and asks
// SDL for its own DualSense driver before SDL starts.
#include "launcher/model/launcher_platform.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct DriverCase {
    const char* driver;
    const char* failure;  // the line the refusal prints
    bool runtime_line;    // SDL came up, so the runtime version is printed first
};

TEST(LauncherPlatform, EachFailedStepIsNamedOnStandardError) {
    // "dummy" starts but has no OpenGL, so the window (asked for with OpenGL) cannot be made.
    const DriverCase cases[] = {
        {"no-such-video-driver", "[launcher] SDL_Init failed: ", false},
        {"dummy", "[launcher] SDL_CreateWindow failed: ", true},
    };
    SDL_version v;
    SDL_GetVersion(&v);
    const std::string runtime = "[launcher] SDL runtime " + std::to_string(v.major) + "." + std::to_string(v.minor) +
                                "." + std::to_string(v.patch) + " (";
    const char* old = std::getenv("SDL_VIDEODRIVER");
    const std::string saved = old ? old : "";
    for (const DriverCase& c : cases) {
        SDL_Quit();
        SDL_ResetHints();
        setenv("SDL_VIDEODRIVER", c.driver, 1);
        LauncherPlatform p;
        testing::internal::CaptureStderr();
        const bool opened = launcher_platform_open(&p, "t", 320, 240);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(opened) << c.driver;
        // Set before SDL starts, so a DualSense opens through SDL's own driver.
        EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI_PS5"), "1") << c.driver;
        EXPECT_NE(err.find(c.failure), std::string::npos) << c.driver << ": " << err;
        EXPECT_EQ(err.find(runtime) != std::string::npos, c.runtime_line) << c.driver << ": " << err;
        if (c.runtime_line) {
            EXPECT_LT(err.find(runtime), err.find(c.failure)) << err;
        }
    }
    if (old)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    SDL_Quit();
}

}  // namespace
