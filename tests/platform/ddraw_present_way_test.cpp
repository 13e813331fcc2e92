// The presenter's choice of way: TESSRA_PRESENT, the renderer names, and the OpenGL probe run as
// a helper process (stand-in helpers here are shell commands; the real one runs under SDL's
// dummy driver, where OpenGL cannot be had).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ddraw/present_way.h"
#include "platform/win/internal.h"

namespace plat::detail {
namespace {

using std::chrono::milliseconds;

// Long enough for any shell to answer on a busy machine; only the timeout case uses less.
constexpr milliseconds kAmpleLimit{60000};

GlProbeAnswer AskShell(const std::string& script, milliseconds limit, pid_t* pid = nullptr) {
    GlProbe probe = StartGlProbe({"/bin/sh", "-c", script});
    EXPECT_GT(probe.pid, 0) << (probe.answer ? probe.answer->failure : "");
    if (pid != nullptr) *pid = probe.pid;
    return FinishGlProbe(probe, limit);
}

// The helper's process is gone and reaped: no zombie is left behind.
void ExpectReaped(pid_t pid) {
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(PresentWayTest, OnlyTheTwoNamesChooseByHand) {
    const struct {
        const char* value;
        PresentWay way;
    } cases[] = {{"renderer", PresentWay::kRenderer}, {"surface", PresentWay::kSurface},
                 {nullptr, PresentWay::kUnchosen},    {"", PresentWay::kUnchosen},
                 {"Surface", PresentWay::kUnchosen},  {"opengl", PresentWay::kUnchosen}};
    for (const auto& c : cases)
        EXPECT_EQ(ForcedPresentWay(c.value), c.way) << (c.value ? c.value : "(unset)");
}

TEST(PresentWayTest, RendererOnlyWhereAGraphicsCardDraws) {
    const struct {
        GlProbeAnswer::Kind kind;
        const char* renderer;
        PresentWay way;
    } cases[] = {
        {GlProbeAnswer::kRenderer, "llvmpipe (LLVM 15.0.6, 256 bits)", PresentWay::kSurface},
        {GlProbeAnswer::kRenderer, "softpipe", PresentWay::kSurface},
        {GlProbeAnswer::kRenderer, "Mesa DRI Software Rasterizer", PresentWay::kSurface},
        // A card's driver may name LLVM too; only Mesa's CPU rasterisers count as software.
        {GlProbeAnswer::kRenderer, "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)",
         PresentWay::kRenderer},
        {GlProbeAnswer::kRenderer, "NVIDIA GeForce GTX 1060/PCIe/SSE2", PresentWay::kRenderer},
        {GlProbeAnswer::kRenderer, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)",
         PresentWay::kRenderer},
        {GlProbeAnswer::kNoOpenGl, "", PresentWay::kSurface},
        {GlProbeAnswer::kFailed, "", PresentWay::kSurface},
    };
    for (const auto& c : cases) {
        GlProbeAnswer answer;
        answer.kind = c.kind;
        answer.renderer = c.renderer;
        EXPECT_EQ(PresentWayOf(answer), c.way) << c.kind << " " << c.renderer;
    }
}

TEST(PresentWayTest, TheHelpersLineIsItsAnswerAndAnythingElseAFailure) {
    const struct {
        const char* script;
        GlProbeAnswer::Kind kind;
        const char* renderer;
        const char* failure;  // part of the failure's text
    } cases[] = {
        {"printf 'renderer llvmpipe (LLVM 15.0.6, 256 bits)\\n'", GlProbeAnswer::kRenderer,
         "llvmpipe (LLVM 15.0.6, 256 bits)", ""},
        {"printf 'none\\n'", GlProbeAnswer::kNoOpenGl, "", ""},
        {"printf none", GlProbeAnswer::kNoOpenGl, "", ""},  // ended without the line's end
        {"printf 'renderer A\\nrenderer B\\n'", GlProbeAnswer::kRenderer, "A", ""},
        {"exit 2", GlProbeAnswer::kFailed, "", "without an answer (exit status 2)"},
        {"kill -TERM $$", GlProbeAnswer::kFailed, "", "without an answer (signal 15)"},
        {"printf 'renderer'", GlProbeAnswer::kFailed, "", "answered \"renderer\""},
        {"printf 'Segmentation fault\\n'", GlProbeAnswer::kFailed, "",
         "answered \"Segmentation fault\""},
    };
    for (const auto& c : cases) {
        pid_t pid = -1;
        const GlProbeAnswer answer = AskShell(c.script, kAmpleLimit, &pid);
        EXPECT_EQ(answer.kind, c.kind) << c.script << ": " << answer.failure;
        EXPECT_EQ(answer.renderer, c.renderer) << c.script;
        EXPECT_NE(answer.failure.find(c.failure), std::string::npos)
            << c.script << ": " << answer.failure;
        ExpectReaped(pid);
    }
}

TEST(PresentWayTest, AHelperThatLingersOrNeverAnswersIsEndedAndTheSurfaceChosen) {
    // Answered, then kept running: the answer holds and the helper is ended.
    pid_t pid = -1;
    GlProbeAnswer answer =
        AskShell("printf 'renderer Some Card\\n'; exec sleep 600", kAmpleLimit, &pid);
    EXPECT_EQ(answer.kind, GlProbeAnswer::kRenderer);
    EXPECT_EQ(answer.renderer, "Some Card");
    ExpectReaped(pid);
    // Never answering: past the limit (none at all here) it is ended and the surface chosen.
    answer = AskShell("exec sleep 600", milliseconds{0}, &pid);
    EXPECT_EQ(answer.kind, GlProbeAnswer::kFailed);
    EXPECT_NE(answer.failure.find("no answer within 0 ms"), std::string::npos) << answer.failure;
    EXPECT_EQ(PresentWayOf(answer), PresentWay::kSurface);
    ExpectReaped(pid);
}

TEST(PresentWayTest, AskingWithoutWaitingHasNoAnswerUntilTheHelperGivesOneOrTimeIsUp) {
    // The presenter asks at each present without waiting: nothing while the helper may still
    // answer, then the failure once the limit has passed.
    GlProbe probe = StartGlProbe({"/bin/sh", "-c", "exec sleep 600"});
    ASSERT_GT(probe.pid, 0);
    const pid_t pid = probe.pid;
    EXPECT_FALSE(PollGlProbe(probe, kAmpleLimit).has_value());
    EXPECT_FALSE(PollGlProbe(probe, kAmpleLimit).has_value());
    const std::optional<GlProbeAnswer> late = PollGlProbe(probe, milliseconds{0});
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(late->kind, GlProbeAnswer::kFailed);
    ExpectReaped(pid);
    // An answer, once had, is kept: asking again neither waits nor changes it.
    probe = StartGlProbe({"/bin/sh", "-c", "printf 'renderer Some Card\\n'"});
    EXPECT_EQ(FinishGlProbe(probe, kAmpleLimit).renderer, "Some Card");
    const std::optional<GlProbeAnswer> again = PollGlProbe(probe, milliseconds{0});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->kind, GlProbeAnswer::kRenderer);
    EXPECT_EQ(again->renderer, "Some Card");
}

TEST(PresentWayTest, AHelperThatCannotStartLeavesTheSurfaceAndSaysWhy) {
    GlProbe probe = StartGlProbe({"/nonexistent/tessra_gl_probe"});
    EXPECT_EQ(probe.pid, -1);
    const std::optional<GlProbeAnswer> answer = PollGlProbe(probe, kAmpleLimit);
    ASSERT_TRUE(answer.has_value());  // at once: there is nothing to wait for
    EXPECT_EQ(answer->kind, GlProbeAnswer::kFailed);
    EXPECT_NE(answer->failure.find("/nonexistent/tessra_gl_probe could not be started"),
              std::string::npos)
        << answer->failure;
    EXPECT_EQ(PresentWayOf(*answer), PresentWay::kSurface);
}

// The helper is run from the program's own folder and from nowhere else: not from a path fixed
// at build time (a copy of the program elsewhere would run whatever lay there by then), nor, as
// a bare name, from the folder the program was started in.
TEST(PresentWayTest, TheHelperIsLookedForBesideTheProgramOnly) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    std::string whyNot;
    EXPECT_EQ(GlProbeProgram(ProgramDirectory(), &whyNot),
              (self.parent_path() / "tessra_gl_probe").string())
        << whyNot;
    GlProbe none = StartGlProbe({""});
    EXPECT_EQ(none.pid, -1);
    ASSERT_TRUE(none.answer.has_value());
    EXPECT_EQ(none.answer->kind, GlProbeAnswer::kFailed);
    EXPECT_EQ(none.answer->failure, "the OpenGL probe has no program");
}

