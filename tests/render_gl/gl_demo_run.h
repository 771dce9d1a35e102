// The demo disc booted headless through the product's start-up for the OpenGL picture tests.
#pragma once
#include <functional>
#include <string>

#include "tests/render_gl/gl_fixture.h"
#include "tests/support/demo_boot.h"

namespace gl_test {

class GlDemoTest : public GlWindowTest {
protected:
    // Pacing and idle skip off; `configure` runs after the host's reset and before the boot
    // (false, with the reason in skip, stops there); `on_vblank` serves VBlank until the guest
    // leaves the scheduler. False when the disc is not built or `configure` refused.
    bool run_demo(const std::function<bool()>& configure, GpuVblankCallback on_vblank) {
        return psx_test::boot_demo_headless(PSX_GUEST_BIN_DIR, configure, on_vblank, &skip);
    }
};

}  // namespace gl_test
