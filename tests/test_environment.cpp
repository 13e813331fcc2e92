// Every test binary runs headless, whether it is started by ctest, by `make test` or by hand:
// SDL's dummy drivers and this build's own temporary folder, unless the caller chose others.
// Each program has a runtime folder of its own, removed as it ends, for the one-copy locks its
// windows take: they then never lie among the session's (nor, with no session, in the user's
// cache folder), and none is left behind.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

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
        if (inherited != nullptr && std::string(inherited).rfind(prefix, 0) == 0) return;
        std::string pattern = prefix + "XXXXXX";
        std::error_code ignored;
        std::filesystem::create_directories(TESSRA_TEST_TMPDIR, ignored);
        if (mkdtemp(pattern.data()) != nullptr) {  // made with mode 0700
            runtimeDir = pattern;
            setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        }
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
