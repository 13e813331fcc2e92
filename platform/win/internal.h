// Shared state of the platform/win implementation files, which the other stand-ins in platform/
// also use; not for use outside platform/.
#pragma once

#include <SDL.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/messages.h"
#include "platform/win/types.h"

struct SDL_Surface;

namespace plat::detail {

// SDL video: started once, on first need, by the thread that becomes the main thread.
// False when SDL video cannot start (the layer then runs without SDL windows).
bool EnsureVideo();
bool VideoStarted();
// The thread that started SDL video (0 before); only it pumps SDL events.
DWORD VideoThreadId();
// Turns pending SDL events into window messages; main thread only.
void PumpSdlEvents();

// Desktop as the layer reports it.
struct DesktopInfo {
    int width;
    int height;
    int bits;
    int refresh;
};
DesktopInfo CurrentDesktop();
// Remembers the desktop last told to the windows; true when it differs from the current one.
bool DesktopChanged(DesktopInfo* now);

// Queues. Posting never calls a window procedure.
bool PostToThread(DWORD threadId, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void DropWindowMessages(DWORD threadId, HWND window);
void EnsureQueue(DWORD threadId);
// Drops a thread's queue when the thread ends; later posts to it fail.
void RemoveQueue(DWORD threadId);
// Runs the messages other threads sent to the calling thread's windows.
void RunSentMessages();

// Windows.
struct WindowView {
    HWND handle;
    WNDPROC procedure;
    DWORD owner;
    DWORD style;
    DWORD exStyle;
    RECT windowRect;
    RECT clientRect;  // screen coordinates
    bool visible;
    bool needsPaint;
    HCURSOR classCursor;
};
bool ViewWindow(HWND window, WindowView* view);
HWND WindowFromSdlId(uint32_t sdlWindowId);
uint32_t SdlIdOfWindow(HWND window);
// Windows owned by the thread that need painting (first match of the filter), or 0.
HWND WindowNeedingPaint(DWORD threadId, HWND filter);
void SetNeedsPaint(HWND window, bool needs);
// Every window handle, in creation order.
void ListWindows(HWND* out, int capacity, int* count);
// Client origin and size, from a move or size that the window system made (SDL events).
void NoteSystemMove(HWND window, int clientX, int clientY);
void NoteSystemSize(HWND window, int clientWidth, int clientHeight);

// Activation: the application-active state and the messages that tell the windows.
void OnFocusChange(HWND window, bool gained);
// Called when the application goes inactive, before the windows hear of it: the display stand-in
// (platform/ddraw) sets it when it makes its first object, so that exclusive full-screen surfaces
// are lost with the focus. Null: nothing listens. The setter gives the listener it replaced.
using DeactivationListener = void (*)();
DeactivationListener SetDeactivationListener(DeactivationListener listener);
// Called once SDL video has started, on the thread that started it: the display stand-in
// (platform/ddraw) sets it at start-up, to begin asking what OpenGL draws on while the program
// loads. Null: nothing listens. The setter gives the listener it replaced.
using VideoStartListener = void (*)();
VideoStartListener SetVideoStartListener(VideoStartListener listener);
// Called as a window is destroyed, after its WM_DESTROY and before its SDL window goes: the
// display stand-in (platform/ddraw) sets it when its presenter is first used, to let go of the
// picture and the SDL objects it keeps for that window. Null: nothing listens. The setter gives
// the listener it replaced.
using WindowGoneListener = void (*)(HWND window);
WindowGoneListener SetWindowGoneListener(WindowGoneListener listener);
void OnCloseRequest(HWND window);
void OnDisplayChange();

// Puts the window's SDL window into desktop full screen or out of it (main thread). Where no
// window manager carries that out (a bare X server), the window covers its display itself, and
// back out of full screen takes its client rectangle again.
void SetSdlFullScreen(HWND window, SDL_Window* sdl, bool fullScreen);
// The same covering for an SDL window in desktop full screen whose X window SDL made anew (as it
// does when a renderer needs another kind of window); nothing for other windows.
void PlaceFullScreenWindow(SDL_Window* sdl);

// Brings SDL windows that other threads changed up to date (main thread).
void SyncDirtyWindows();

// Cursor bookkeeping applied to SDL on the main thread.
void ApplyCursorState();
void NoteCursorPos(int x, int y);
// A window whose picture is shown scaled (full screen, with bars) has its mouse points moved
// from window pixels to picture pixels, as the display mode would give them; the presenter
// sets how. The mapper answers false for a window it does not scale; without one every point
// stays in window pixels.
using MousePointMapper = bool (*)(HWND window, int* x, int* y);
MousePointMapper SetMousePointMapper(MousePointMapper mapper);  // gives the one replaced
// Keyboard state from key events.
void NoteKey(UINT vk, bool down);

// Instance locks.
bool InstanceHeldElsewhere(const char* className);
void AcquireInstanceLock(const char* className);
void ReleaseInstanceLock(const char* className);
// A restart's hand-over: the locks this process holds are kept open through the program run in
// its place, and the word (named by InheritedInstanceLocksWord) that names them to it is given;
// empty when it holds none. Taken back when the restart did not happen: close-on-exec again, and
// those kept only for it (KeepInstanceLocksForRestart) let go of.
std::string HandOverInstanceLocks();
const char* InheritedInstanceLocksWord();
void TakeBackInstanceLocks();

// What the window layer asks of the input method (platform/imm), which installs it at start-up.
// Without it SDL's editing events go nowhere, typed text is plain WM_CHARs and the input-method
// messages carry nothing.
struct InputMethodHooks {
    // SDL's editing events for a window, while its input method is on. Editing text starts or
    // changes the composition (an empty one ends it); `start` is SDL's cursor in characters.
    void (*onTextEditing)(HWND window, const char* utf8, int start);
    // Text input that ends a composition becomes its result: true then, and the text makes no
    // WM_CHAR.
    bool (*onTextInput)(HWND window, const char* utf8);
    // Around the dispatch of a WM_IME_COMPOSITION: the context reads as it stood when the
    // message was made. selectView answers what restoreView puts back.
    uint32_t (*selectView)(UINT message, WPARAM wParam);
    void (*restoreView)(uint32_t previous);
    // The default procedure's WM_IME_SETCONTEXT: which of the system's own windows it would show.
    void (*noteSetContext)(LPARAM lParam);
};
void SetInputMethodHooks(const InputMethodHooks* hooks);  // null: none
const InputMethodHooks* GetInputMethodHooks();

// The running program's directory, with a trailing '/'; empty when unknown.
std::string ProgramDirectory();

// Why a file or folder, as lstat saw it, may have been changed by someone else: in words that
// follow its name ("belongs to another user (uid 1001)", "may be written by others"); empty when
// it is this user's (or, with rootTrusted, root's) and no one else may write it.
std::string ChangeableByOthers(const struct stat& st, bool rootTrusted);
// The same for a folder, which must be one itself and no link ("is a link", "is no folder"),
// with the system's error number for the refusal in *error: a folder no one else could have put
// anything in, nor taken anything out of. The user's own folder and a helper's are judged so.
std::string FolderOpenToOthers(const struct stat& st, bool rootTrusted, int* error);

// The user's own folder, ~/.cache/tessra under the home the user database gives (the same in
// every session, whatever HOME, XDG_CACHE_HOME or XDG_RUNTIME_DIR say), made (mode 0700) where
// missing and taken only while no other user could change it: it and every folder on the way
// from the home down (a link's own and every folder it leads through) this user's or root's,
// and open to no one else's writes. Its path; with the system's error number in *error (0 when
// it may be used) and why in *why when it may not.
std::string UserOwnFolder(int* error, std::string* why);

// The folder a run keeps its passing files in (the file check's verdicts): the session's runtime
// folder (XDG_RUNTIME_DIR) while it is the user's own, no link, and no one else may write in it;
// else UserOwnFolder, and a runtime folder so passed over is said once on standard error, with
// why. Its path and error as UserOwnFolder's.
std::string UserRunFolder(int* error, std::string* why);

// A helper program of ours beside the running program (the OpenGL probe, the file check), judged
// as the user's own folder is before it is run: a regular file and no link, owned by this user or
// by root and written by no one else, in a folder of this user's or root's that no one else may
// write in. Its path when it may be run; otherwise empty, with why in *whyNot (as "the OpenGL
// probe /x/y is ..." follows it in a log line: "... is a link", "... lies in a folder that may
// be written by others").
std::string HelperBeside(const char* name, std::string* whyNot);
// The same in a folder given (with or without its trailing '/').
std::string HelperIn(const std::string& folder, const char* name, std::string* whyNot);

// Starts a helper program of ours (argv[0] its path) with the signals the system gives a new
// program (the calling thread's blocked and ignored ones are not its), and the descriptor `give`
// as its descriptor `as` (none when give < 0); the system's error number, 0 when it started.
int StartHelperProgram(const std::vector<std::string>& argv, int give, int as, pid_t* pid);

// An icon's image file (icon_file.cpp). An icon is at most kIconMaxSide pixels a side.
constexpr int kIconMaxSide = 1024;
struct IconFileResult {
    bool present;         // false: no file of that name
    std::string failure;  // why a file that is there is not used; empty when *surface is set
};
IconFileResult ReadIconFile(const std::string& path, SDL_Surface** surface);

// A record of calls that tests take and read (the disk syncs, the input method's and the pads'
// calls): it keeps the newest `kept` entries only, since in a program that runs for hours no test
// takes it.
constexpr size_t kKeptRecordEntries = 1024;
template <class Record>
void AppendToRecord(Record& record, std::string entry, size_t kept = kKeptRecordEntries) {
    if (record.size() >= kept) record.erase(record.begin(), record.end() - (kept - 1));
    record.push_back(std::move(entry));
}

// Lower-case copy for names compared without regard to case.
std::string LowerAscii(const char* text);

}  // namespace plat::detail
