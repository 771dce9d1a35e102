// Xvfb resets itself when its last client leaves, and a window opened while it resets is refused.
// The tests close SDL's video between runs (and a booted demo quits SDL on its way out), so one
// connection stays open for the whole binary and the server never sees its last client go.
#include <X11/Xlib.h>
#include <gtest/gtest.h>

namespace {

struct HeldConnection : ::testing::Environment {
    Display* display = nullptr;
    void SetUp() override { display = XOpenDisplay(nullptr); }
    void TearDown() override {
        if (display) XCloseDisplay(display);
        display = nullptr;
    }
};
[[maybe_unused]] const ::testing::Environment* const kHeld = ::testing::AddGlobalTestEnvironment(new HeldConnection);

}  // namespace
