// The presenter's choice of way and the OpenGL probe that decides it, run as a helper process.
#include "platform/ddraw/present_way.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/win/internal.h"

namespace plat::detail {
namespace {

constexpr char kGlProbeName[] = "tessra_gl_probe";

GlProbeAnswer Failed(std::string why) {
    GlProbeAnswer answer;
    answer.kind = GlProbeAnswer::kFailed;
    answer.failure = std::move(why);
    return answer;
}

// One line of the helper's output.
GlProbeAnswer ReadAnswer(const std::string& line) {
    constexpr char kRendererWord[] = "renderer ";
    GlProbeAnswer answer;
    if (line == "none") {
        answer.kind = GlProbeAnswer::kNoOpenGl;
    } else if (line.rfind(kRendererWord, 0) == 0) {
        answer.kind = GlProbeAnswer::kRenderer;
        answer.renderer = line.substr(sizeof kRendererWord - 1);
    } else {
        answer = Failed("the OpenGL probe answered \"" + line.substr(0, 80) + "\"");
    }
    return answer;
}

std::string DescribeEnd(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace

PresentWay ForcedPresentWay(const char* value) {
    if (value != nullptr && std::strcmp(value, "renderer") == 0) return PresentWay::kRenderer;
    if (value != nullptr && std::strcmp(value, "surface") == 0) return PresentWay::kSurface;
    return PresentWay::kUnchosen;
}

std::string GlProbeProgram(const std::string& folder, std::string* whyNot) {
    // Only the program's own folder: a path fixed at build time could name anything by the time
    // a copy of the program runs elsewhere, and a name alone would be looked for in the folder
    // the program was started in. Nor what someone else could have put there.
    std::string why;
    const std::string program = HelperIn(folder, kGlProbeName, &why);
    if (program.empty() && whyNot != nullptr) {
        std::string named = folder;
        if (!named.empty() && named.back() != '/') named += '/';
        *whyNot = "the OpenGL probe " + (folder.empty() ? "" : named + kGlProbeName + " ") + why;
    }
    return program;
}

GlProbe StartGlProbe(const std::vector<std::string>& argv) {
    GlProbe probe;
    probe.started = std::chrono::steady_clock::now();
    if (argv.empty() || argv[0].empty()) {
        probe.answer = Failed("the OpenGL probe has no program");
        return probe;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        probe.answer = Failed(std::string("the OpenGL probe has no pipe: ") + std::strerror(errno));
        return probe;
    }
    pid_t pid = -1;
    const int error = StartHelperProgram(argv, fds[1], STDOUT_FILENO, &pid);
    close(fds[1]);
    if (error != 0) {
        close(fds[0]);
        probe.answer = Failed("the OpenGL probe " + argv[0] +
                              " could not be started: " + std::strerror(error));
        return probe;
    }
    probe.pid = pid;
    probe.output = fds[0];
    return probe;
}

GlProbe StartGlProbeIn(const std::string& folder) {
    std::string whyNot;
    const std::string program = GlProbeProgram(folder, &whyNot);
    if (!program.empty()) return StartGlProbe({program});
    GlProbe probe;
    probe.started = std::chrono::steady_clock::now();
    probe.answer = Failed(whyNot);
    return probe;
}

namespace {

// Reads what the helper has written; with `wait`, waits for its answer up to the limit. Empty
// while the helper may still answer; the answer once there is one, the helper then ended if it
// has not ended by itself, reaped, and the probe spent.
std::optional<GlProbeAnswer> AdvanceGlProbe(GlProbe& probe, std::chrono::milliseconds limit,
                                            bool wait) {
    if (probe.answer) return probe.answer;
    const auto deadline = probe.started + limit;
    bool ended = false;  // the helper closed its output: it is exiting
    bool timedOut = false;
    // A line, or so much text without one that no answer is coming.
    while (probe.text.find('\n') == std::string::npos && probe.text.size() < 4096) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{probe.output, POLLIN, 0};
        const int polled =
            poll(&ready, 1, wait ? static_cast<int>(std::max<int64_t>(0, left.count())) : 0);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) {
            if (left.count() > 0 && !wait) return std::nullopt;
            if (left.count() > 0 && polled == 0) continue;
            timedOut = true;
            break;
        }
        char buffer[256];
        const ssize_t n = read(probe.output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        probe.text.append(buffer, static_cast<size_t>(n));
    }
    close(probe.output);
    probe.output = -1;
    // Reaped here in every case; one still running after its answer, or past the limit, is
    // ended first (it is our own child, so its id cannot have been taken by another process).
    int status = 0;
    pid_t reaped = ended ? waitpid(probe.pid, &status, 0) : waitpid(probe.pid, &status, WNOHANG);
    if (reaped == 0) {
        kill(probe.pid, SIGKILL);
        reaped = waitpid(probe.pid, &status, 0);
    }
    probe.pid = -1;
    if (timedOut) {
        probe.answer = Failed("the OpenGL probe gave no answer within " +
                              std::to_string(limit.count()) + " ms");
    } else if (probe.text.empty()) {
        probe.answer =
            Failed("the OpenGL probe ended without an answer (" +
                   (reaped > 0 ? DescribeEnd(status) : std::string("status unknown")) + ")");
    } else {
        probe.answer = ReadAnswer(probe.text.substr(0, probe.text.find('\n')));
    }
    return probe.answer;
}

}  // namespace

std::optional<GlProbeAnswer> PollGlProbe(GlProbe& probe, std::chrono::milliseconds limit) {
    return AdvanceGlProbe(probe, limit, false);
}

GlProbeAnswer FinishGlProbe(GlProbe& probe, std::chrono::milliseconds limit) {
    return *AdvanceGlProbe(probe, limit, true);
}

PresentWay PresentWayOf(const GlProbeAnswer& answer) {
    if (answer.kind != GlProbeAnswer::kRenderer) return PresentWay::kSurface;
    const char* name = answer.renderer.c_str();
    const bool software = std::strstr(name, "llvmpipe") != nullptr ||
                          std::strstr(name, "softpipe") != nullptr ||
                          std::strstr(name, "Software Rasterizer") != nullptr;
    return software ? PresentWay::kSurface : PresentWay::kRenderer;
}

}  // namespace plat::detail
