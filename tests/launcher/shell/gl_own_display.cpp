// The window tests of this program run under an X server of its own. The script's pointer moves the
// server's real pointer (and Dear ImGui reads the real pointer while the window has focus), so two
// of these programs on one shared server would move each other's pointer and click each other's
// windows when the suite runs in parallel.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "tests/support/product_harness.h"

namespace {

class OwnDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        server_ = std::make_unique<psx_test::XServer>();
        if (!server_->ok()) {
            // No Xvfb: the tests keep the display they were given (and say why they share it).
            std::fprintf(stderr, "own X server not started (%s); using DISPLAY as given\n", server_->error().c_str());
            server_.reset();
            return;
        }
        display_ = std::make_unique<psx_test::ScopedDisplay>(*server_);
    }
    void TearDown() override {
        display_.reset();
        server_.reset();
    }

private:
    std::unique_ptr<psx_test::XServer> server_;
    std::unique_ptr<psx_test::ScopedDisplay> display_;
};

const ::testing::Environment* const kOwnDisplay = ::testing::AddGlobalTestEnvironment(new OwnDisplay);

}  // namespace
