// The public layer: each entry takes the engine lock, runs its body and gives the body's result;
// the scope object releases the lock on every return path.
#include "engine/tessra.h"

#include "engine/base/archive.h"
#include "engine/base/file_access.h"
#include "engine/base/log.h"
#include "engine/base/random.h"
#include "engine/core/engine_lock.h"
#include "engine/core/engine_system.h"
#include "engine/core/window.h"
#include "engine/d3d/d3d.h"
#include "engine/display/display.h"
#include "engine/font/font.h"
#include "engine/graph/graph_table.h"
#include "engine/graphics/draw_front.h"
#include "engine/graphics/graph_management.h"
#include "engine/graphics/graphics_core.h"
#include "engine/image/color_format.h"
#include "engine/image/image_decode.h"
#include "engine/input/input.h"
#include "engine/screen/draw_target.h"
#include "engine/screen/screen.h"
#include "engine/sound/sound.h"
#include "platform/win/time.h"

using tessra::EngineLockScope;

namespace {

// The one body of every entry: takes the engine lock, calls body with the entry's arguments and
// gives its result; the scope releases the lock on every return path. A new entry is one line:
//     int SetSomething(int flag) { return Locked(tessra::SetSomethingBody, flag); }
template <typename Body, typename... Args>
auto Locked(Body body, Args... args) {
    // The scope is built before the body runs and destroyed after its result is made, so the whole
    // body runs under the lock; arguments arrive by value, and pointers arrive as pointers.
    EngineLockScope lock;
    // The result type is the body's own, so entries pass int, pointer and 64-bit results through
    // unchanged.
    return body(args...);
}

}  // namespace

// The whole start-up runs under the lock, so no other thread's entry can interleave with it.
int StartEngine() {
    return Locked(tessra::StartEngineBody);
}
// Per the header, this is taken ahead of StartEngine; it gives 0, or -1 with the cause readable
// through GetEngineStartFailure.
int ClaimOneCopyLock() {
    return Locked(tessra::ClaimOneCopyBody);
}
int LetGoOfOneCopyLock() {
    return Locked(tessra::LetGoOfOneCopyBody);
}
const char* GetEngineStartFailure() {
    return Locked(tessra::GetStartFailureBody);
}
// The game's pump entry gives -1 once quit is set. The message thread runs the body under its own
// lock instead of calling this.
int ProcessMessage() {
    return Locked(tessra::ProcessMessageBody);
}
plat::HWND__* GetEngineWindow() {
    return Locked(tessra::GetEngineWindowBody);
}
// This is the same body the pump calls when a switch request is honoured, here with the caller's
// flag.
int ChangeWindowMode(int windowed) {
    return Locked(tessra::ChangeWindowModeBody, windowed);
}
int SetWindowTitle(const char* title) {
    return Locked(tessra::SetWindowTitleBody, title);
}
int SetLogEnabled(int enabled) {
    return Locked(tessra::SetLogEnabledBody, enabled);
}
int SetRunWhenInactive(int flag) {
    return Locked(tessra::SetRunWhenInactiveBody, flag);
}
int SetWindowIcon(int resourceId) {
    return Locked(tessra::SetWindowIconBody, resourceId);
}
int SetWindowScale(double scale) {
    return Locked(tessra::SetWindowScaleBody, scale);
}

intptr_t OpenEngineFile(const char* fileName) {
    // A lambda fixes the table's two extra arguments, 0 and 1, and still runs inside the lock.
    return Locked([&] { return tessra::OpenViaFileTable(fileName, 0, 1); });
}
int CloseEngineFile(intptr_t handle) {
    return Locked(tessra::CloseViaFileTable, handle);
}
// A negative size gives 0 without touching the table; otherwise the size is converted to size_t
// and passed with a fixed 1.
int64_t ReadEngineFile(void* buffer, int64_t size, intptr_t handle) {
    return Locked([&] {
        return size < 0 ? 0
                        : tessra::ReadViaFileTable(buffer, static_cast<size_t>(size), 1, handle);
    });
}
int SetUseArchive(int flag) {
    return Locked(tessra::SetUseArchiveBody, flag);
}
int SetArchiveExtension(const char* extension) {
    return Locked(tessra::SetArchiveExtensionBody, extension);
}
// The key text goes to the body as given; nothing here checks it.
int SetArchiveKey(const char* keyText) {
    return Locked(tessra::SetArchiveKeyBody, keyText);
}

