// The readiness receipt: never written over an existing file, written once with "not ready" and
// the reason when the start-up load request was invalid, and not written at all without its
// switch or while nothing has decided the outcome yet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "diag/readiness_report.h"
#include "host/frame/readiness_receipt.h"
#include "tests/diag/json_check.h"
#include "tests/support/test_paths.h"

namespace {

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The report's state and the variable belong to the process, not to the fixture, so they are
// cleared on both sides of each test.
class ReadinessReceipt : public testing::Test {
protected:
    void SetUp() override {
        openxr_ready_report_reset();
        // -2 records that no load has settled the outcome, whereas the -1 used in the tests is a
        // failed request with its reason.
        openxr_ready_record_load_request(-2, nullptr);
    }
    void TearDown() override {
        unsetenv("PSX_OPENXR_READY_FILE");
        openxr_ready_report_reset();
        openxr_ready_record_load_request(-2, nullptr);
    }
    psx_test::TempDir dir;
};

TEST_F(ReadinessReceipt, AnInvalidLoadRequestIsReportedOnceAsNotReady) {
    const auto path = dir.path() / "ready.json";
    setenv("PSX_OPENXR_READY_FILE", path.c_str(), 1);
    openxr_ready_record_load_request(-1, "state_load_request_invalid");
    openxr_ready_report_tick(5);
    ASSERT_EQ(openxr_ready_published(), 1);
    const std::string text = slurp(path);
    EXPECT_TRUE(diag_test::JsonCheck::valid(text)) << text;
    // Only the start of the text is compared, and the frame is the number passed to the tick. The
    // check above covers the syntax of the rest.
    EXPECT_EQ(text.rfind("{\"schema\":2,\"ready\":0,\"error\":\"state_load_request_invalid\",\"frame\":5,", 0), 0u) << text;
    // With the file gone, a second write would show. Left in place, the refusal to overwrite would
    // hide it.
    std::filesystem::remove(path);
    openxr_ready_report_tick(6);
    EXPECT_FALSE(std::filesystem::exists(path)) << "published at most once";
}

TEST_F(ReadinessReceipt, AnExistingFileIsNeverOverwritten) {
    const auto path = dir.path() / "ready.json";
    { std::ofstream(path) << "theirs"; }
    setenv("PSX_OPENXR_READY_FILE", path.c_str(), 1);
    openxr_ready_record_load_request(-1, "state_load_request_invalid");
    testing::internal::CaptureStderr();
    openxr_ready_report_tick(1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ambertide: refusing existing OpenXR readiness path '" + path.string() + "'\n");
    EXPECT_EQ(slurp(path), "theirs");
    // A refused path does not count as published.
    EXPECT_EQ(openxr_ready_published(), 0);
}

TEST_F(ReadinessReceipt, NothingWithoutTheSwitchOrAnOutcome) {
    const auto path = dir.path() / "ready.json";
    // The first half has an outcome but no switch, the second a switch but no outcome, so each
    // condition is shown to be needed by itself.
    openxr_ready_record_load_request(-1, "state_load_request_invalid");
    openxr_ready_report_tick(1);
    EXPECT_EQ(openxr_ready_published(), 0) << "no switch";
    // Clears the failed request from the first half, which would otherwise be published as soon as
    // the switch is set.
    openxr_ready_report_reset();
    openxr_ready_record_load_request(-2, nullptr);
    setenv("PSX_OPENXR_READY_FILE", path.c_str(), 1);
    for (int f = 0; f < 3; ++f) openxr_ready_report_tick(f);
    EXPECT_FALSE(std::filesystem::exists(path)) << "no session and no failed load: still waiting";
}

}  // namespace
