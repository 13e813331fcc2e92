// Every test binary runs headless, whether it is started by ctest, by `make test` or by hand:
// SDL's dummy drivers and this build's own temporary folder, unless the caller chose others.
// Each program has a runtime folder of its own, removed as it ends, for the files that passed
// the file check, and a key of its own for the one-copy locks its windows take (removed as they
// are let go of), so that none is left behind.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Linked only into the programs that take locks at all.
namespace plat::testing {
void SetDefaultInstanceLockKey(const std::string& key) __attribute__((weak));
}  // namespace plat::testing

namespace {

struct TestEnvironment {
    TestEnvironment() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("TEST_TMPDIR", TESSRA_TEST_TMPDIR, 0);
        // A program a test program starts anew (GoogleTest's death tests do) keeps the folder
        // of the one that started it, which removes it: it may itself end without cleaning up.
        const std::string prefix = std::string(TESSRA_TEST_TMPDIR) + "/runtime-";
        const char* inherited = std::getenv("XDG_RUNTIME_DIR");
        if (inherited != nullptr && std::string(inherited).rfind(prefix, 0) == 0) {
            KeyLocks(inherited);
            return;
        }
        std::string pattern = prefix + "XXXXXX";
        std::error_code ignored;
        std::filesystem::create_directories(TESSRA_TEST_TMPDIR, ignored);
        if (mkdtemp(pattern.data()) != nullptr) {  // made with mode 0700
            runtimeDir = pattern;
            setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
            KeyLocks(runtimeDir);
        }
    }
    // The one-copy locks lie in, and guard, the folder a program runs in, which the cases of a
    // test program share, as test programs run side by side may: each program's locks have a key
    // of its own (its runtime folder's name), so that they never refuse each other's. The key
    // holds whichever initialiser runs first, this one or the lock's own.
    static void KeyLocks(const std::string& runtime) {
        if (&plat::testing::SetDefaultInstanceLockKey == nullptr) return;
        plat::testing::SetDefaultInstanceLockKey(runtime.substr(runtime.rfind('/') + 1));
    }
    ~TestEnvironment() {
        // A child a test forked, ending by exit, leaves the folder to its parent.
        if (runtimeDir.empty() || getpid() != maker) return;
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir, ignored);
    }
    std::string runtimeDir;
    pid_t maker = getpid();
};

const TestEnvironment g_testEnvironment;

}  // namespace