int SetMouseVisible(int flag) {
    return Locked(tessra::SetMouseVisibleBody, flag);
}
// The results go out through the two pointers; the return value is the body's.
int GetMousePosition(int* x, int* y) {
    return Locked(tessra::GetMousePositionBody, x, y);
}
int SetMousePosition(int x, int y) {
    return Locked(tessra::SetMousePositionBody, x, y);
}
int GetMouseButtons() {
    return Locked(tessra::ReadMouseButtonState);
}
// The scan code is passed as-is to the input layer's state test.
int IsKeyDown(int scanCode) {
    return Locked(tessra::TestKeyStateDown, scanCode);
}
int GetPadCount() {
    return Locked(tessra::CountJoypads);
}
int GetPadInput(int inputDevice) {
    return Locked(tessra::ComposePadStateBits, inputDevice);
}

// This is timeGetTime's millisecond count, which wraps every 2^32 ms, about 49.7 days;
// WaitMilliseconds relies on unsigned differences of it.
uint32_t GetTimeMs() {
    return Locked(plat::timeGetTime);
}
int GetLocalDateTime(int* sixInts) {
    return Locked(tessra::GetLocalDateTimeBody, sixInts);
}
// Draws and reseeding share one generator, and the lock keeps calls from different threads in
// sequence.
uint32_t GetEngineRandom(uint32_t max) {
    return Locked(tessra::GetMtRandom, max);
}
int SeedEngineRandom(uint32_t seed) {
    return Locked(tessra::SeedMtRandom, seed);
}

int SetVsyncWait(int flag) {
    return Locked(tessra::StoreVsyncWaitFlag, flag);
}
// Width and height come back through the pointers.
int GetScreenDimensions(int* width, int* height) {
    return Locked(tessra::ReadScreenSize, width, height);
}
const plat::DDPixelFormat* QueryScreenPixelFormat() {
    return Locked(tessra::GetScreenPixelFormat);
}
uint32_t MakeColor(int r, int g, int b) {
    return Locked(tessra::MakeScreenColor, r, g, b);
}
// The count is passed through, and the lock stays held for the whole wait.
int WaitVerticalBlank(int count) {
    return Locked(tessra::WaitVerticalBlanks, count);
}
// Presenting happens under the lock, like every drawing entry around it.
int PresentFrame() {
    return Locked(tessra::PresentBackBuffer);
}
// All four screen parameters go to the body in the order given.
int SetScreenMode(int width, int height, int colorBits, int refreshRate) {
    return Locked(tessra::ChangeResolution, width, height, colorBits, refreshRate);
}
int SaveScreenToBmp(int x1, int y1, int x2, int y2, const char* fileName) {
    return Locked(tessra::WriteScreenRectToBmp, x1, y1, x2, y2, fileName);
}
const char* GetScreenSaveFailure() {
    return Locked(tessra::GetScreenSaveFailureText);
}
int SetTextureSizeFitting(int flag) {
    return Locked(tessra::SetTextureDivisionFlag, flag);
}

