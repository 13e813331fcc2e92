#include "engine/core/engine_core_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/base/core_services.h"
#include "engine/core/engine_system.h"
#include "engine/screen/screen_state.h"
#include "platform/testing.h"
#include "platform/win/window.h"
#include "tests/other_copy.h"

namespace tessra_test {

void EngineFixture::SetUp() {
    plat::testing::Reset();
    plat::testing::UsePrivateInstanceLockKey();
    // The game's settings outlive start-up and shut-down by design; a test begins from the
    // zeroed settings a fresh process has, not from what an earlier test in this process set.
    tessra::GetSystemStateBlock()->settings = tessra::EngineSettings{};
    // Those of them that the layers below read are in the core's record.
    tessra::CoreStateRecord& core = tessra::GetCoreState();
    core.windowMode = 0;
    core.windowScale = 0.0;
    core.menuInUse = 0;
    // So do the screens: the mode a test set stays for the next start, as the game's does.
    tessra::ResetScreenStateForTests();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    // The process id keeps runs of the suite from other checkouts on this machine apart.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("engine_core_" + name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    SetLogEnabled(1);
}

void EngineFixture::TearDown() {
    // The instance key is this process's own, so its lock's folder is of no use to anyone after.
    std::filesystem::remove(plat::testing::InstanceLockPath("D123987X"));
    if (chdir(::testing::TempDir().c_str()) == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

bool OneCopyLockHeld() {
    return OneCopyLockHeldBy(getpid());
}

std::string EngineFixture::ReadLog() const {
    std::ifstream in(dir_ / "Log.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace tessra_test
