// The core's record and its one table of actions. With no table installed, Core() gives the
// stand-ins that do the harmless thing, so the layers below never ask whether the core is there.
#include "engine/base/core_services.h"

#include "engine/base/log.h"
#include "platform/win/process.h"
#include "platform/win/time.h"

namespace tessra {
namespace {

CoreStateRecord g_coreState;

void LogAndExit(const char* text) {
    AppendLog(text);
    AppendLog("\n");
    plat::ExitProcess(static_cast<plat::UINT>(-1));
}

constexpr CoreActions kNoCore = {
    .runPumpPass = [] { return 0; },
    .waitWhileInactive = [] {},
    .fatalError = LogAndExit,
    .applyWindowStyle = [] { return 0; },
    .initScreenLog = [] { return 0; },
};

std::atomic<const CoreActions*> g_actions{nullptr};

}  // namespace

CoreStateRecord& GetCoreState() {
    return g_coreState;
}

double GetWindowScale() {
    CoreStateRecord& core = g_coreState;
    if (core.windowMode != 1) return 1.0;
    if (!(core.windowScale > 0.0)) core.windowScale = 1.0;
    return core.windowScale;
}

uint64_t EngineClockMicroseconds() {
    const CoreStateRecord& core = g_coreState;
    if (core.performanceCounter && core.performanceFrequency > 0) {
        plat::LARGE_INTEGER counter{};
        plat::QueryPerformanceCounter(&counter);
        const long double us = static_cast<long double>(counter.QuadPart) /
                               static_cast<long double>(core.performanceFrequency) * 1000000.0L;
        return static_cast<uint64_t>(us);
    }
    return static_cast<uint64_t>(plat::timeGetTime()) * 1000u;
}

void SetCoreActions(const CoreActions* actions) {
    g_actions.store(actions);
}

bool CoreInstalled() {
    return g_actions.load() != nullptr;
}

const CoreActions& Core() {
    const CoreActions* actions = g_actions.load();
    return actions != nullptr ? *actions : kNoCore;
}

void RaiseFatalError(const char* text) {
    Core().fatalError(text);
    plat::ExitProcess(static_cast<plat::UINT>(-1));
}

}  // namespace tessra
