// The errors that end the program: the numbered box over the engine's window, with its cause on
// standard error, and the stop on damaged data.
#include "game/core/fatal_error.h"

#include <cstdio>

#include "engine/tessra.h"
#include "platform/win/message_box.h"
#include "platform/win/messages.h"

namespace velmora {

int ShowFatalError(int code, const std::string& cause) {
    using namespace tessra::sjis_literals;
    char text[32];
    std::snprintf(text, sizeof(text), "Error:%04d", code);
    if (!cause.empty()) {
        std::fprintf(stderr, "%s: %s\n", text, cause.c_str());
        std::fflush(stderr);
    }
    return plat::MessageBoxA(GetEngineWindow(), text,
                             "エラーが発生したのでアプリケーションを終了します"_sjis,
                             plat::MB_OK | plat::MB_TOPMOST);
}

void StopOnDamagedData() {
    ShowFatalError(kFatalDataFiles);
    plat::PostQuitMessage(0);
}

}  // namespace velmora
