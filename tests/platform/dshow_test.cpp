// The media-graph stand-in over movies the tests make: desired format, frames converted into
// surfaces of each format, synchronous and asynchronous updates on the fake clock, skipping,
// seeking, the end of the stream, the sound track through the stepped mixer, forced failures.
#include "platform/dshow/dshow.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
}

#include "platform/check/check.h"
#include "platform/check/passed_files.h"
#include "platform/ddraw/ddraw.h"
#include "platform/dshow/internal.h"
#include "platform/dsound/dsound.h"
#include "platform/testing.h"
#include "platform/win/codepage.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"
#include "tests/platform/movie_files.h"
#include "tests/platform/movie_files_internal.h"
#include "tests/resident_memory.h"

namespace {

using namespace plat;
namespace pt = plat::testing;
using movie_files::MovieSpec;
using movie_files::PatternPixel;
using movie_files::WithStatedAviFrameSize;

constexpr STREAM_TIME kSecond = 10000000;

std::u16string Wide(const std::string& path) {
    std::vector<WCHAR> w(path.size() * 2 + 2);
    EXPECT_GT(
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, w.data(), static_cast<int>(w.size())), 0);
    return std::u16string(w.data());
}

// How many steps of the surface's own channel widths the pixel at (x, y) is from 0xRRGGBB
// (the color cut down to those widths), the largest of the three channels.
int StepsOff(const DDPixelFormat& f, DirectDrawSurface* s, int x, int y, uint32_t rgb) {
    const int bytes = static_cast<int>(f.rgbBitCount / 8);
    const uint8_t* p = s->Bits() + y * s->Pitch() + x * bytes;
    uint32_t raw = 0;
    for (int i = 0; i < bytes; ++i) raw |= static_cast<uint32_t>(p[i]) << (8 * i);
    int worst = 0;
    const uint32_t masks[3] = {f.redMask, f.greenMask, f.blueMask};
    for (int c = 0; c < 3; ++c) {
        const ChannelMask m = DescribeChannel(masks[c]);
        const int want = static_cast<int>((rgb >> (16 - 8 * c)) & 0xFF) >> (8 - m.width);
        const int got = static_cast<int>((raw & m.mask) >> m.shift);
        worst = std::max(worst, std::abs(want - got));
    }
    return worst;
}

class DshowTest : public ::testing::Test {
protected:
    void SetUp() override {
        pt::Reset();
        pt::SetFakeClock(1000);
        dir_ = ::testing::TempDir() + "dshow_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir_);
        ASSERT_EQ(CreateDirectDraw7(&dd_), DD_OK);
        ASSERT_EQ(dd_->Initialize(nullptr), DD_OK);
    }
    void TearDown() override {
        Close();
        for (DirectDrawSurface* s : surfaces_) s->Release();
        if (ds_ != nullptr) ds_->Release();
        dd_->Release();
        std::filesystem::remove_all(dir_);
        pt::Reset();
    }
    std::string Movie(const MovieSpec& spec, const char* name = "clip.mkv") {
        const std::string path = dir_ + "/" + name;
        EXPECT_TRUE(movie_files::WriteMovie(path, spec));
        return path;
    }
    // The sample, the video stream, the multimedia stream and the graph released, as many as
    // there are: the movie is closed.
    void Close() {
        if (sample_ != nullptr) sample_->Release();
        if (video_ != nullptr) video_->Release();
        if (stream_ != nullptr) stream_->Release();
        if (graph_ != nullptr) graph_->Release();
        sample_ = nullptr;
        video_ = nullptr;
        stream_ = nullptr;
        graph_ = nullptr;
    }
    // Graph, stream with video (and sound), the file opened; with a frame limit (and an
    // acceptor) when given.
    HRESULT Open(const std::string& path, bool sound = true, DWORD maxSide = 0,
                 uint64_t maxPixels = 0, FrameAcceptor accept = nullptr,
                 void* acceptContext = nullptr, DWORD openFlags = 0) {
        EXPECT_EQ(CreateFilterGraph(&graph_), S_OK);
        EXPECT_EQ(CreateMultiMediaStream(&stream_), S_OK);
        EXPECT_EQ(stream_->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD, graph_), S_OK);
        if (maxSide != 0 || maxPixels != 0 || accept != nullptr) {
            EXPECT_EQ(stream_->SetFrameLimit(maxSide, maxPixels, accept, acceptContext), S_OK);
        }
        EXPECT_EQ(stream_->AddMediaStream(dd_, MSPID_PrimaryVideo, 0, nullptr), S_OK);
        if (sound) {
            EXPECT_EQ(stream_->AddMediaStream(nullptr, MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER,
                                              nullptr),
                      S_OK);
        }
        const HRESULT r = stream_->OpenFile(Wide(path).c_str(), openFlags);
        if (r == S_OK) {
            EXPECT_EQ(stream_->GetMediaStream(MSPID_PrimaryVideo, &video_), S_OK);
        }
        // A refusal of the file check is told, with its figures.
        if (r == VFW_E_FILE_REFUSED) {
            const FileCheckVerdict& why = LastFileCheckVerdict();
            std::printf("the file check refused %s: %s (%llu kB, %llu us)\n", path.c_str(),
                        why.reason.c_str(), static_cast<unsigned long long>(why.peakKilobytes),
                        static_cast<unsigned long long>(why.cpuMicroseconds));
        }
        return r;
    }
    DirectDrawSurface* Surface(int w, int h, const DDPixelFormat& format) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = static_cast<DWORD>(w);
        d.dwHeight = static_cast<DWORD>(h);
        d.ddpfPixelFormat = format;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        DirectDrawSurface* s = nullptr;
        EXPECT_EQ(dd_->CreateSurface(&d, &s, nullptr), DD_OK);
        if (s != nullptr) surfaces_.push_back(s);
        return s;
    }
    // The stepped sound device: the test mixes by hand.
    void UseSteppedSoundDevice() {
        pt::UseSteppedMixer(true);
        ASSERT_EQ(CreateDirectSound(&ds_), DS_OK);
        ASSERT_EQ(ds_->Initialize(nullptr), DS_OK);
    }
    // The stepped sound device and a 2-second movie with a 441 Hz tone at 22,050 Hz, opened.
    void OpenToneMovie() {
        ASSERT_NO_FATAL_FAILURE(UseSteppedSoundDevice());
        MovieSpec spec;
        spec.frames = 20;
        spec.toneHz = 441;
        spec.sampleRate = 22050;
        ASSERT_EQ(Open(Movie(spec)), S_OK);
    }
    // The frame number in a 32-bit surface's first pixel.
    static int FrameShown(DirectDrawSurface* s) {
        const uint32_t p = *reinterpret_cast<const uint32_t*>(s->Bits());
        return static_cast<int>((p >> 16) & 0xFF);
    }
    static uint32_t Pixel32(DirectDrawSurface* s, int x, int y) {
        return *reinterpret_cast<const uint32_t*>(s->Bits() + y * s->Pitch() + x * 4) & 0xFFFFFF;
    }

    std::string dir_;
    DirectDraw* dd_ = nullptr;
    IDirectSound* ds_ = nullptr;
    FilterGraph* graph_ = nullptr;
    AMMultiMediaStream* stream_ = nullptr;
    DirectDrawMediaStream* video_ = nullptr;
    DirectDrawStreamSample* sample_ = nullptr;
    std::vector<DirectDrawSurface*> surfaces_;
};