// The build puts a copy of the helper beside this test program, as beside the game.
TEST(PresentWayTest, TheRealHelperFindsNoOpenGlUnderTheDummyDriver) {
    // The suite runs with SDL_VIDEODRIVER=dummy, which the helper inherits. Started as the
    // presenter starts it.
    GlProbe probe = StartGlProbeIn(ProgramDirectory());
    ASSERT_GT(probe.pid, 0) << (probe.answer ? probe.answer->failure : "");
    const pid_t pid = probe.pid;
    const GlProbeAnswer answer = FinishGlProbe(probe, kAmpleLimit);
    EXPECT_EQ(answer.kind, GlProbeAnswer::kNoOpenGl) << answer.failure;
    EXPECT_EQ(PresentWayOf(answer), PresentWay::kSurface);
    ExpectReaped(pid);
}

// A helper that someone else could have put in place or changed is not run: one that is a link,
// belongs to another user or may be written by others, or lies in a folder that is not this
// user's or root's alone. The presenter takes the window surface, as for a helper that cannot
// start, and the answer says why. The same helper in a folder of the user's own runs.
TEST(PresentWayTest, AHelperOthersCouldHaveChangedIsNotRunAndTheAnswerSaysWhy) {
    namespace fs = std::filesystem;
    constexpr uid_t kOtherUser = 54321;
    const fs::path base =
        fs::path(::testing::TempDir()) / ("present_way_helper_" + std::to_string(getpid()));
    const fs::path folder = base / "program";
    const fs::path helper = folder / "tessra_gl_probe";
    const fs::path ran = base / "ran";
    // A stand-in helper that leaves a mark when it runs.
    auto writeHelper = [&](const fs::path& path) {
        std::ofstream(path) << "#!/bin/sh\n: > '" << ran.string()
                            << "'\necho 'renderer Stand-in'\n";
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    };
    struct Case {
        const char* name;
        std::function<void()> make;  // after the folder (0755) and the helper are made
        const char* why;             // empty: it runs
        bool needsRoot;              // to give a file away
    };
    const Case cases[] = {
        {"the user's own, in the user's own folder", [] {}, "", false},
        {"a link to a helper elsewhere",
         [&] {
             fs::remove(helper);
             writeHelper(base / "elsewhere");
             fs::create_symlink(base / "elsewhere", helper);
         },
         "is a link", false},
        {"another user's", [&] { ASSERT_EQ(chown(helper.c_str(), kOtherUser, kOtherUser), 0); },
         "belongs to another user (uid 54321)", true},
        {"one others may write", [&] { ASSERT_EQ(chmod(helper.c_str(), 0757), 0); },
         "may be written by others", false},
        {"in a folder all may write in (1777)", [&] { ASSERT_EQ(chmod(folder.c_str(), 01777), 0); },
         "lies in a folder that may be written by others", false},
        {"in another user's folder",
         [&] { ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0); },
         "lies in a folder that belongs to another user (uid 54321)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) continue;
        fs::remove_all(base);
        fs::create_directories(folder);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        writeHelper(helper);
        c.make();
        GlProbe probe = StartGlProbeIn(folder.string());
        const pid_t pid = probe.pid;
        const GlProbeAnswer answer = FinishGlProbe(probe, kAmpleLimit);
        if (c.why[0] == '\0') {
            EXPECT_GT(pid, 0);
            EXPECT_EQ(answer.kind, GlProbeAnswer::kRenderer) << answer.failure;
            EXPECT_EQ(answer.renderer, "Stand-in");
            EXPECT_TRUE(fs::exists(ran));
            ExpectReaped(pid);
            continue;
        }
        EXPECT_EQ(pid, -1);
        EXPECT_EQ(answer.kind, GlProbeAnswer::kFailed);
        EXPECT_EQ(answer.failure, "the OpenGL probe " + helper.string() + " " + c.why);
        EXPECT_EQ(PresentWayOf(answer), PresentWay::kSurface);
        EXPECT_FALSE(fs::exists(ran));
        std::string whyNot;
        EXPECT_EQ(GlProbeProgram(folder.string(), &whyNot), "");
        EXPECT_EQ(whyNot, answer.failure);
    }
    fs::remove_all(base);
}

}  // namespace
}  // namespace plat::detail
