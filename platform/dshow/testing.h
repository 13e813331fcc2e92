// Controls that tests use to steer the media-graph stand-in: steps made to fail, the sound
// decoded as it is mixed. Nothing of the program calls these; platform/testing.h gathers every
// folder's, and its Reset() puts them all back.
#pragma once

namespace plat::testing {

// Steps of the media-graph stand-in (platform/dshow) that a test can make fail.
enum class MediaStep {
    kCreateFilterGraph,
    kCreateMultiMediaStream,
    kInitialize,
    kMediaControl,    // the graph's IID_IMediaControl
    kAddVideoStream,  // AddMediaStream of the primary video stream
    kAddAudioStream,  // AddMediaStream of the primary audio stream
    kOpenFile,
    kMediaSeeking,
    kBasicAudio,
    kGetVideoStream,  // GetMediaStream of the primary video stream
    kAMMediaStream,   // the video stream's IID_IAMMediaStream
    kDirectDrawMediaStream,
    kCreateSample,
    kGetSampleSurface,
    kCount
};
// The next n calls of that step fail (a negative count: every one from now on).
void FailMediaStep(MediaStep step, int count);

// While on, a playing movie's sound is decoded as the mixer takes it, on the mixing thread (the
// stepped mixer's caller), where the session's thread would have decoded it ahead: what a test
// mixes never rests on when that thread runs.
void DecodeMovieSoundAsMixed(bool on);

}  // namespace plat::testing

namespace plat::detail {

void ResetMediaControls();

}  // namespace plat::detail
