// A movie container through the media-graph stand-in, as the engine opens one: the file opened
// into a multimedia stream with its video, the desired format read, and its frames converted
// into a surface of that size up to its end: a cost may lie in any frame, not only the first
// few (a frame that grows after 40). As the engine does, the stream is held to a frame
// bound before the file is opened: here frames of up to 32 MB of pixels, the surface this target
// would make; a file whose frame is larger is taken no further than its format.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/ddraw/ddraw.h"
#include "platform/dshow/dshow.h"
#include "platform/win/codepage.h"

using namespace plat;

namespace {

DirectDraw* g_directDraw = nullptr;

// Below the fuzz run's limit on one allocation (64 MB), with room for a decoder's padding.
constexpr uint64_t kSurfaceBytesMax = uint64_t{32} << 20;

bool FitsTheSurface(void*, int width, int height) {
    return uint64_t(width) * uint64_t(height) * 4 <= kSurfaceBytesMax;
}

std::u16string Wide(const char* path) {
    std::vector<WCHAR> w(512);
    MultiByteToWideChar(CP_ACP, 0, path, -1, w.data(), int(w.size()));
    return std::u16string(w.data());
}

// Every frame of the input takes some of its bytes: more updates than that (and than the 30 the
// target always took) would only meet the end again.
void PlayFrames(DirectDrawMediaStream* video, size_t inputSize) {
    DDSURFACEDESC2 format{};
    format.dwSize = sizeof format;
    if (video->GetFormat(&format, nullptr, nullptr, nullptr) != S_OK) return;
    const uint64_t pixels = uint64_t{format.dwWidth} * format.dwHeight;
    if (pixels == 0 || pixels * 4 > kSurfaceBytesMax) return;
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = format.dwWidth;
    d.dwHeight = format.dwHeight;
    d.ddpfPixelFormat = kPixelFormatXrgb32;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    DirectDrawSurface* surface = nullptr;
    if (g_directDraw->CreateSurface(&d, &surface, nullptr) != DD_OK) return;
    DirectDrawStreamSample* sample = nullptr;
    if (video->CreateSample(surface, nullptr, 0, &sample) == S_OK) {
        for (size_t frame = 0; frame < inputSize + 30; ++frame)
            if (sample->Update(0, nullptr, nullptr, 0) != S_OK) break;
        fuzz::Touch(surface->Bits(), size_t(surface->Pitch()) * d.dwHeight);
        sample->Release();
    }
    surface->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitOnce();
    if (g_directDraw == nullptr) {
        if (CreateDirectDraw7(&g_directDraw) != DD_OK || g_directDraw->Initialize(nullptr) != DD_OK)
            fuzz::Fail("no DirectDraw");
    }
    std::FILE* f = std::fopen("fz.mkv", "wb");
    if (!f) fuzz::Fail("cannot write the movie file");
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    FilterGraph* graph = nullptr;
    AMMultiMediaStream* stream = nullptr;
    if (CreateFilterGraph(&graph) != S_OK || CreateMultiMediaStream(&stream) != S_OK)
        fuzz::Fail("no media graph");
    stream->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD, graph);
    stream->SetFrameLimit(16384, kSurfaceBytesMax / 4, FitsTheSurface, nullptr);
    stream->AddMediaStream(g_directDraw, MSPID_PrimaryVideo, 0, nullptr);
    const std::u16string path = Wide((std::string(fuzz::WorkDirectory()) + "/fz.mkv").c_str());
    if (stream->OpenFile(path.c_str(), 0) == S_OK) {
        DirectDrawMediaStream* video = nullptr;
        if (stream->GetMediaStream(MSPID_PrimaryVideo, &video) == S_OK) {
            PlayFrames(video, size);
            video->Release();
        }
    }
    stream->Release();
    graph->Release();
    return 0;
}
