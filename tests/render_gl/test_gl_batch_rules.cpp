// The textured batch rules: which class a primitive's batch has and whether it is drawn alone,
// for every semi-transparency value under both rules, with and without the mask check and the
// mod's bank batching.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "render_gl/gl_internal.h"

namespace {

struct Rule {
    int cls;
    int isolate;
};
Rule split(uint64_t v) { return Rule{(int)(int32_t)(uint32_t)v, (int)(v >> 32)}; }

TEST(GlBatchRules, ClassAndIsolationFollowTheTable) {
    struct Case {
        int semi, check, bank;
        Rule lle, hle;
    } cases[] = {
        // Mask check off: the HLE rule puts all but subtraction into one dual-source class.
        {-1, 0, 0, {-1, 0}, {4, 0}},
        {0, 0, 0, {4, 1}, {4, 0}},
        {1, 0, 0, {4, 1}, {4, 0}},
        {3, 0, 0, {4, 1}, {4, 0}},
        {2, 0, 0, {2, 1}, {2, 1}},
        {2, 0, 1, {2, 0}, {2, 0}},
        {1, 0, 1, {4, 0}, {4, 0}},
        // Mask check on: opaque batches of their own, blended primitives alone unless banked.
        {-1, 1, 0, {-1, 0}, {-1, 0}},
        {0, 1, 0, {0, 1}, {0, 1}},
        {3, 1, 0, {3, 1}, {3, 1}},
        {3, 1, 1, {3, 0}, {3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("semi " + std::to_string(c.semi) + " check " + std::to_string(c.check) + " bank " +
                     std::to_string(c.bank));
        const Rule lle = split(gl_batch_policy_lle(c.semi, c.check, c.bank));
        const Rule hle = split(gl_batch_policy_hle(c.semi, c.check, c.bank));
        const Rule used = split(gl_batch_classify(c.semi, c.check, c.bank));
        EXPECT_EQ(lle.cls, c.lle.cls);
        EXPECT_EQ(lle.isolate, c.lle.isolate);
        EXPECT_EQ(hle.cls, c.hle.cls);
        EXPECT_EQ(hle.isolate, c.hle.isolate);
        EXPECT_EQ(used.cls, hle.cls) << "the HLE rule is in effect";
        EXPECT_EQ(used.isolate, hle.isolate);
    }
    EXPECT_STREQ(gl_batch_policy_name(), "HLE");
}

}  // namespace
