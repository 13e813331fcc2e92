// The core's table of actions: nothing installed answers 0 for a pump pass; an installed pump is
// run and its result given.
#include <gtest/gtest.h>

#include "engine/base/core_services.h"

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

}  // namespace