int MakeBlankGraph(int width, int height) {
    return Locked(tessra::CreateBlankGraphDefault, width, height);
}
// logFlag is passed to the release body unchanged.
int DeleteGraphHandle(int graph, int logFlag) {
    return Locked(tessra::ReleaseGraph, graph, logFlag);
}
int DeleteAllGraphHandles(int logFlag) {
    return Locked(tessra::ReleaseAllGraphs, logFlag);
}
int LoadGraphFile(const char* fileName) {
    return Locked(tessra::LoadGraphFromFileDefault, fileName);
}
const char* GetGraphLoadFailure() {
    return Locked(tessra::GetPictureLoadFailure);
}
int IsMovieGraph(int graph) {
    return Locked(tessra::IsGraphMovie, graph);
}
int CreateSubGraph(int x, int y, int width, int height, int sourceGraph) {
    return Locked(tessra::DeriveGraph, x, y, width, height, sourceGraph);
}
int CopyScreenToGraph(int x1, int y1, int x2, int y2, int graph, int flag) {
    return Locked(tessra::CopyDrawScreenToGraph, x1, y1, x2, y2, graph, flag);
}
// The extent comes back through the two pointers.
int GetGraphExtent(int graph, int* width, int* height) {
    return Locked(tessra::QueryGraphExtent, graph, width, height);
}

int EraseDrawTarget() {
    return Locked(tessra::ClearDrawTargetAndRepaint);
}
int PutGraph(int x, int y, int graph, int transparent) {
    return Locked(tessra::DrawGraphAt, x, y, graph, transparent);
}
int PutGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) {
    return Locked(tessra::DrawGraphStretched, x1, y1, x2, y2, graph, transparent);
}
// Scale and angle are doubles here, as in PutGraphRotatedAbout, and both pass unchanged to the
// body.
int PutGraphRotated(int x, int y, double scale, double angle, int graph, int transparent,
                    int turn) {
    return Locked(tessra::DrawGraphRotatedF, x, y, scale, angle, graph, transparent, turn);
}
int PutGraphMirrored(int x, int y, int graph, int transparent) {
    return Locked(tessra::DrawGraphMirrored, x, y, graph, transparent);
}
int PutGraphRotatedAbout(int x1, int y1, int x2, int y2, int px, int py, double scale, double angle,
                         int graph, int transparent) {
    return Locked(tessra::DrawGraphRotatedAbout, x1, y1, x2, y2, px, py, scale, angle, graph,
                  transparent);
}
int DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t color) {
    return Locked(tessra::DrawLineClipped, x1, y1, x2, y2, color);
}
int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t color, int fill) {
    return Locked(tessra::FillOrFrameRectangle, x1, y1, x2, y2, color, fill);
}
int DrawEllipseShape(int x, int y, int radiusX, int radiusY, uint32_t color, int fill) {
    return Locked(tessra::DrawOvalInBounds, x, y, radiusX, radiusY, color, fill);
}
int DrawTextAt(int x, int y, const char* text, uint32_t color, uint32_t edgeColor) {
    return Locked(tessra::DrawStringWithDefaultFont, x, y, text, color, edgeColor);
}

// Each setter below holds the lock only while its body runs, so a value set from one thread is
// complete before another thread's call takes the lock.
int SetDrawFilterMode(int mode) {
    return Locked(tessra::StoreDrawFilterMode, mode);
}
int SetBlendMode(int mode, int param) {
    return Locked(tessra::StoreBlendModeAndParam, mode, param);
}
int SetDrawBrightness(int r, int g, int b) {
    return Locked(tessra::StoreDrawBrightness, r, g, b);
}
int SetRenderTarget(int target) {
    return Locked(tessra::SetDrawTargetAndArea, target);
}
int SetDrawClipRect(int x1, int y1, int x2, int y2) {
    return Locked(tessra::ApplyDrawClipRect, x1, y1, x2, y2);
}
int SetTransparentColor(int r, int g, int b) {
    return Locked(tessra::StoreTransparentColor, r, g, b);
}
int SetNewGraphAlphaChannel(int flag) {
    return Locked(tessra::StoreBlankGraphAlphaFlag, flag);
}

int SetDefaultFontSize(int size) {
    return Locked(tessra::StoreDefaultFontSize, size);
}
int SetDefaultFontThickness(int thickness) {
    return Locked(tessra::StoreDefaultFontThickness, thickness);
}
// The face name and character set go to the body together.
int SetDefaultFontFace(const char* faceName, int charSet) {
    return Locked(tessra::StoreDefaultFontFace, faceName, charSet);
}
int SetDefaultFontType(int type) {
    return Locked(tessra::StoreDefaultFontType, type);
}

