// Interrupt delivery's service hooks: the defaults leave the mod entry context empty and never
// refuse a thread switch; a partial table keeps the other defaults and null restores them all.
#include <gtest/gtest.h>

#include <cstring>

#include "exec/irq_service_hooks.h"
#include "exec/irq_service_internal.h"

namespace {

class IrqServiceHooksTest : public ::testing::Test {
protected:
    void TearDown() override { irq_service_set_hooks(nullptr); }
};

int refuse() { return 1; }

TEST_F(IrqServiceHooksTest, DefaultsEmptyTheContextAndNeverRefuse) {
    irq_service_set_hooks(nullptr);
    PsxModEntryContext ctx;
    std::memset(&ctx, 0xAB, sizeof ctx);
    irq_service_hooks.mod_entry_save(&ctx);
    for (uint8_t b : ctx.bytes) ASSERT_EQ(b, 0u);
    EXPECT_EQ(irq_service_hooks.mod_entry_active(), 0);
    EXPECT_EQ(irq_service_hooks.shadow_thread_switch_bail(), 0);
    irq_service_hooks.savestate_poll(nullptr, 0);  // callable without a subsystem
    irq_service_hooks.rewind_poll(nullptr, 0);
    irq_service_hooks.shadow_escape_fixup(0);
    irq_service_hooks.shadow_scheduler_escape_fixup();
}

TEST_F(IrqServiceHooksTest, PartialTableKeepsDefaultsAndNullRestoresThem) {
    IrqServiceHooks h{};
    h.shadow_thread_switch_bail = refuse;
    irq_service_set_hooks(&h);
    EXPECT_EQ(irq_service_hooks.shadow_thread_switch_bail(), 1);
    ASSERT_NE(irq_service_hooks.mod_entry_save, nullptr);
    ASSERT_NE(irq_service_hooks.savestate_poll, nullptr);
    irq_service_set_hooks(nullptr);
    EXPECT_EQ(irq_service_hooks.shadow_thread_switch_bail(), 0);
}

}  // namespace
