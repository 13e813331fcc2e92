// The core's table of actions: nothing installed answers 0 for a pump pass and ends the program on
// a fatal error after logging it; an installed pump is run and its result given.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/core_services.h"
#include "engine/base/log_test_support.h"

namespace {

int g_passes = 0;
int CountingPump() {
    return ++g_passes >= 3 ? -1 : 0;
}

TEST(CoreServicesTest, RunsTheInstalledPump) {
    tessra::SetCoreActions(nullptr);
    EXPECT_EQ(tessra::Core().runPumpPass(), 0);
    g_passes = 0;
    tessra::CoreActions actions = tessra::Core();
    actions.runPumpPass = CountingPump;
    tessra::SetCoreActions(&actions);
    EXPECT_EQ(tessra::Core().runPumpPass(), 0);
    EXPECT_EQ(tessra::Core().runPumpPass(), 0);
    EXPECT_EQ(tessra::Core().runPumpPass(), -1);
    EXPECT_EQ(g_passes, 3);
    tessra::SetCoreActions(nullptr);
}

// Without the core a fatal error still ends the program, with the exit code the core's own end
// gives, once its text is in the log.
using CoreServicesLogTest = tessra::LogFixture;
TEST_F(CoreServicesLogTest, WithoutTheCoreAFatalErrorIsLoggedAndEndsTheProgram) {
    tessra::SetCoreActions(nullptr);
    EXPECT_EXIT(tessra::RaiseFatalError("no way on"), ::testing::ExitedWithCode(255), "");
    EXPECT_NE(ReadLog().find("no way on\r\n"), std::string::npos) << ReadLog();
}

}  // namespace