// All three arguments pass unchanged to the load body.
int LoadSoundFile(const char* fileName, int bufferCount, int streamValue) {
    return Locked(tessra::CreateSoundFromFile, fileName, bufferCount, streamValue);
}
const char* GetSoundLoadFailure() {
    return Locked(tessra::GetSoundLoadFailureText);
}
const char* GetSoundLoadWarning() {
    return Locked(tessra::GetSoundLoadWarningText);
}
int PlaySoundHandle(int sound, int playType, int fromStart) {
    return Locked(tessra::PlaySoundOnNextBuffer, sound, playType, fromStart);
}
int StopSoundHandle(int sound) {
    return Locked(tessra::StopSoundBuffers, sound);
}
int IsSoundPlaying(int sound) {
    return Locked(tessra::QuerySoundPlaying, sound);
}
// Volume comes before the sound handle here, as it does in SetSoundLoopPosition.
int SetSoundVolume(int volume, int sound) {
    return Locked(tessra::ApplySoundVolume, volume, sound);
}
int SetSoundLoopPosition(int loopStartMs, int sound) {
    return Locked(tessra::SetLoopStartMs, loopStartMs, sound);
}
int SetSoundDataKeepMode(int mode) {
    return Locked(tessra::StoreSoundDataKeepMode, mode);
}

// This is written out instead of going through Locked: the scope must end, releasing the lock,
// before TearDownEngineLock runs, and the result is kept so it can be returned after the teardown.
int ShutdownEngine() {
    int result;
    {
        EngineLockScope lock;
        result = tessra::ShutdownEngineBody();
    }
    tessra::TearDownEngineLock();
    return result;
}

// One lock hold covers open, seek to end, tell and close, so the handle never escapes; a zero
// handle gives -1, and otherwise the size is the position at the end.
int64_t GetEngineFileSize(const char* fileName) {
    return Locked([&]() -> int64_t {
        const intptr_t handle = tessra::OpenViaFileTable(fileName, 0, 1);
        if (handle == 0) return -1;
        tessra::SeekViaFileTable(handle, 0, tessra::kSeekEnd);
        const int64_t size = tessra::TellViaFileTable(handle);
        tessra::CloseViaFileTable(handle);
        return size;
    });
}

int IsEngineFileInArchive(const char* fileName) {
    return Locked(tessra::IsFileInArchiveViaFileTable, fileName);
}

// No lock is taken here: the wait pumps through ProcessMessage, which locks on each pass, so the
// lock is free during each 1 ms sleep.
int WaitMilliseconds(int milliseconds) {
    return tessra::WaitMilliseconds(milliseconds);
}

// A second name for the same unlocked wait.
int WaitMillisecondsEntry(int milliseconds) {
    return tessra::WaitMilliseconds(milliseconds);
}

// The builders and the clip below take no engine lock; their arguments go straight to the body.
int BuildColorFormatEntry(tessra::ColorFormat* format, int32_t bitDepth, uint32_t redMask,
                          uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask) {
    return tessra::BuildColorFormatFromMasks(format, bitDepth, redMask, greenMask, blueMask,
                                             alphaMask);
}

// Same depth and masks as the entry above, but filling a DirectDraw pixel format instead.
int BuildPixelFormatEntry(plat::DDPixelFormat* pixelFormat, int32_t bitDepth, uint32_t redMask,
                          uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask) {
    return tessra::BuildDDPixelFormat(pixelFormat, bitDepth, redMask, greenMask, blueMask,
                                      alphaMask);
}

// rect is non-const and bound is const, so only rect can be changed by the clip; no lock is taken.
int ClipRectEntry(tessra::Rect* rect, const tessra::Rect* bound) {
    return tessra::ClipRectToRect(rect, bound);
}
