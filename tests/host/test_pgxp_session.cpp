// PGXP session arming: the decision over settings, environment and a mod's request, and the
// switches it leaves applied.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "cop/gte_precision.h"
#include "cop/pgxp.h"
#include "gpu/gpu.h"
#include "host/video/pgxp_session.h"

namespace {

// The variables the cases depend on (the texture one is not checked).
const char* const kVars[] = {"PSX_GEOMETRY_CORRECTION", "PSX_PGXP_CPU_MODE", "PSX_PGXP_CULLING"};

// The variables, the pending request and the switches outlive a case, so each row sets up its own
// inputs and the end of the test puts the defaults back.
TEST(PgxpSession, ArmsTheSwitchesFromSettingsEnvironmentAndModRequest) {
    struct Case {
        const char* name;
        const char* cpu_env;
        const char* cull_env;
        int mod_cpu, mod_cull;
        // tolerance_set separates a chosen value from an absent one: with it at 0, the row's
        // tolerance of 0 is ignored and 0.5 results.
        uint32_t netplay, tolerance_set;
        float tolerance;
        uint32_t want_cpu, want_cull;
        float want_tolerance;
    };
    const Case cases[] = {
        {"a mod's request turns CPU mode and culling on", nullptr, nullptr, 1, 1, 0, 0, 0, 1, 1, 0.5f},
        {"the environment's 0 keeps CPU mode off despite the mod", "0", nullptr, 1, 0, 0, 0, 0, 0, 0, 0.5f},
        {"culling stays off under netplay", nullptr, "1", 0, 0, 1, 0, 0, 0, 0, 0.5f},
        {"a negative tolerance setting is applied", nullptr, nullptr, 0, 0, 0, 1, -1.0f, 0, 0, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the "0" that one row sets for CPU mode would still be there in the next.
        for (const char* v : kVars) unsetenv(v);
        if (c.cpu_env) setenv("PSX_PGXP_CPU_MODE", c.cpu_env, 1);
        if (c.cull_env) setenv("PSX_PGXP_CULLING", c.cull_env, 1);
        // Arming consumes the request, so every row has to make it again.
        pgxp_mod_request(1, c.mod_cpu, c.mod_cull);
        PsxPgxpSessionSettings s{};
        s.geometry_correction = 1, s.netplay = c.netplay, s.tolerance_set = c.tolerance_set, s.tolerance = c.tolerance;
        PsxPgxpSessionResult r{};
        PsxPgxpSessionReport report{};
        psx_pgxp_session_arm(&r, &s, &report);
        EXPECT_EQ(r.geometry_correction, 1u);
        EXPECT_EQ(r.cpu_mode, c.want_cpu);
        EXPECT_EQ(r.culling, c.want_cull);
        EXPECT_EQ(report.mod_request, 1u);
        // The result holds the decision; these getters check that it was also applied to the live
        // switches.
        EXPECT_EQ(pgxp_cpu_mode(), int(c.want_cpu));
        EXPECT_EQ(pgxp_culling(), int(c.want_cull));
        EXPECT_FLOAT_EQ(pgxp_tolerance(), c.want_tolerance);
        EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0) << "the request is taken";
    }
    for (const char* v : kVars) unsetenv(v);
    // Leaves a request pending on purpose, to show that a reset drops it without any arming.
    pgxp_mod_request(1, 0, 0);
    psx_pgxp_session_reset();
    EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0);
    // The last row leaves its switches applied, including a tolerance of -1, so they are put back
    // by hand for later tests.
    gte_geometry_correction_set(0);
    gpu_texture_correction_set(0);
    pgxp_set_cpu_mode(0), pgxp_set_culling(0), pgxp_set_tolerance(0.5f);
}

}  // namespace
