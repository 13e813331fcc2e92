// What a movie file may be: the container formats and codecs the media-graph stand-in opens.
// Everything else, a still picture above all (animated or not: GIF, APNG, WebP, TIFF and the
// rest), is no media file to it, refused before any stream of it is read or decoded. The names
// are libavformat's demuxer names and libavcodec's codec names.
#pragma once

#include <cstddef>
#include <cstdint>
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
    "mjpeg",     "mjpegb", "mpeg1video", "mpeg2video", "mpeg4", "msmpeg4v1", "msmpeg4v2",
    "msmpeg4v3", "h264",   "theora",     "vp8",        "vp9",   "flv1",      "svq1",
    "svq3",      "wmv1",   "wmv2",       "wmv3",       "vc1",   "ffv1",
};

// The sound track: PCM of every kind (the codecs named "pcm_..."), and these.
inline constexpr const char* kMovieSoundCodecs[] = {
    "adpcm_ima_wav", "adpcm_ima_qt", "adpcm_ms",   "adpcm_swf", "mp1",    "mp2",
    "mp3",           "aac",          "ac3",        "vorbis",    "opus",   "flac",
    "wmav1",         "wmav2",        "nellymoser", "amr_nb",    "amr_wb",
};

// How many of a file's first bytes CanBeMovieContainer looks at, at most: three transport-stream
// packets of the longest kind, and the time code in front of the first.
inline constexpr size_t kMovieHeadBytes = 4 + 3 * 204;

// Whether a file's first bytes (size of them: all it has when it is shorter than kMovieHeadBytes)
// can begin one of the containers above, by what each starts with: "RIFF....AVI" (AVI), a pack
// header or a sequence header (00 00 01 BA or B3: MPEG program or elementary stream), a sync byte
// 0x47 at the start of each of the first packets of 188 bytes (192 with a time code in front,
// 204 with error-correcting bytes: transport stream), a box type at offset
// 4 (QuickTime, MP4, 3GP), 1A 45 DF A3 (Matroska, WebM), "OggS", "FLV" and the ASF header's
// GUID. A coarse look that lets every movie through: the movie libraries still decide what the
// file is; what fails it is no movie, whatever its name says.
inline bool CanBeMovieContainer(const uint8_t* head, size_t size) {
    auto starts = [head, size](size_t at, const void* bytes, size_t length) {
        return size >= at + length && std::memcmp(head + at, bytes, length) == 0;
    };
    if (head == nullptr) return false;
    if (starts(0, "RIFF", 4) && starts(8, "AVI", 3)) return true;
    static const uint8_t kPack[] = {0x00, 0x00, 0x01, 0xBA};
    static const uint8_t kSequence[] = {0x00, 0x00, 0x01, 0xB3};
    if (starts(0, kPack, 4) || starts(0, kSequence, 4)) return true;
    struct Packets {
        size_t lead, length;
    };
    for (const Packets p : {Packets{0, 188}, Packets{4, 192}, Packets{0, 204}}) {
        size_t seen = 0;
        bool synced = true;
        for (size_t at = p.lead; at < size && seen < 3 && synced; at += p.length, ++seen)
            synced = head[at] == 0x47;
        if (synced && seen == 3) return true;
    }
    static const char* const kBoxes[] = {"ftyp", "moov", "mdat", "free", "skip",
                                         "wide", "pnot", "junk", "uuid", "udta"};
    for (const char* box : kBoxes)
        if (starts(4, box, 4)) return true;
    static const uint8_t kMatroska[] = {0x1A, 0x45, 0xDF, 0xA3};
    static const uint8_t kAsf[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    return starts(0, kMatroska, 4) || starts(0, "OggS", 4) || starts(0, "FLV", 3) ||
           starts(0, kAsf, sizeof kAsf);
}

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