TEST_F(DshowTest, DesiredFormatIsTheFrameSizeAndZeroWithoutVideo) {
    MovieSpec spec;
    spec.width = 40;
    spec.height = 30;
    ASSERT_EQ(Open(Movie(spec)), S_OK);
    DDSURFACEDESC2 d{};
    ASSERT_EQ(video_->GetFormat(&d, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(d.dwWidth, 40u);
    EXPECT_EQ(d.dwHeight, 30u);
    MediaSeeking* seeking = nullptr;
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
    STREAM_TIME stop = 0;
    EXPECT_EQ(seeking->GetStopPosition(&stop), S_OK);
    EXPECT_NEAR(static_cast<double>(stop), 0.6 * kSecond, 0.11 * kSecond);  // 6 frames at 10/s
    seeking->Release();

    // Sound alone: the video stream is there but has no size.
    Close();
    MovieSpec toneOnly;
    toneOnly.codec = movie_files::VideoCodec::kNone;
    toneOnly.toneHz = 440;
    toneOnly.soundSeconds = 0.5;
    ASSERT_EQ(Open(Movie(toneOnly, "tone.mkv")), S_OK);
    ASSERT_EQ(video_->GetFormat(&d, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(d.dwWidth, 0u);
    EXPECT_EQ(d.dwHeight, 0u);
}

TEST_F(DshowTest, MissingAndNonMediaFilesDoNotOpen) {
    const std::string junk = dir_ + "/junk.mkv";
    FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("this is no movie at all", f);
    std::fclose(f);
    EXPECT_LT(Open(dir_ + "/none.mkv"), 0);
    stream_->Release();
    stream_ = nullptr;
    graph_->Release();
    graph_ = nullptr;
    EXPECT_LT(Open(junk), 0);
}

TEST_F(DshowTest, FramesArriveExactIn32BitsAndWithinAStepIn16And24) {
    MovieSpec spec;
    const std::string path = Movie(spec);
    struct Case {
        DDPixelFormat format;
        int tolerance;  // in steps of the surface's own channels
    };
    const Case cases[] = {
        {kPixelFormatXrgb32, 0},
        {MakeRgbPixelFormat(24, 0xFF0000, 0xFF00, 0xFF), 0},
        {kPixelFormat565, 1},
        {kPixelFormat555, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Open(path, false), S_OK);
        DirectDrawSurface* s = Surface(spec.width, spec.height, c.format);
        ASSERT_EQ(video_->CreateSample(s, nullptr, 0, &sample_), S_OK);
        for (int frame = 0; frame < spec.frames; ++frame) {
            ASSERT_EQ(sample_->Update(0, nullptr, nullptr, 0), S_OK) << frame;
            int worst = 0;
            for (int y = 0; y < spec.height; ++y) {
                for (int x = 0; x < spec.width; ++x) {
                    worst = std::max(worst, StepsOff(c.format, s, x, y, PatternPixel(frame, x, y)));
                }
            }
            EXPECT_LE(worst, c.tolerance) << "bits " << c.format.rgbBitCount << " frame " << frame;
        }
        EXPECT_EQ(sample_->Update(0, nullptr, nullptr, 0), MS_S_ENDOFSTREAM);
        Close();
    }
}

TEST_F(DshowTest, AsynchronousUpdatesFollowTheClockAndSetTheEvent) {
    MovieSpec spec;  // 10 frames a second: frame n is due at n x 100 ms
    ASSERT_EQ(Open(Movie(spec), false), S_OK);
    DirectDrawSurface* s = Surface(spec.width, spec.height, kPixelFormatXrgb32);
    ASSERT_EQ(video_->CreateSample(s, nullptr, 0, &sample_), S_OK);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Before running the clock stands: frame 0 is due at once, frame 1 never.
    EXPECT_EQ(sample_->Update(SSUPDATE_ASYNC, event, nullptr, 0), S_OK);
    EXPECT_EQ(FrameShown(s), 0);
    EXPECT_EQ(sample_->Update(SSUPDATE_ASYNC, event, nullptr, 0), MS_S_PENDING);
    EXPECT_EQ(sample_->Update(SSUPDATE_ASYNC, event, nullptr, 0), MS_E_BUSY);
    pt::AdvanceFakeClock(500);
    STREAM_STATE state;
    ASSERT_EQ(stream_->GetState(&state), S_OK);
    EXPECT_EQ(state, STREAMSTATE_STOP);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

    ASSERT_EQ(stream_->SetState(STREAMSTATE_RUN), S_OK);
    pt::AdvanceFakeClock(99);
    ASSERT_EQ(stream_->GetState(&state), S_OK);
    EXPECT_EQ(state, STREAMSTATE_RUN);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(FrameShown(s), 0);
    pt::AdvanceFakeClock(1);
    ASSERT_EQ(stream_->GetState(&state), S_OK);  // the call that completes the update
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(FrameShown(s), 1);
    STREAM_TIME now = 0;
    ASSERT_EQ(stream_->GetTime(&now), S_OK);
    EXPECT_EQ(now, kSecond / 10);
    ResetEvent(event);

    // Paused through the media control, time stands still.
    MediaControl* control = nullptr;
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    ASSERT_EQ(control->Pause(), S_OK);
    pt::AdvanceFakeClock(1000);
    ASSERT_EQ(stream_->GetTime(&now), S_OK);
    EXPECT_EQ(now, kSecond / 10);
    EXPECT_EQ(sample_->Update(SSUPDATE_ASYNC, event, nullptr, 0), MS_S_PENDING);
    control->Release();
    CloseHandle(event);
}

TEST_F(DshowTest, AMovieThatFellBehindSkipsToTheLatestDueFrame) {
    MovieSpec spec;
    spec.frames = 8;
    ASSERT_EQ(Open(Movie(spec), false), S_OK);
    DirectDrawSurface* s = Surface(spec.width, spec.height, kPixelFormatXrgb32);
    ASSERT_EQ(video_->CreateSample(s, nullptr, 0, &sample_), S_OK);
    ASSERT_EQ(stream_->SetState(STREAMSTATE_RUN), S_OK);
    pt::AdvanceFakeClock(450);  // frames 0..4 are due: 4 supersedes the rest
    EXPECT_EQ(sample_->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(FrameShown(s), 4);
    EXPECT_EQ(Pixel32(s, 5, 3), PatternPixel(4, 5, 3));
    EXPECT_EQ(sample_->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0), MS_S_PENDING);
    // Long past the end: the pending update completes with the last frame, then the end.
    pt::AdvanceFakeClock(5000);
    STREAM_STATE state;
    stream_->GetState(&state);
    EXPECT_EQ(FrameShown(s), 7);
    EXPECT_EQ(sample_->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0), MS_S_ENDOFSTREAM);
}

TEST_F(DshowTest, SeekDeliversTheFrameShowingAtThatTime) {
    MovieSpec spec;
    spec.frames = 10;
    ASSERT_EQ(Open(Movie(spec), false), S_OK);
    DirectDrawSurface* s = Surface(spec.width, spec.height, kPixelFormatXrgb32);
    ASSERT_EQ(video_->CreateSample(s, nullptr, 0, &sample_), S_OK);
    struct Case {
        STREAM_TIME time;
        int frame;
    };
    const Case cases[] = {{kSecond * 55 / 100, 5},
                          {0, 0},
                          {kSecond * 9 / 10, 9},
                          {kSecond * 2 / 10, 2},
                          {kSecond * 299 / 1000, 2}};
    for (const Case& c : cases) {
        ASSERT_EQ(stream_->Seek(c.time), S_OK);
        STREAM_TIME now = 0;
        stream_->GetTime(&now);
        EXPECT_EQ(now, c.time);
        ASSERT_EQ(sample_->Update(0, nullptr, nullptr, 0), S_OK);
        EXPECT_EQ(FrameShown(s), c.frame) << c.time;
        EXPECT_EQ(Pixel32(s, 9, 7), PatternPixel(c.frame, 9, 7));
    }
}

TEST_F(DshowTest, SampleOnASurfaceOfItsOwnAndSamplesRefused) {
    MovieSpec spec;
    ASSERT_EQ(Open(Movie(spec), false), S_OK);
    // An 8-bit surface, or one smaller than the frame, cannot take the frames.
    DirectDrawSurface* paletted =
        Surface(spec.width, spec.height,
                DDPixelFormat{32, DDPF_RGB | DDPF_PALETTEINDEXED8, 0, 8, 0, 0, 0, 0});
    EXPECT_LT(video_->CreateSample(paletted, nullptr, 0, &sample_), 0);
    DirectDrawSurface* small = Surface(spec.width - 1, spec.height, kPixelFormatXrgb32);
    EXPECT_LT(video_->CreateSample(small, nullptr, 0, &sample_), 0);
    EXPECT_EQ(sample_, nullptr);
    ASSERT_EQ(video_->CreateSample(nullptr, nullptr, 0, &sample_), S_OK);
    DirectDrawSurface* own = nullptr;
    RECT r{};
    ASSERT_EQ(sample_->GetSurface(&own, &r), S_OK);
    EXPECT_EQ(r.right, spec.width);
    EXPECT_EQ(r.bottom, spec.height);
    ASSERT_EQ(sample_->Update(0, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(sample_->Update(0, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(FrameShown(own), 1);
    EXPECT_EQ(Pixel32(own, 12, 30), PatternPixel(1, 12, 30));
    own->Release();
}

TEST_F(DshowTest, EachStepCanBeMadeToFail) {
    const std::string path = Movie(MovieSpec{});
    FilterGraph* g = nullptr;
    AMMultiMediaStream* m = nullptr;
    pt::FailMediaStep(pt::MediaStep::kCreateFilterGraph, 1);
    EXPECT_LT(CreateFilterGraph(&g), 0);
    EXPECT_EQ(g, nullptr);
    pt::FailMediaStep(pt::MediaStep::kCreateMultiMediaStream, 1);
    EXPECT_LT(CreateMultiMediaStream(&m), 0);
    pt::FailMediaStep(pt::MediaStep::kOpenFile, 1);
    EXPECT_LT(Open(path), 0);
    video_ = nullptr;
    // The step fails once, then works.
    EXPECT_EQ(stream_->OpenFile(Wide(path).c_str(), 0), S_OK);
    struct Case {
        pt::MediaStep step;
        GUID iid;
    };
    const Case cases[] = {{pt::MediaStep::kMediaControl, IID_IMediaControl},
                          {pt::MediaStep::kMediaSeeking, IID_IMediaSeeking},
                          {pt::MediaStep::kBasicAudio, IID_IBasicAudio}};
    for (const Case& c : cases) {
        void* out = nullptr;
        pt::FailMediaStep(c.step, 1);
        EXPECT_LT(graph_->QueryInterface(c.iid, &out), 0);
        EXPECT_EQ(out, nullptr);
    }
    pt::FailMediaStep(pt::MediaStep::kGetVideoStream, 1);
    EXPECT_LT(stream_->GetMediaStream(MSPID_PrimaryVideo, &video_), 0);
    ASSERT_EQ(stream_->GetMediaStream(MSPID_PrimaryVideo, &video_), S_OK);
    for (auto [step, iid] :
         {std::pair{pt::MediaStep::kAMMediaStream, IID_IAMMediaStream},
          std::pair{pt::MediaStep::kDirectDrawMediaStream, IID_IDirectDrawMediaStream}}) {
        void* out = nullptr;
        pt::FailMediaStep(step, 1);
        EXPECT_LT(video_->QueryInterface(iid, &out), 0);
    }
    pt::FailMediaStep(pt::MediaStep::kCreateSample, 1);
    EXPECT_LT(video_->CreateSample(nullptr, nullptr, 0, &sample_), 0);
    ASSERT_EQ(video_->CreateSample(nullptr, nullptr, 0, &sample_), S_OK);
    pt::FailMediaStep(pt::MediaStep::kGetSampleSurface, 1);
    DirectDrawSurface* out = nullptr;
    EXPECT_LT(sample_->GetSurface(&out, nullptr), 0);
    EXPECT_EQ(out, nullptr);
}

// The tone's zero crossings in interleaved stereo: about two per cycle.
int ZeroCrossings(const std::vector<int16_t>& mix) {
    int crossings = 0;
    for (size_t i = 2; i < mix.size(); i += 2) {
        if ((mix[i - 2] < 0) != (mix[i] < 0)) ++crossings;
    }
    return crossings;
}

int Peak(const std::vector<int16_t>& mix) {
    int p = 0;
    for (int16_t x : mix) p = std::max(p, std::abs(static_cast<int>(x)));
    return p;
}

TEST_F(DshowTest, TheSoundTrackPlaysThroughTheMixerOnlyWhileRunning) {
    ASSERT_NO_FATAL_FAILURE(OpenToneMovie());
    EXPECT_EQ(Peak(pt::StepMixer(4410)), 0);  // not running yet
    ASSERT_EQ(stream_->SetState(STREAMSTATE_RUN), S_OK);
    std::vector<int16_t> mix = pt::StepMixer(4410);  // 0.1 s
    EXPECT_GT(Peak(mix), 8000);
    EXPECT_NEAR(ZeroCrossings(mix), 88, 3);  // 441 Hz for 0.1 s
    for (size_t i = 0; i + 1 < mix.size(); i += 2) ASSERT_EQ(mix[i], mix[i + 1]);
    MediaControl* control = nullptr;
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    control->Pause();
    EXPECT_EQ(Peak(pt::StepMixer(4410)), 0);
    // Past the end of the track: silence, the stream still running.
    ASSERT_EQ(stream_->Seek(kSecond * 19 / 10), S_OK);
    ASSERT_EQ(stream_->SetState(STREAMSTATE_RUN), S_OK);
    mix = pt::StepMixer(4410);
    EXPECT_GT(Peak(mix), 8000);
    EXPECT_EQ(Peak(pt::StepMixer(8820)), 0);
    control->Release();
    // Closing takes the movie out of the mix before the device goes.
    Close();
    EXPECT_EQ(Peak(pt::StepMixer(441)), 0);
}

TEST_F(DshowTest, TheMixerNeverWaitsForTheSoundDecoder) {
    ASSERT_NO_FATAL_FAILURE(OpenToneMovie());
    ASSERT_EQ(stream_->SetState(STREAMSTATE_RUN), S_OK);
    // With the decoder busy (a long decode or a seek on another thread), a mix still comes out
    // at once, from what was decoded ahead.
    std::unique_lock<std::mutex> busy(graph_->Session()->sound.decodeMutex);
    std::future<std::vector<int16_t>> mix =
        std::async(std::launch::async, [] { return pt::StepMixer(4410); });
    const bool mixed = mix.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    busy.unlock();
    ASSERT_TRUE(mixed) << "the mixer waited for the decoder";
    const std::vector<int16_t> out = mix.get();
    EXPECT_GT(Peak(out), 8000);
    EXPECT_NEAR(ZeroCrossings(out), 88, 3);
    // After a seek the mixer's next frames are the new place's, the end of the track here.
    ASSERT_EQ(stream_->Seek(kSecond * 19 / 10), S_OK);
    EXPECT_GT(Peak(pt::StepMixer(4410)), 8000);
    EXPECT_EQ(Peak(pt::StepMixer(4410)), 0);
}

// A Matroska file's frame size, where its PixelWidth and PixelHeight are one byte each.
std::vector<uint8_t> WithSmallMatroskaFrameSize(std::vector<uint8_t> b, uint8_t width,
                                                uint8_t height) {
    int found = 0;
    for (size_t i = 0; i + 2 < b.size(); ++i) {
        if (b[i + 1] != 0x81 || (b[i] != 0xB0 && b[i] != 0xBA)) continue;
        b[i + 2] = b[i] == 0xB0 ? width : height;
        found |= b[i] == 0xB0 ? 1 : 2;
    }
    EXPECT_EQ(found, 3) << "no frame size in one byte";
    return b;
}

// The caller's acceptor for frame sizes: takes frames up to a width and height, and keeps the
// largest size it was asked of.
struct SizeAcceptor {
    int maxWidth = 0;
    int maxHeight = 0;
    int askedWidth = 0;
    int askedHeight = 0;
    static bool Accept(void* context, int width, int height) {
        auto* a = static_cast<SizeAcceptor*>(context);
        a->askedWidth = std::max(a->askedWidth, width);
        a->askedHeight = std::max(a->askedHeight, height);
        return width <= a->maxWidth && height <= a->maxHeight;
    }
};

// The frame limit and the acceptor: no frame beyond them is decoded, the limit itself included
// as within. A file that states a frame beyond them, or whose first frame is, opens with that
// size and gives no frame; one that states no size and whose first frame is beyond the limit's
// pixels (the decoder refuses it as it reads the size, which is then unknown) opens without
// video; frames beyond them in a file that states a size within them are not decoded either.
// The acceptor is asked the frame's display size.
TEST_F(DshowTest, NoFrameBeyondTheFrameLimitIsDecoded) {
    const std::string movie = Movie(MovieSpec{});  // 64 x 48
    MovieSpec one;
    one.codec = movie_files::VideoCodec::kMjpeg;
    one.frames = 1;
    one.container = "avi";
    const std::string unstated = dir_ + "/unstated.avi";
    ASSERT_TRUE(movie_files::WriteAll(
        unstated, WithStatedAviFrameSize(movie_files::ReadAll(Movie(one, "one.avi")), 0, 0)));
    MovieSpec odd = one;  // sides that are no multiple of a JPEG block
    odd.width = 36;
    odd.height = 20;
    odd.container = "matroska";
    const std::string oddMovie = Movie(odd, "odd.mkv");
    MovieSpec motion = one;
    motion.container = "matroska";
    const std::string grown = dir_ + "/grown.mkv";
    ASSERT_TRUE(movie_files::WriteAll(
        grown,
        WithSmallMatroskaFrameSize(movie_files::ReadAll(Movie(motion, "motion.mkv")), 32, 24)));
    struct Case {
        const char* what;
        std::string path;
        DWORD maxSide;
        uint64_t maxPixels;
        int acceptWidth, acceptHeight;  // 0: no acceptor
        DWORD width, height;            // what GetFormat tells
        bool frames;
    };
    const Case cases[] = {
        {"no limit", movie, 0, 0, 0, 0, 64, 48, true},
        {"at the limit", movie, 64, 64 * 48, 0, 0, 64, 48, true},
        {"a side beyond", movie, 63, 0, 0, 0, 64, 48, false},
        {"pixels beyond", movie, 0, 64 * 48 - 1, 0, 0, 64, 48, false},
        {"accepted", movie, 0, 0, 64, 48, 64, 48, true},
        {"a stated size not accepted", movie, 0, 0, 64, 47, 64, 48, false},
        {"no size stated, within", unstated, 0, 64 * 48, 0, 0, 64, 48, true},
        {"no size stated, beyond", unstated, 0, 64 * 48 - 1, 0, 0, 0, 0, false},
        {"no size stated, not accepted", unstated, 0, 0, 63, 48, 64, 48, false},
        {"the display size accepted", oddMovie, 0, 0, 36, 20, 36, 20, true},
        {"frames beyond the size stated", grown, 0, 32 * 24, 0, 0, 0, 0, false},
        {"frames not accepted beyond the size stated", grown, 0, 0, 32, 24, 64, 48, false},
        {"frames of another size, no limit", grown, 0, 0, 0, 0, 64, 48, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SizeAcceptor acceptor{c.acceptWidth, c.acceptHeight};
        ASSERT_EQ(Open(c.path, false, c.maxSide, c.maxPixels,
                       c.acceptWidth > 0 ? SizeAcceptor::Accept : nullptr, &acceptor),
                  S_OK);
        DDSURFACEDESC2 desired{};
        desired.dwSize = sizeof desired;
        // A size told of a frame refused is told as one no sample can be made in.
        EXPECT_EQ(video_->GetFormat(&desired, nullptr, nullptr, nullptr),
                  c.frames || c.width == 0 ? S_OK : MS_E_INCOMPATIBLE);
        EXPECT_EQ(desired.dwWidth, c.width);
        EXPECT_EQ(desired.dwHeight, c.height);
        if (desired.dwWidth > 0 && desired.dwHeight > 0) {
            DirectDrawSurface* surface =
                Surface(static_cast<int>(desired.dwWidth), static_cast<int>(desired.dwHeight),
                        kPixelFormatXrgb32);
            ASSERT_EQ(video_->CreateSample(surface, nullptr, 0, &sample_), S_OK);
            EXPECT_EQ(sample_->Update(0, nullptr, nullptr, 0), c.frames ? S_OK : MS_S_ENDOFSTREAM);
        }
        if (c.acceptWidth > 0 && c.frames) {
            EXPECT_EQ(acceptor.askedWidth, c.width);
            EXPECT_EQ(acceptor.askedHeight, c.height);
        }
        Close();
    }
}

// Movies whose first frame cannot be decoded whole open without video, rather than as a frame of
// their stated size made of nothing: a movie with no frame data, one cut inside its first frame.
TEST_F(DshowTest, AMovieWithoutAWholeFirstFrameHasNoVideo) {
    MovieSpec one;
    one.frames = 1;
    const std::vector<uint8_t> movie = movie_files::ReadAll(Movie(one));
    std::vector<uint8_t> cutMovie(movie.begin(), movie.begin() + movie.size() * 2 / 3);
    MovieSpec motion;
    motion.codec = movie_files::VideoCodec::kMjpeg;
    motion.frames = 1;
    motion.container = "avi";
    const std::vector<uint8_t> avi = movie_files::ReadAll(Movie(motion, "one.avi"));
    const std::string movi = "movi", frameTag = "00dc";
    const auto frame = std::search(std::search(avi.begin(), avi.end(), movi.begin(), movi.end()),
                                   avi.end(), frameTag.begin(), frameTag.end());
    ASSERT_LT(frame + 8, avi.end());
    const uint32_t frameBytes = frame[4] | frame[5] << 8 | frame[6] << 16 | frame[7] << 24;
    std::vector<uint8_t> cutAvi(avi.begin(), frame + 8 + frameBytes / 2);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        DWORD width;  // what GetFormat tells
    };
    const Case cases[] = {
        {"whole", avi, 64},
        {"cut inside its first frame", cutAvi, 0},
        {"stating no size, cut inside its first frame", WithStatedAviFrameSize(cutAvi, 0, 0), 0},
        {"a lossless movie cut inside its first frame", cutMovie, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_ + "/clip";
        ASSERT_TRUE(movie_files::WriteAll(path, c.bytes));
        ASSERT_EQ(Open(path, false), S_OK);
        DDSURFACEDESC2 desired{};
        ASSERT_EQ(video_->GetFormat(&desired, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(desired.dwWidth, c.width);
        Close();
    }
}

// A frame is held to what its file holds, a byte at least for each block of 64 x 64 pixels,
// whatever the frame limit allows: a Motion-JPEG AVI of a few kB stating 8,192 x 8,192 (16,384
// blocks) is refused as stated, its size never asked of the acceptor; the same header with the
// file grown past 16 kB is asked and taken, and plays its real frames.
TEST_F(DshowTest, AFrameIsHeldToWhatItsFileHolds) {
    MovieSpec spec;
    spec.codec = movie_files::VideoCodec::kMjpeg;
    spec.frames = 2;
    spec.container = "avi";
    const std::vector<uint8_t> avi = movie_files::ReadAll(Movie(spec, "small.avi"));
    ASSERT_LT(avi.size(), 16384u);
    std::vector<uint8_t> grown = WithStatedAviFrameSize(avi, 8192, 8192);
    ASSERT_FALSE(grown.empty()) << "no stream format";
    grown.resize(16384 + 1024, 0);  // past the movie's end: read by no one
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        DWORD width, height;  // what GetFormat tells
        bool frames;
        int askedWidth;  // the widest frame the acceptor was asked of
    };
    const Case cases[] = {
        {"a file that holds too little", WithStatedAviFrameSize(avi, 8192, 8192), 8192, 8192, false,
         0},
        {"a file that holds enough", grown, 64, 96, true, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_ + "/clip.avi";
        ASSERT_TRUE(movie_files::WriteAll(path, c.bytes));
        // An acceptor that takes every size and keeps the largest it was asked of: a size
        // beyond the file is never asked.
        SizeAcceptor acceptor{8192, 8192};
        ASSERT_EQ(Open(path, false, 8192, 8192 * 8192, SizeAcceptor::Accept, &acceptor), S_OK);
        EXPECT_EQ(acceptor.askedWidth, c.askedWidth);
        DDSURFACEDESC2 desired{};
        desired.dwSize = sizeof desired;
        EXPECT_EQ(video_->GetFormat(&desired, nullptr, nullptr, nullptr),
                  c.frames ? S_OK : MS_E_INCOMPATIBLE);
        EXPECT_EQ(desired.dwWidth, c.width);
        // (A JPEG far less high than its movie states is taken as a field of an interlaced
        // frame: 48 rows make 96.)
        EXPECT_EQ(desired.dwHeight, c.height);
        if (c.frames) {
            DirectDrawSurface* surface =
                Surface(static_cast<int>(desired.dwWidth), static_cast<int>(desired.dwHeight),
                        kPixelFormatXrgb32);
            ASSERT_EQ(video_->CreateSample(surface, nullptr, 0, &sample_), S_OK);
            EXPECT_EQ(sample_->Update(0, nullptr, nullptr, 0), S_OK);
        }
        Close();
    }
}

// The first frame, decoded as the movie opens, is kept for its showing when it is small against
// the frame limit, and let go and decoded again from the same packets when it is larger than a
// sixteenth of it: either way every frame arrives, the first first.
TEST_F(DshowTest, AFirstFrameLargeAgainstTheLimitIsDecodedAgain) {
    MovieSpec spec;
    spec.frames = 3;
    const std::string path = Movie(spec);
    struct Case {
        const char* what;
        uint64_t maxPixels;
        bool kept;
    };
    const Case cases[] = {
        {"no limit", 0, true},
        {"a sixteenth of the limit", 64 * 48 * 16, true},
        {"more than a sixteenth", 64 * 48 * 16 - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Open(path, false, 0, c.maxPixels), S_OK);
        EXPECT_EQ(graph_->Session()->ahead.valid, c.kept);
        DirectDrawSurface* surface = Surface(64, 48, kPixelFormatXrgb32);
        ASSERT_EQ(video_->CreateSample(surface, nullptr, 0, &sample_), S_OK);
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_EQ(sample_->Update(0, nullptr, nullptr, 0), S_OK);
            EXPECT_EQ(FrameShown(surface), frame);
            EXPECT_EQ(Pixel32(surface, 30, 20), PatternPixel(frame, 30, 20));
        }
        EXPECT_EQ(sample_->Update(0, nullptr, nullptr, 0), MS_S_ENDOFSTREAM);
        Close();
    }
}

// Bytes this process has read from files so far.
int64_t BytesRead() {
    FILE* f = std::fopen("/proc/self/io", "r");
    if (f == nullptr) return -1;
    char key[32];
    long long value = 0;
    int64_t read = -1;
    while (std::fscanf(f, "%31s %lld", key, &value) == 2) {
        if (std::string(key) == "rchar:") read = value;
    }
    std::fclose(f);
    return read;
}

// A container with no header of streams shows them as it is read, and nothing of the video is
// decoded to learn its size: yet the file is read no further than its first seconds to open
// it, not to the end of the libraries' reading ahead. Twelve seconds of Flash Video.
TEST_F(DshowTest, AContainerWithNoHeaderIsNotReadToItsEndToOpen) {
    const movie_files::MovieKind* flv = nullptr;
    for (const movie_files::MovieKind& kind : movie_files::ListedMovieKinds())
        if (std::string(kind.name) == "flv-flv1-mp3") flv = &kind;
    ASSERT_NE(flv, nullptr);
    MovieSpec spec = movie_files::KindSpec(*flv, 320, 240, 300);
    spec.fps = 25;
    const std::string path = Movie(spec, "long.flv");
    const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
    const int64_t before = BytesRead();
    ASSERT_GE(before, 0);
    ASSERT_EQ(Open(path, false), S_OK);
    EXPECT_LT(BytesRead() - before, size / 2);
    DirectDrawSurface* surface = Surface(320, 240, kPixelFormatXrgb32);
    ASSERT_EQ(video_->CreateSample(surface, nullptr, 0, &sample_), S_OK);
    EXPECT_EQ(sample_->Update(0, nullptr, nullptr, 0), S_OK);
}

// The last guard: once a movie is opened with a frame limit, no single allocation of the movie
// libraries is larger than one frame at that limit, four bytes a pixel and an eighth more for
// the decoders' padding. (The cap is the process's and only grows: the limit here is larger
// than any other test's.)
TEST_F(DshowTest, TheLibrariesAllocateNoMoreThanOneFrameAtTheLimit) {
    constexpr uint64_t kPixels = uint64_t{96} << 20;
    ASSERT_EQ(Open(Movie(MovieSpec{}), false, 0, kPixels), S_OK);
    void* frame = av_malloc(kPixels * 4);
    EXPECT_NE(frame, nullptr);
    av_free(frame);
    EXPECT_EQ(av_malloc(kPixels * 4 + kPixels / 2 + 1), nullptr);
}

// Every listed kind of movie, at 160 x 120 and at 16 x 16 (or its codec's smallest), opens at
// its size, gives its first frames and plays its 440 Hz tone through the mixer.
TEST_F(DshowTest, EveryListedKindPlaysWithItsSound) {
    ASSERT_NO_FATAL_FAILURE(UseSteppedSoundDevice());
    for (const movie_files::MovieKind& kind : movie_files::ListedMovieKinds()) {
        for (const auto& [width, height] : {std::pair{160, 120}, std::pair{16, 16}}) {
            MovieSpec spec = movie_files::KindSpec(kind, width, height, 4);
            spec.soundSeconds = 0.6;
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(spec.width) + " x " +
                         std::to_string(spec.height));
            ASSERT_EQ(Open(Movie(spec, (std::string("clip") + kind.extension).c_str())), S_OK);
            DDSURFACEDESC2 desired{};
            desired.dwSize = sizeof desired;
            ASSERT_EQ(video_->GetFormat(&desired, nullptr, nullptr, nullptr), S_OK);
            EXPECT_EQ(desired.dwWidth, static_cast<DWORD>(spec.width));
            EXPECT_EQ(desired.dwHeight, static_cast<DWORD>(spec.height));
            DirectDrawSurface* surface = Surface(spec.width, spec.height, kPixelFormatXrgb32);
            ASSERT_EQ(video_->CreateSample(surface, nullptr, 0, &sample_), S_OK);
            EXPECT_EQ(sample_->Update(0, nullptr, nullptr, 0), S_OK);
            EXPECT_EQ(sample_->Update(0, nullptr, nullptr, 0), S_OK);
            ASSERT_EQ(stream_->SetState(STREAMSTATE_RUN), S_OK);
            // Past the codecs' start delays (a tenth of a second for MP3 here), the tone.
            pt::StepMixer(11025);
            const std::vector<int16_t> mix = pt::StepMixer(11025);  // 0.25 s
            EXPECT_GT(Peak(mix), 4000);
            EXPECT_NEAR(ZeroCrossings(mix), 220, 12);  // 440 Hz for 0.25 s
            Close();
        }
    }
}

// What the movie libraries read but no movie is: a still picture (a lone JPEG, a YUV4MPEG
// stream) does not open; a movie container whose video is of no movie codec opens without video,
// and its sound is not played.
TEST_F(DshowTest, OnlyMoviesOpen) {
    MovieSpec jpeg;
    jpeg.codec = movie_files::VideoCodec::kMjpeg;
    jpeg.frames = 1;
    jpeg.container = "mjpeg";
    EXPECT_EQ(Open(Movie(jpeg, "frame.jpg")), VFW_E_UNSUPPORTED_STREAM);
    Close();
    std::string y4m = "YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg\nFRAME\n";
    y4m.resize(y4m.size() + 16 * 16 * 3 / 2, '\x80');
    ASSERT_TRUE(
        movie_files::WriteAll(dir_ + "/frames.y4m", std::vector<uint8_t>(y4m.begin(), y4m.end())));
    EXPECT_EQ(Open(dir_ + "/frames.y4m"), VFW_E_UNSUPPORTED_STREAM);
    Close();

    ASSERT_NO_FATAL_FAILURE(UseSteppedSoundDevice());
    MovieSpec pictures;
    pictures.videoCodec = "png";
    pictures.toneHz = 440;
    ASSERT_EQ(Open(Movie(pictures, "pictures.mkv")), S_OK);
    DDSURFACEDESC2 desired{};
    desired.dwSize = sizeof desired;
    ASSERT_EQ(video_->GetFormat(&desired, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(desired.dwWidth, 0u);
    ASSERT_EQ(stream_->SetState(STREAMSTATE_RUN), S_OK);
    EXPECT_EQ(Peak(pt::StepMixer(4410)), 0);
}

// The tiny files that state vast frames, of every family: a format that is no movie's does not
// open, or opens without video; a movie's is refused, its size told as refused. None gives a
// frame, and none is asked of the acceptor at a size its file could not fill.
TEST_F(DshowTest, NoTinyFileStatingAVastFrameIsDecoded) {
    for (const movie_files::TinyVastFile& file : movie_files::TinyVastFiles()) {
        SCOPED_TRACE(file.name);
        const std::string path = dir_ + "/" + file.name;
        ASSERT_TRUE(movie_files::WriteAll(path, file.bytes));
        SizeAcceptor acceptor{16384, 16384};
        if (Open(path, false, 16384, uint64_t{16384} * 4096, SizeAcceptor::Accept, &acceptor) ==
            S_OK) {
            DDSURFACEDESC2 desired{};
            desired.dwSize = sizeof desired;
            const HRESULT format = video_->GetFormat(&desired, nullptr, nullptr, nullptr);
            if (desired.dwWidth == 0 || desired.dwHeight == 0) {
                EXPECT_EQ(format, S_OK);
            } else {
                EXPECT_EQ(format, MS_E_INCOMPATIBLE)
                    << desired.dwWidth << " x " << desired.dwHeight;
            }
        }
        const int64_t blocks =
            ((acceptor.askedWidth + 63) / 64) * ((acceptor.askedHeight + 63) / 64);
        EXPECT_LE(blocks, static_cast<int64_t>(file.bytes.size()))
            << acceptor.askedWidth << " x " << acceptor.askedHeight;
        Close();
    }
}

// Small files stating vast counts (samples, index entries, fragments and edits, tracks, sound
// channels and rates, codebooks, compressed sizes), which the libraries would expand into
// hundreds of megabytes as they open or read them, and movies whose cost lies past their first
// frames (a frame that grows after 40, a sound that changes after 40 of its frames): each is
// refused, for what opening it would cost or as no movie, or opens and plays its frames (past
// the 40th); either way this process never holds more than the file check lets the costliest
// of them cost, measured whole from before the first file to after the last.
TEST_F(DshowTest, NoSmallFileStatingVastCountsCostsMoreThanItsSizeAllows) {
    ASSERT_NO_FATAL_FAILURE(UseSteppedSoundDevice());
    int refused = 0, played = 0;
    std::vector<movie_files::SmallVastFile> files = movie_files::SmallVastCountFiles();
    for (const movie_files::SmallVastFile& file : movie_files::LateCostFiles())
        files.push_back(file);
    // The libraries are loaded by a plain movie first: their pages are no file's. From there the
    // whole process is measured, to after the last file.
    ASSERT_EQ(Open(Movie(MovieSpec{}, "plain.mkv")), S_OK);
    Close();
    malloc_trim(0);
    tessra_test::ResetResidentPeak();
    const int64_t before = tessra_test::StatusKb("VmRSS:");
    int64_t allowedKb = 0;
    for (const movie_files::SmallVastFile& file : files) {
        if (std::string(file.name).rfind("ogg-", 0) == 0) continue;  // the sound loader's
        SCOPED_TRACE(file.name);
        const std::string path = dir_ + "/" + file.name;
        ASSERT_TRUE(movie_files::WriteAll(path, file.bytes));
        allowedKb = std::max(
            allowedKb, int64_t(FileCheckLimitsFor(file.bytes.size()).memoryBytes >> 10) + 16384);
        const HRESULT opened = Open(path, true, 16384, uint64_t{16384} * 4096);
        if (opened == VFW_E_FILE_REFUSED) {
            ++refused;
            EXPECT_FALSE(LastFileCheckVerdict().reason.empty());
        } else if (opened == S_OK) {
            DDSURFACEDESC2 desired{};
            desired.dwSize = sizeof desired;
            video_->GetFormat(&desired, nullptr, nullptr, nullptr);
            if (desired.dwWidth > 0 && desired.dwWidth <= 1024 && desired.dwHeight > 0 &&
                desired.dwHeight <= 1024) {
                ++played;
                DirectDrawSurface* surface =
                    Surface(int(desired.dwWidth), int(desired.dwHeight), kPixelFormatXrgb32);
                ASSERT_EQ(video_->CreateSample(surface, nullptr, 0, &sample_), S_OK);
                ASSERT_EQ(stream_->SetState(STREAMSTATE_RUN), S_OK);
                for (int frame = 0; frame < 64; ++frame) {
                    pt::AdvanceFakeClock(40);
                    pt::StepMixer(1764);
                    if (sample_->Update(0, nullptr, nullptr, 0) != S_OK) break;
                }
            }
        } else {
            EXPECT_EQ(opened, VFW_E_UNSUPPORTED_STREAM);
        }
        Close();
        for (DirectDrawSurface* surface : surfaces_) surface->Release();
        surfaces_.clear();
        // What the file freed is given back (the peak stays as it was).
        malloc_trim(0);
    }
    // The corpus holds both: what the check refuses, and files whose counts cost little.
    EXPECT_GT(refused, 10);
    EXPECT_GT(played, 10);
    if (tessra_test::kResidentMemoryIsTheProgramsOwn) {
        EXPECT_LE(tessra_test::StatusKb("VmHWM:") - before, allowedKb)
            << "kB, the whole process from before its first file";
    }
}

// A movie opened without its sound gives no sound stream a decoder, in the check or here: the
// sound track's codebooks (24 of 16,384 entries, 25 MB once expanded) cost nothing, and the
// movie's picture opens.
TEST_F(DshowTest, AMovieOpenedWithoutItsSoundDecodesNoSoundStream) {
    const char* const names[] = {"mkv-vorbis-codebooks-24x16384x16.mka",
                                 "ogv-vorbis-codebooks-24x16384x16.ogv"};
    // A plain movie first, so that the libraries' own loading is not counted below.
    const std::string plain = Movie(MovieSpec{}, "plain.mkv");
    ASSERT_EQ(Open(plain, false), S_OK);
    Close();
    int seen = 0;
    for (const movie_files::SmallVastFile& file : movie_files::SmallVastCountFiles()) {
        if (std::find(std::begin(names), std::end(names), std::string(file.name)) ==
            std::end(names))
            continue;
        ++seen;
        SCOPED_TRACE(file.name);
        const std::string path = dir_ + "/" + file.name;
        ASSERT_TRUE(movie_files::WriteAll(path, file.bytes));
        tessra_test::ResetResidentPeak();
        const int64_t before = tessra_test::StatusKb("VmRSS:");
        ASSERT_EQ(Open(path, false), S_OK);
        DDSURFACEDESC2 desired{};
        desired.dwSize = sizeof desired;
        EXPECT_EQ(video_->GetFormat(&desired, nullptr, nullptr, nullptr), S_OK);
        EXPECT_GT(desired.dwWidth, 0u);
        Close();
        if (tessra_test::kResidentMemoryIsTheProgramsOwn) {
            EXPECT_LT(tessra_test::StatusKb("VmHWM:") - before, 12 << 10) << "kB";
        }
    }
    EXPECT_EQ(seen, 2);
}

// A playlist or a concatenation list naming a real movie beside it is not played: no file but
// the one opened is, as inotify sees it.
TEST_F(DshowTest, NoFileButTheOneOpenedIsRead) {
    Movie(MovieSpec{}, "clip.mkv");
    const std::string lists[][2] = {
        {"list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nclip.mkv\n#EXT-X-ENDLIST\n"},
        {"list.ffconcat", "ffconcat version 1.0\nfile clip.mkv\n"},
    };
    for (const auto& [name, text] : lists) {
        SCOPED_TRACE(name);
        const std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_OPEN), 0);
        const HRESULT opened = Open(path, true);
        if (opened == S_OK) {
            DDSURFACEDESC2 desired{};
            ASSERT_EQ(video_->GetFormat(&desired, nullptr, nullptr, nullptr), S_OK);
            EXPECT_EQ(desired.dwWidth, 0u);
        }
        std::vector<std::string> opens;
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                if (e->len > 0) opens.emplace_back(e->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        ::close(watch);
        EXPECT_FALSE(opens.empty());  // the list itself
        for (const std::string& o : opens) EXPECT_EQ(o, name);
        Close();
    }
}

// One Matroska movie whose streams hold those of the movies given, one after the other: its
// container states the first movie's streams (their sizes, rates and channels).
std::vector<uint8_t> JoinedMovie(const std::vector<std::string>& parts) {
    movie_files::detail::MemoryFile out;
    AVFormatContext* o = nullptr;
    if (avformat_alloc_output_context2(&o, nullptr, "matroska", nullptr) < 0) return {};
    o->pb = movie_files::detail::MemoryIo(&out, true);
    AVPacket* packet = av_packet_alloc();
    int64_t offset = 0;  // where the part being copied starts, in AV_TIME_BASE units
    bool written = o->pb != nullptr && packet != nullptr;
    for (size_t i = 0; written && i < parts.size(); ++i) {
        AVFormatContext* in = nullptr;
        written = avformat_open_input(&in, parts[i].c_str(), nullptr, nullptr) == 0;
        for (unsigned k = 0; written && i == 0 && k < in->nb_streams; ++k) {
            AVStream* stream = avformat_new_stream(o, nullptr);
            written = stream != nullptr &&
                      avcodec_parameters_copy(stream->codecpar, in->streams[k]->codecpar) >= 0;
            if (written) stream->time_base = in->streams[k]->time_base;
        }
        if (written && i == 0) written = avformat_write_header(o, nullptr) >= 0;
        written = written && in->nb_streams == o->nb_streams;
        int64_t end = offset;
        while (written && av_read_frame(in, packet) >= 0) {
            const AVRational from = in->streams[packet->stream_index]->time_base;
            const AVRational to = o->streams[packet->stream_index]->time_base;
            av_packet_rescale_ts(packet, from, to);
            const int64_t shift = av_rescale_q(offset, AV_TIME_BASE_Q, to);
            packet->pts += shift;
            packet->dts += shift;
            end = std::max(end, av_rescale_q(packet->pts + std::max<int64_t>(packet->duration, 1),
                                             to, AV_TIME_BASE_Q));
            written = av_interleaved_write_frame(o, packet) >= 0;
        }
        offset = end;
        avformat_close_input(&in);
    }
    if (written) written = av_write_trailer(o) >= 0;
    av_packet_free(&packet);
    movie_files::detail::FreeIo(&o->pb);
    avformat_free_context(o);
    return written ? out.bytes : std::vector<uint8_t>{};
}

// A movie is held to its first frame: a later frame larger in either side is not decoded, and
// no larger size is even asked of the caller's acceptor (one of more pixels the decoder refuses
// as it reads it, before it allocates anything by it); the video ends there and says so, once.
// A smaller frame plays on. The file check passes each: it decodes the first frames only.
TEST_F(DshowTest, AFrameLargerThanTheFirstEndsTheVideo) {
    MovieSpec first;
    first.codec = movie_files::VideoCodec::kMjpeg;
    first.frames = 4;
    const std::string start = Movie(first, "start.mkv");
    struct Case {
        const char* what;
        int width, height;  // of the two frames after the first four
        int frames;         // shown in all
        const char* said;   // in the word on the early end; null: none
    };
    const Case cases[] = {
        {"more pixels", 256, 192, 4, "grows past its first's 64 x 48"},
        {"wider, fewer pixels", 96, 32, 4, "grows from 64 x 48 to 96 x 32"},
        {"smaller", 32, 24, 6, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MovieSpec later = first;
        later.width = c.width;
        later.height = c.height;
        later.frames = 2;
        const std::string path = dir_ + "/joined.mkv";
        const std::vector<uint8_t> joined = JoinedMovie({start, Movie(later, "later.mkv")});
        ASSERT_FALSE(joined.empty());
        ASSERT_TRUE(movie_files::WriteAll(path, joined));
        SizeAcceptor acceptor{4096, 4096};
        ASSERT_EQ(Open(path, false, 4096, 4096 * 4096, SizeAcceptor::Accept, &acceptor), S_OK);
        DirectDrawSurface* surface = Surface(64, 48, kPixelFormatXrgb32);
        ASSERT_EQ(video_->CreateSample(surface, nullptr, 0, &sample_), S_OK);
        int shown = 0;
        while (shown < 10 && sample_->Update(0, nullptr, nullptr, 0) == S_OK) ++shown;
        EXPECT_EQ(shown, c.frames);
        EXPECT_EQ(sample_->Update(0, nullptr, nullptr, 0), MS_S_ENDOFSTREAM);
        EXPECT_LE(acceptor.askedWidth, 64);
        EXPECT_LE(acceptor.askedHeight, 48);
        std::string said;
        EXPECT_EQ(stream_->TakeEarlyEnd(&said), c.said != nullptr ? S_OK : S_FALSE);
        if (c.said != nullptr) {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }
        EXPECT_EQ(stream_->TakeEarlyEnd(&said), S_FALSE);
        Close();
    }
}

// A movie's decoder is held to all its first frames showed, not their size alone: frames of
// another pixel format (bit depth, chroma), or more of them kept than a file of its size may
// hold (a later parameter set of 16 reference frames), end the video there, said once, in every
// container; the 40 frames before play. The file check passes each: it decodes the first
// frames only, and the decoder it reads them with is held alike. Each file is played by a caller
// on time, which takes every frame, and by one a second late at every call (as on a busy
// machine), whose frames are decoded and passed over up to the one due. The whole process is
// measured, from before its first file to after its last, so that what one file leaves held
// counts against the next: it holds no more than the costliest file's bound, beside the surface
// it is shown on. (A machine too busy to read one within its processor time refuses it for that,
// which is no verdict on its frames.)
TEST_F(DshowTest, AFrameOfAnotherFormatOrFramesPastTheBoundEndTheVideo) {
    // The libraries are loaded by a plain movie first: their pages are no file's.
    ASSERT_EQ(Open(Movie(MovieSpec{}, "plain.mkv"), false), S_OK);
    Close();
    const std::vector<movie_files::SmallVastFile> files = movie_files::LateChangeFiles();
    for (const movie_files::SmallVastFile& file : files)
        ASSERT_TRUE(movie_files::WriteAll(dir_ + "/" + file.name, file.bytes));
    malloc_trim(0);
    tessra_test::ResetResidentPeak();
    const int64_t before = tessra_test::StatusKb("VmRSS:");
    int64_t allowedKb = 0;
    int seen = 0;
    for (const movie_files::SmallVastFile& file : files) {
        const std::string name = file.name;
        ASSERT_NE(name.find("-late-"), std::string::npos);
        const int side = name.find("-vp9-") != std::string::npos ? 512 : 1024;
        const bool format = name.find("-refs-1-to-16-") == std::string::npos;
        const uint64_t bound = FileCheckLimitsFor(file.bytes.size()).memoryBytes;
        // The frames kept grow one a frame after the 40th, to 16 references and the frame
        // decoded: where 16 frames pass the bound, they end the video before the file's 17 more.
        // (A file large enough for them plays to its end.)
        const bool pastBound = !format && bound < 16 * (uint64_t{1024} * 1024 * 3 / 2);
        const int64_t surfaceKb = int64_t{side} * side * 4 >> 10;
        // (As for the small files, 16 MB more for the decoder's own state beside its frames.)
        allowedKb = std::max(allowedKb, int64_t(bound >> 10) + surfaceKb + 16384);
        for (const bool late : {false, true}) {
            SCOPED_TRACE(name + (late ? ", the caller late" : ", the caller on time"));
            const HRESULT opened = Open(dir_ + "/" + name, false, 4096, 4096 * 4096);
            if (opened == VFW_E_FILE_REFUSED &&
                LastFileCheckVerdict().outcome == FileCheckOutcome::kOverTime) {
                Close();
                continue;
            }
            ++seen;
            ASSERT_EQ(opened, S_OK);
            DDSURFACEDESC2 desired{};
            desired.dwSize = sizeof desired;
            ASSERT_EQ(video_->GetFormat(&desired, nullptr, nullptr, nullptr), S_OK);
            ASSERT_EQ(desired.dwWidth, static_cast<DWORD>(side));
            DirectDrawSurface* surface = Surface(side, side, kPixelFormatXrgb32);
            ASSERT_EQ(video_->CreateSample(surface, nullptr, 0, &sample_), S_OK);
            int shown = 0, calls = 0;
            if (late) {
                ASSERT_EQ(stream_->SetState(STREAMSTATE_RUN), S_OK);
                for (HRESULT r = S_OK; r != MS_S_ENDOFSTREAM && calls < 100; ++calls) {
                    pt::AdvanceFakeClock(1000);  // 25 frames
                    r = sample_->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0);
                    if (r == S_OK) ++shown;
                }
                EXPECT_LE(calls, 4);  // the 49 or 57 frames are 2 or 3 seconds long
            } else {
                while (shown < 100 && sample_->Update(0, nullptr, nullptr, 0) == S_OK) ++shown;
            }
            std::string said;
            const HRESULT early = stream_->TakeEarlyEnd(&said);
            if (format) {
                if (!late) {
                    EXPECT_EQ(shown, 40);
                }
                EXPECT_EQ(early, S_OK);
                EXPECT_NE(said.find(" pixels follows those of yuv420p"), std::string::npos) << said;
            } else if (pastBound || early == S_OK) {
                if (!late) {
                    EXPECT_GE(shown, 40);
                    EXPECT_LT(shown, 57);
                }
                EXPECT_EQ(early, S_OK);
                const std::string why =
                    "its video ends where its frames would hold more than the " +
                    std::to_string((bound + (1u << 20) - 1) >> 20) +
                    " MB of memory a file of its size may";
                EXPECT_NE(said.find(why), std::string::npos) << said;
            } else if (!late) {
                EXPECT_EQ(shown, 57);
            }
            EXPECT_EQ(stream_->TakeEarlyEnd(&said), S_FALSE);
            Close();
            for (DirectDrawSurface* made : surfaces_) made->Release();
            surfaces_.clear();
            // What the file's frames freed is given back (the peak stays as it was).
            malloc_trim(0);
        }
    }
    EXPECT_EQ(files.size(), 14u);
    EXPECT_GE(seen, 1);
    if (tessra_test::kResidentMemoryIsTheProgramsOwn) {
        EXPECT_LE(tessra_test::StatusKb("VmHWM:") - before, allowedKb)
            << "kB, the whole process from before its first file";
    }
}

// A movie's sound is held to what its decoder opened with: a sound frame of another rate (MPEG
// audio may change it at any frame), which the resampler is not made for, ends the sound there
// and says so, once; the movie plays on.
TEST_F(DshowTest, ASoundFrameUnlikeTheFirstEndsTheSound) {
    ASSERT_NO_FATAL_FAILURE(UseSteppedSoundDevice());
    MovieSpec first;
    first.codec = movie_files::VideoCodec::kMjpeg;
    first.frames = 10;  // a second
    first.toneHz = 440;
    first.soundCodec = "mp2";
    first.sampleRate = 44100;
    MovieSpec later = first;
    later.sampleRate = 22050;
    const std::string path = dir_ + "/joined.mkv";
    const std::vector<uint8_t> joined =
        JoinedMovie({Movie(first, "first.mkv"), Movie(later, "later.mkv")});
    ASSERT_FALSE(joined.empty());
    ASSERT_TRUE(movie_files::WriteAll(path, joined));
    ASSERT_EQ(Open(path), S_OK);
    std::string said;
    // Just before the change: the sound is decoded half a second ahead from there.
    ASSERT_EQ(stream_->Seek(kSecond / 2), S_OK);
    EXPECT_EQ(stream_->TakeEarlyEnd(&said), S_FALSE);
    ASSERT_EQ(stream_->Seek(kSecond * 8 / 10), S_OK);
    EXPECT_EQ(stream_->TakeEarlyEnd(&said), S_OK);
    EXPECT_NE(said.find("its sound ends where a frame of 22050 Hz and 1 channel,"),
              std::string::npos)
        << said;
    EXPECT_EQ(stream_->TakeEarlyEnd(&said), S_FALSE);
    DirectDrawSurface* surface = Surface(64, 48, kPixelFormatXrgb32);
    ASSERT_EQ(video_->CreateSample(surface, nullptr, 0, &sample_), S_OK);
    EXPECT_EQ(sample_->Update(0, nullptr, nullptr, 0), S_OK);
}

// A movie ends when its last stream ends, as a filter graph completes: past a still picture's one
// frame the asynchronous update waits while its sound plays, and the stream ends with the sound;
// a long video with a short sound, or one opened without it, ends with the video. The sound is
// decoded as it is mixed, so what each tenth of a second holds rests on no thread's timing.
TEST_F(DshowTest, AMovieEndsWhenItsLastStreamEnds) {
    ASSERT_NO_FATAL_FAILURE(UseSteppedSoundDevice());
    pt::DecodeMovieSoundAsMixed(true);
    struct Case {
        const char* what;
        int frames;           // at 10 a second
        double soundSeconds;  // 0: none
        bool withSound;       // opened with its sound
        int tenths;           // of a second mixed before the end
        int heard;            // tenths of them that carry the tone
    };
    const Case cases[] = {
        {"one frame and 2 s of sound", 1, 2.0, true, 20, 20},
        {"2 s of video and 0.5 s of sound", 20, 0.5, true, 20, 5},
        {"one frame, opened without its sound", 1, 2.0, false, 1, 0},
        {"2 s of video, no sound track", 20, 0, true, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MovieSpec spec;
        spec.frames = c.frames;
        spec.toneHz = c.soundSeconds > 0 ? 441 : 0;
        spec.sampleRate = 22050;
        spec.soundSeconds = c.soundSeconds;
        ASSERT_EQ(Open(Movie(spec), c.withSound), S_OK);
        ASSERT_EQ(video_->CreateSample(nullptr, nullptr, 0, &sample_), S_OK);
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_EQ(stream_->SetState(STREAMSTATE_RUN), S_OK);
        ASSERT_EQ(sample_->Update(SSUPDATE_ASYNC, event, nullptr, 0), S_OK);  // the first frame
        int tenths = 0, heard = 0;
        HRESULT updated = S_OK;
        while (updated != MS_S_ENDOFSTREAM && tenths < 60) {
            const std::vector<int16_t> mix = pt::StepMixer(4410);
            ++tenths;
            if (Peak(mix) > 4000) ++heard;
            pt::AdvanceFakeClock(100);
            STREAM_STATE state;
            ASSERT_EQ(stream_->GetState(&state), S_OK);
            updated = sample_->Update(SSUPDATE_ASYNC, event, nullptr, 0);
            // Pending (or busy while pending) until the next frame is due or the last stream ends.
            if (updated == MS_S_PENDING || updated == MS_E_BUSY) {
                EXPECT_EQ(state, STREAMSTATE_RUN);
            }
        }
        EXPECT_EQ(updated, MS_S_ENDOFSTREAM);
        EXPECT_EQ(tenths, c.tenths);
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(sample_->Update(SSUPDATE_ASYNC, event, nullptr, 0), MS_S_ENDOFSTREAM);
        CloseHandle(event);
        Close();
    }
}

// A movie is read apart once, not at each open (a graph's, the reopening around a display
// change): a file by what it is once it has been left unchanged, and a copy just made (out of an
// archive) by its bytes, however new. What passed is kept for a program that starts anew; the
// same file with other bytes is read apart again.
TEST_F(DshowTest, AMovieOpenedAgainIsNotReadApartAgain) {
    struct Case {
        const char* what;
        int settleSeconds;
        DWORD openFlags;
        int height;  // bytes no other case opens: a program run whole keeps what passed
    };
    const Case cases[] = {{"by what it is", 0, 0, 40},
                          {"a copy, by its bytes", 3600, AMMSF_COPIEDFILE, 56}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pt::SetStoredFileSettle(c.settleSeconds);
        MovieSpec spec;
        spec.height = c.height;
        spec.frames = 3;
        const std::string path = Movie(spec, "again.mkv");
        const uint64_t sent = pt::FileChecksSent();
        for (int open = 0; open < 3; ++open) {
            ASSERT_EQ(Open(path, true, 0, 0, nullptr, nullptr, c.openFlags), S_OK);
            Close();
            if (open == 1) plat::detail::ForgetPassedFiles();  // as a program starting anew
        }
        EXPECT_EQ(pt::FileChecksSent(), sent + 1);
        spec.frames = 4;
        Movie(spec, "again.mkv");
        ASSERT_EQ(Open(path, true, 0, 0, nullptr, nullptr, c.openFlags), S_OK);
        Close();
        EXPECT_EQ(pt::FileChecksSent(), sent + 2);
    }
}

TEST_F(DshowTest, NamesConvertToUtf16AndBack) {
    struct Case {
        std::string sjis;
        std::u16string wide;
    };
    const Case cases[] = {{"movie.avi", u"movie.avi"},
                          {"\x83\x80\x81\x5B\x83\x72\x81\x5B.mkv", u"\u30e0\u30fc\u30d3\u30fc.mkv"},
                          {"", u""}};
    for (const Case& c : cases) {
        WCHAR wide[32];
        ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, c.sjis.c_str(), -1, wide, 32),
                  static_cast<int>(c.wide.size() + 1));
        EXPECT_EQ(std::u16string(wide), c.wide);
        char back[64];
        ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, back, 64, nullptr, nullptr),
                  static_cast<int>(c.sjis.size() + 1));
        EXPECT_EQ(std::string(back), c.sjis);
    }
    WCHAR tiny[4];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "movie.avi", -1, tiny, 4), 0);
}

}  // namespace
