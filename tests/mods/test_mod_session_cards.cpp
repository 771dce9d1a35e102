// A session whose plug-in stores bytes after the card images cannot be a netplay match: the peer's
// cards hold no such payload, so the session start refuses it and says why; offline it starts.
#include <functional>

#include "host/cards/memcard.h"
#include "host/frame/mod_host_hooks.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"
#include "mods_test_util.h"

using namespace AmbertideV4;
using namespace mods_test;

namespace {

// The function registered in SetUp forwards here, so each case can swap the plug-in's body without
// registering it again. While this is empty, activation does nothing.
std::function<void()> g_activate;
void activate_trampoline() {
    if (g_activate) g_activate();
}

class ModSessionCards : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        ASSERT_TRUE(mod_register_activation_plugin("test.cards", activate_trampoline));
        write_text(dir / "mods/installed/p/1.0.0/manifest.toml",
                   "format_version = 10\nid = \"p\"\nversion = \"1.0.0\"\nname = \"p\"\n[[target]]\ngame_id = "
                   "\"G\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n[[plugin]]\nfeature = "
                   "\"f\"\nid = \"test.cards\"\n");
        // The manifest has to be on disk before the runtime is pointed at the folder. Its plugin
        // id matches the one registered above.
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize((dir / "mods").string(), "G", 0x80010000, "", error)) << error;
        ASSERT_TRUE(mod_runtime_commit("", error, true)) << error;
    }
    void TearDown() override {
        // The stored lambda captures the test's locals by reference, so it must go before the
        // activation below could call it after they are gone.
        g_activate = nullptr;
        // The codec is set through a free function and would outlive the fixture.
        memcard_set_extension_codec(nullptr, nullptr);
        std::string e;
        mod_runtime_initialize(no_mods_folder(), "", 0, "", e);
        mod_runtime_activate_plugins();
        mod_clear_plugins_for_tests();
        ScratchDir::TearDown();
    }
};

TEST_F(ModSessionCards, ExtendedCardsRefuseANetplaySessionOnly) {
    struct Case {
        bool codec;
        int netplay;
        int started;
    };
    // Only the codec and netplay together are refused; either alone starts. The codec-free case
    // runs last, so it also requires that a codec set by the earlier cases does not linger into a
    // new session.
    const Case cases[] = {{true, 1, 0}, {true, 0, 1}, {false, 1, 1}};
    for (const Case& c : cases) {
        g_activate = [&] {
            if (c.codec)
                memcard_set_extension_codec([](int, const uint8_t*, const uint8_t*, uint32_t) { return 0; },
                                            [](int, const uint8_t*, uint8_t*, uint32_t) { return 0u; });
        };
        testing::internal::CaptureStderr();
        const int started = begin_mod_session(c.netplay);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(started, c.started) << c.codec << c.netplay << err;
        // Compares two truths: the message has to appear when the session is refused and stay
        // absent when it starts.
        EXPECT_EQ(err.find("selected mod uses extended memory cards, which are unsupported in netplay") !=
                      std::string::npos,
                  c.started == 0)
            << err;
    }
}

}  // namespace
