// The errors that end the program: "Error:%04d" in a topmost box over the engine's window.
#pragma once

#include <string>

namespace velmora {

enum FatalCode : int {
    kFatalDataFiles = 57,   // a data file missing, of another size or damaged
    kFatalNoSettings = 23,  // the player declined to make a settings file
    kFatalEngine = 126,     // the engine did not start
};

// Shows the box for the code; the box's answer. A cause the program knows (which file, what is
// wrong with it) goes to standard error first, beside the box: "Error:0057: <cause>".
int ShowFatalError(int code, const std::string& cause = std::string());
// A data file found damaged after start-up: the data error's box, then the quit message, so the
// play loop ends at its next message pump and the program ends as after any quit.
void StopOnDamagedData();

}  // namespace velmora
