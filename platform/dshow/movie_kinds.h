// What a movie file may be: the container formats and codecs the media-graph stand-in opens.
// Everything else, a still picture above all (animated or not: GIF, APNG, WebP, TIFF and the
// rest), is no media file to it, refused before any stream of it is read or decoded. The names
// are libavformat's demuxer names and libavcodec's codec names.
#pragma once

#include <cstring>

namespace plat {

// AVI, MPEG program and transport streams, QuickTime and MP4 (with 3GP), Matroska and WebM,
// Ogg, Flash Video, ASF (Windows Media).
inline constexpr const char* kMovieContainers[] = {
    "avi", "mpeg", "mpegts", "mov", "matroska", "ogg", "flv", "asf",
};

// Motion JPEG; MPEG-1, MPEG-2 and MPEG-4 (with Microsoft's MPEG-4 variants); H.264; Theora;
// VP8 and VP9; Sorenson (Spark in Flash Video, Video 1 and 3 in QuickTime); Windows Media
// Video 7, 8 and 9 (VC-1); FFV1, the lossless codec of archived movies.
inline constexpr const char* kMovieVideoCodecs[] = {
    "mjpeg", "mjpegb", "mpeg1video", "mpeg2video", "mpeg4", "msmpeg4v1", "msmpeg4v2",
    "msmpeg4v3", "h264", "theora", "vp8", "vp9", "flv1", "svq1", "svq3", "wmv1", "wmv2",
    "wmv3", "vc1", "ffv1",
};

// The sound track: PCM of every kind (the codecs named "pcm_..."), and these.
inline constexpr const char* kMovieSoundCodecs[] = {
    "adpcm_ima_wav", "adpcm_ima_qt", "adpcm_ms", "adpcm_swf", "mp1", "mp2", "mp3", "aac", "ac3",
    "vorbis", "opus", "flac", "wmav1", "wmav2", "nellymoser", "amr_nb", "amr_wb",
};

inline bool IsMovieVideoCodec(const char* name) {
    for (const char* listed : kMovieVideoCodecs)
        if (std::strcmp(name, listed) == 0) return true;
    return false;
}

inline bool IsMovieSoundCodec(const char* name) {
    if (std::strncmp(name, "pcm_", 4) == 0) return true;
    for (const char* listed : kMovieSoundCodecs)
        if (std::strcmp(name, listed) == 0) return true;
    return false;
}

}  // namespace plat
