// The small files stating vast counts of movie_files.h: sample tables, indexes, fragments, edit
// lists, tracks and streams, compressed track data, sound channels, rates and block lengths, and
// Vorbis setups, each written box by box, element by element or page by page (or muxed by
// libavformat and its fields restated where a muxer writes them), in every listed container and
// for every listed sound codec.
#include "tests/platform/movie_files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/bswap.h>
#include <libavutil/crc.h>
}

#include <dlfcn.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/platform/movie_files_internal.h"

namespace movie_files {

namespace {

using namespace detail;

constexpr uint32_t k10M = 10000000;
constexpr uint32_t k1M = 1000000;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Be(uint64_t value, int bytes) {
    Bytes b;
    PutBe(&b, value, bytes);
    return b;
}

Bytes Le(uint64_t value, int bytes) {
    Bytes b;
    PutLe(&b, value, bytes);
    return b;
}

Bytes Str(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes Zeros(size_t n) {
    return Bytes(n, 0);
}

// ---- Compression: zlib linked, bzip2 from the library libavformat itself loads ------------------

Bytes Zlib(const Bytes& plain) {
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 9) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// The bytes then `n` zero bytes through zlib, made without holding the zeros.
Bytes ZlibOf(const Bytes& first, size_t n) {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) return {};
    const Bytes chunk(1 << 16, 0);
    Bytes out;
    uint8_t buffer[1 << 14];
    const auto run = [&](const uint8_t* data, size_t size, int flush) {
        z.next_in = const_cast<uint8_t*>(data);
        z.avail_in = static_cast<uInt>(size);
        int result;
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            result = deflate(&z, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    };
    run(first.data(), first.size(), Z_NO_FLUSH);
    for (size_t left = n; left > 0;) {
        const size_t take = std::min(left, chunk.size());
        left -= take;
        run(chunk.data(), take, Z_NO_FLUSH);
    }
    run(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// The bytes then `n` zero bytes through bzip2; empty where the library is not there.
Bytes Bzip2Of(const Bytes& first, size_t n) {
    using Compress = int (*)(char*, unsigned*, char*, unsigned, int, int, int);
    static const Compress compress = [] {
        void* lib = dlopen("libbz2.so.1.0", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) lib = dlopen("libbz2.so.1", RTLD_NOW | RTLD_LOCAL);
        return lib != nullptr ? reinterpret_cast<Compress>(dlsym(lib, "BZ2_bzBuffToBuffCompress"))
                              : nullptr;
    }();
    if (compress == nullptr) return {};
    std::vector<char> plain(first.begin(), first.end());
    plain.resize(first.size() + n, 0);
    unsigned size = static_cast<unsigned>(plain.size() / 100 + 4096);
    std::vector<char> out(size);
    if (compress(out.data(), &size, plain.data(), static_cast<unsigned>(plain.size()), 9, 0, 0) !=
        0)
        return {};
    return Bytes(out.begin(), out.begin() + size);
}

// One key frame of the codec at 16 x 16, grey, its headers in band (MPEG-4 video's VOL, MPEG-1's
// sequence header): the picture each file carries beside its vast counts, so that the engine
// takes it for a movie it can play. Made once a process.
const Bytes& KeyFrame(const char* name) {
    static std::mutex mutex;
    static std::map<std::string, Bytes> made;
    const std::lock_guard<std::mutex> hold(mutex);
    Bytes& frame = made[name];
    if (!frame.empty()) return frame;
    const int level = av_log_get_level();  // the encoders' banners are no news
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* encoder = avcodec_find_encoder_by_name(name);
    AVCodecContext* c = encoder != nullptr ? avcodec_alloc_context3(encoder) : nullptr;
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (c != nullptr && picture != nullptr && packet != nullptr) {
        SetCommon(c, false);
        c->width = 16;
        c->height = 16;
        c->time_base = AVRational{1, 25};
        c->framerate = AVRational{25, 1};
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->gop_size = 1;
        picture->format = c->pix_fmt;
        picture->width = 16;
        picture->height = 16;
        if (avcodec_open2(c, encoder, nullptr) == 0 && av_frame_get_buffer(picture, 0) == 0) {
            for (int plane = 0; plane < 3; ++plane)
                std::memset(picture->data[plane], 0x80,
                            static_cast<size_t>(picture->linesize[plane]) * (plane == 0 ? 16 : 8));
            picture->pts = 0;
            if (avcodec_send_frame(c, picture) == 0 && avcodec_send_frame(c, nullptr) == 0 &&
                avcodec_receive_packet(c, packet) == 0)
                frame.assign(packet->data, packet->data + packet->size);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&c);
    av_log_set_level(level);
    return frame;
}

const Bytes& Mpeg4Frame() {
    return KeyFrame("mpeg4");
}

// ---- The files made, with what each states --------------------------------------------------

struct Made {
    std::vector<SmallVastFile> files;
    std::set<std::string> taken;
    void Add(const std::string& name, Bytes bytes, std::vector<StatedCount> stated) {
        static std::deque<std::string> names;
        if (bytes.empty() || bytes.size() > kSmallVastMostBytes || !taken.insert(name).second)
            return;
        names.push_back(name);
        files.push_back({names.back().c_str(), std::move(bytes), std::move(stated)});
    }
};

// A count as written at the `nth` place a marker stands, `offset` bytes on.
StatedCount At(const std::string& marker, size_t offset, int width, bool bigEndian, uint64_t value,
               int nth = 0) {
    return {marker, offset, width, bigEndian, value, nth, 0};
}

// A marker standing at least `times` times.
StatedCount Times(const std::string& marker, uint64_t times) {
    return {marker, 0, 0, false, 0, 0, times};
}

// ---- MP4 and QuickTime: boxes ----------------------------------------------------------------

Bytes Box(const char* type, const Bytes& payload) {
    return Concat({Be(8 + payload.size(), 4), Bytes(type, type + 4), payload});
}

Bytes FullBox(const char* type, int version, uint32_t flags, const Bytes& payload) {
    return Box(type, Concat({Be(static_cast<uint64_t>(version) << 24 | flags, 4), payload}));
}

Bytes Matrix() {
    return Concat({Be(0x10000, 4), Be(0, 4), Be(0, 4), Be(0, 4), Be(0x10000, 4), Be(0, 4), Be(0, 4),
                   Be(0, 4), Be(0x40000000, 4)});
}

Bytes Mvhd(uint32_t tracks) {
    return FullBox("mvhd", 0, 0,
                   Concat({Be(0, 8), Be(1000, 4), Be(1000, 4), Be(0x10000, 4), Be(0x100, 2),
                           Zeros(10), Matrix(), Zeros(24), Be(tracks + 1, 4)}));
}

Bytes Tkhd(uint32_t id, bool audio) {
    return FullBox("tkhd", 0, 3,
                   Concat({Be(0, 8), Be(id, 4), Be(0, 4), Be(1000, 4), Zeros(8), Be(0, 4),
                           Be(audio ? 0x100 : 0, 2), Be(0, 2), Matrix(),
                           Be(audio ? 0 : 16 << 16, 4), Be(audio ? 0 : 16 << 16, 4)}));
}

Bytes Mdhd(uint32_t timescale) {
    return FullBox("mdhd", 0, 0,
                   Concat({Be(0, 8), Be(timescale, 4), Be(timescale, 4), Be(0x55C4, 2), Be(0, 2)}));
}

Bytes Hdlr(bool audio) {
    return FullBox("hdlr", 0, 0,
                   Concat({Be(0, 4), Str(audio ? "soun" : "vide"), Zeros(12), Bytes{0}}));
}

// An MPEG-4 elementary stream descriptor of the object type, its decoder's config after.
Bytes Esds(uint8_t objectType, const Bytes& config) {
    const Bytes specific = Concat({Bytes{5, static_cast<uint8_t>(config.size())}, config});
    const Bytes decoder =
        Concat({Bytes{4, static_cast<uint8_t>(13 + specific.size()), objectType, 0x15}, Be(0, 3),
                Be(0, 4), Be(0, 4), specific});
    const Bytes es = Concat({Bytes{3, static_cast<uint8_t>(3 + decoder.size() + 3)}, Be(1, 2),
                             Bytes{0}, decoder, Bytes{6, 1, 2}});
    return FullBox("esds", 0, 0, es);
}

// A video sample entry of the fourcc, 16 x 16, its boxes after.
Bytes VideoEntry(const char* fourcc, const Bytes& boxes = {}) {
    return Box(fourcc, Concat({Zeros(6), Be(1, 2), Zeros(16), Be(16, 2), Be(16, 2), Be(0x480000, 4),
                               Be(0x480000, 4), Be(0, 4), Be(1, 2), Zeros(32), Be(24, 2),
                               Be(0xFFFF, 2), boxes}));
}

// A sound sample entry (version 0: 16.16 rate) of the fourcc.
Bytes SoundEntry(const char* fourcc, uint16_t channels, uint32_t rate, const Bytes& boxes = {}) {
    return Box(fourcc, Concat({Zeros(6), Be(1, 2), Be(0, 2), Be(0, 2), Be(0, 4), Be(channels, 2),
                               Be(16, 2), Be(0, 2), Be(0, 2), Be(uint64_t{rate} << 16, 4), boxes}));
}

Bytes Stsd(const Bytes& entry) {
    return FullBox("stsd", 0, 0, Concat({Be(1, 4), entry}));
}

// The sample tables: stts of one run, stsc of one run of chunks, stsz of a constant size, one
// chunk offset; the counts given.
struct Tables {
    uint32_t samples = 1;
    uint32_t sampleSize = 0;  // 0: the key frame's
    uint32_t perChunk = 1;
    uint32_t chunks = 1;
    Bytes extra;  // other boxes of the sample table (ctts, stss, a table's vast entry count)
};

Bytes Stbl(const Bytes& stsd, const Tables& t) {
    if (t.samples == 0) {  // no sample: the fragments hold them
        return Box("stbl",
                   Concat({stsd, FullBox("stts", 0, 0, Be(0, 4)), FullBox("stsc", 0, 0, Be(0, 4)),
                           FullBox("stsz", 0, 0, Be(0, 8)), FullBox("stco", 0, 0, Be(0, 4))}));
    }
    Bytes offsets;
    for (uint32_t i = 0; i < std::min<uint32_t>(t.chunks, 4); ++i) PutBe(&offsets, 48 + i, 4);
    return Box(
        "stbl",
        Concat({stsd, FullBox("stts", 0, 0, Concat({Be(1, 4), Be(t.samples, 4), Be(1, 4)})),
                FullBox("stsc", 0, 0, Concat({Be(1, 4), Be(1, 4), Be(t.perChunk, 4), Be(1, 4)})),
                FullBox("stsz", 0, 0,
                        Concat({Be(t.sampleSize != 0 ? t.sampleSize : Mpeg4Frame().size(), 4),
                                Be(t.samples, 4)})),
                FullBox("stco", 0, 0, Concat({Be(t.chunks, 4), offsets})), t.extra}));
}

Bytes Trak(uint32_t id, bool audio, uint32_t timescale, const Bytes& stbl, const Bytes& edts = {}) {
    const Bytes header = audio ? FullBox("smhd", 0, 0, Be(0, 4)) : FullBox("vmhd", 0, 1, Zeros(8));
    const Bytes dinf =
        Box("dinf", FullBox("dref", 0, 0, Concat({Be(1, 4), FullBox("url ", 0, 1, {})})));
    return Box("trak", Concat({Tkhd(id, audio), edts,
                               Box("mdia", Concat({Mdhd(timescale), Hdlr(audio),
                                                   Box("minf", Concat({header, dinf, stbl}))}))}));
}

// A video track of mp4v samples with the tables given.
Bytes VideoTrak(uint32_t id, const Tables& t, const Bytes& edts = {}) {
    return Trak(id, false, 1000, Stbl(Stsd(VideoEntry("mp4v")), t), edts);
}

Bytes Ftyp() {
    return Box("ftyp", Concat({Str("isom"), Be(0x200, 4), Str("isommp41")}));
}

// Every chunk offset of every stco box (those the box holds) pointed at the last media box's
// data, where the key frame is: each track's samples start there.
Bytes PointChunksAtMedia(Bytes b) {
    size_t media = std::string::npos;
    for (size_t at = 4; at + 4 <= b.size(); ++at)
        if (std::memcmp(b.data() + at, "mdat", 4) == 0) media = at + 4;
    if (media == std::string::npos) return b;
    for (size_t at = 4; at + 12 <= b.size(); ++at) {
        if (std::memcmp(b.data() + at, "stco", 4) != 0) continue;
        const size_t end = at - 4 +
                           (size_t{b[at - 4]} << 24 | size_t{b[at - 3]} << 16 |
                            size_t{b[at - 2]} << 8 | b[at - 1]);
        for (size_t entry = at + 12; entry + 4 <= std::min(end, b.size()); entry += 4)
            for (int i = 0; i < 4; ++i) b[entry + i] = static_cast<uint8_t>(media >> (24 - 8 * i));
    }
    return b;
}

// The file: ftyp, moov of the tracks (and what else it is given), then what follows it, and
// a media box holding the key frame.
Bytes Mp4(const std::vector<Bytes>& traks, const Bytes& moovExtra = {}, const Bytes& after = {}) {
    Bytes moov = Mvhd(static_cast<uint32_t>(traks.size()));
    for (const Bytes& t : traks) moov.insert(moov.end(), t.begin(), t.end());
    moov.insert(moov.end(), moovExtra.begin(), moovExtra.end());
    return PointChunksAtMedia(
        Concat({Ftyp(), Box("moov", moov), after, Box("mdat", Mpeg4Frame())}));
}

// Padded with a free box to `size` bytes where it is shorter.
Bytes PadMp4(Bytes b, size_t size) {
    if (b.size() + 8 <= size) b = Concat({b, Box("free", Zeros(size - b.size() - 8))});
    return b;
}

void AddMov(Made& made) {
    const std::string stsz = "stsz";
    // One track of ten million samples of one constant size, as its stsz states them; then two
    // and four such tracks.
    Tables vast;
    vast.samples = k10M;
    vast.perChunk = k10M;
    made.Add("mov-stsz-10M.mp4", PadMp4(Mp4({VideoTrak(1, vast)}), 658),
             {At(stsz, 12, 4, true, k10M)});
    made.Add("mov-stsz-10M-2tracks.mp4", Mp4({VideoTrak(1, vast), VideoTrak(2, vast)}),
             {At(stsz, 12, 4, true, k10M, 1), Times("trak", 2)});
    made.Add("mov-stsz-10M-4tracks.mp4",
             PadMp4(Mp4({VideoTrak(1, vast), VideoTrak(2, vast), VideoTrak(3, vast),
                         VideoTrak(4, vast)}),
                    3584),
             {At(stsz, 12, 4, true, k10M, 3), Times("trak", 4)});
    // Each table with a vast entry count of which the file holds a few entries.
    struct TableCount {
        const char* name;
        const char* box;
        int version;
        Bytes before;  // the box's fields before its entry count
    };
    const TableCount tables[] = {
        {"mov-stts-entries-10M.mp4", "stts", 0, {}},
        {"mov-stsc-entries-10M.mp4", "stsc", 0, {}},
        {"mov-stco-entries-10M.mp4", "stco", 0, {}},
        {"mov-co64-entries-10M.mp4", "co64", 0, {}},
        {"mov-ctts-entries-10M.mp4", "ctts", 0, {}},
        {"mov-stss-entries-10M.mp4", "stss", 0, {}},
        {"mov-stsz-entries-10M.mp4", "stsz", 0, Be(0, 4)},
        {"mov-stz2-entries-10M.mp4", "stz2", 0, Be(4, 4)},  // 4-bit sizes
    };
    for (const TableCount& tc : tables) {
        Tables t;
        t.samples = 16;
        t.perChunk = 16;
        // The vast box stands first, where the demuxer meets it before the plain one of its name.
        const Bytes vastBox =
            FullBox(tc.box, tc.version, 0, Concat({tc.before, Be(k10M, 4), Bytes(64, 0x01)}));
        const Bytes stbl = Box("stbl", Concat({Stsd(VideoEntry("mp4v")), vastBox}));
        const Bytes rest = Stbl({}, t);  // the other tables after it
        Bytes joined = stbl;
        joined.insert(joined.end(), rest.begin() + 8, rest.end());
        for (int i = 0; i < 4; ++i) joined[i] = static_cast<uint8_t>(joined.size() >> (24 - 8 * i));
        made.Add(tc.name, Mp4({Trak(1, false, 1000, joined)}),
                 {At(tc.box, 8 + tc.before.size(), 4, true, k10M)});
    }
    // Ten million samples each given a composition offset by one ctts run (stss lists its key
    // frames one by one: its vast count is above).
    Tables ctts = vast;
    ctts.extra = FullBox("ctts", 0, 0, Concat({Be(1, 4), Be(k10M, 4), Be(1, 4)}));
    made.Add("mov-ctts-run-10M.mp4", Mp4({VideoTrak(1, ctts)}), {At("ctts", 12, 4, true, k10M)});
    // Edit lists: ten edits over a million samples; and an edit list stating ten million.
    Tables million;
    million.samples = k1M;
    million.perChunk = k1M;
    Bytes edits = Be(10, 4);
    for (int i = 0; i < 10; ++i) {
        PutBe(&edits, k1M, 4);      // the whole media each time: a million milliseconds
        PutBe(&edits, 0, 4);        // from its start
        PutBe(&edits, 0x10000, 4);  // rate
    }
    made.Add("mov-elst-10x1M.mp4",
             PadMp4(Mp4({VideoTrak(1, million, Box("edts", FullBox("elst", 0, 0, edits)))}), 802),
             {At("elst", 8, 4, true, 10), At(stsz, 12, 4, true, k1M)});
    made.Add("mov-elst-entries-10M.mp4",
             Mp4({VideoTrak(
                 1, million,
                 Box("edts", FullBox("elst", 0, 0, Concat({Be(k10M, 4), Bytes(48, 0x01)}))))}),
             {At("elst", 8, 4, true, k10M)});
    // Fragments: a trun of ten million samples that take the track's defaults, no byte each.
    Tables empty;
    empty.samples = 0;
    empty.perChunk = 0;
    empty.chunks = 0;
    const Bytes mvex =
        Box("mvex",
            FullBox("trex", 0, 0,
                    Concat({Be(1, 4), Be(1, 4), Be(1, 4), Be(Mpeg4Frame().size(), 4), Be(0, 4)})));
    // A fragment of the samples, each of the track's default size (the key frame's), the first
    // at the data of the media box that follows it.
    const auto moof = [](uint32_t samples) {
        const auto made = [&](uint32_t offset) {
            return Box(
                "moof",
                Concat({FullBox("mfhd", 0, 0, Be(1, 4)),
                        Box("traf", Concat({FullBox("tfhd", 0, 0x020000, Be(1, 4)),
                                            FullBox("trun", 0, 1,
                                                    Concat({Be(samples, 4), Be(offset, 4)}))}))}));
        };
        const Bytes box = made(static_cast<uint32_t>(made(0).size() + 8));
        return Concat({box, Box("mdat", Mpeg4Frame())});
    };
    made.Add("mov-trun-10M.mp4", PadMp4(Mp4({VideoTrak(1, empty)}, mvex, moof(k10M)), 762),
             {At("trun", 8, 4, true, k10M)});
    made.Add("mov-trun-10M-10moofs.mp4",
             Mp4({VideoTrak(1, empty)}, mvex,
                 Concat({moof(k10M), moof(k10M), moof(k10M), moof(k10M), moof(k10M), moof(k10M),
                         moof(k10M), moof(k10M), moof(k10M), moof(k10M)})),
             {At("trun", 8, 4, true, k10M, 9), Times("moof", 10)});
    // The fragments' random access index stating ten million entries, and a segment index
    // stating the most references it can.
    const Bytes tfra =
        FullBox("tfra", 1, 0, Concat({Be(1, 4), Be(0, 4), Be(k10M, 4), Bytes(76, 0x01)}));
    const Bytes mfra = Box("mfra", Concat({tfra, FullBox("mfro", 0, 0, Be(24 + tfra.size(), 4))}));
    Bytes withMfra = Mp4({VideoTrak(1, empty)}, mvex, moof(16));
    withMfra = Concat({withMfra, mfra});
    made.Add("mov-tfra-10M.mp4", withMfra, {At("tfra", 16, 4, true, k10M)});
    const Bytes sidx = FullBox("sidx", 0, 0,
                               Concat({Be(1, 4), Be(1000, 4), Be(0, 4), Be(0, 4), Be(0, 2),
                                       Be(65535, 2), Bytes(120, 0x01)}));
    made.Add("mov-sidx-65535.mp4", Mp4({VideoTrak(1, empty)}, mvex, Concat({sidx, moof(16)})),
             {At("sidx", 26, 2, true, 65535)});
    // A compressed movie box: the ten-million-sample moov through zlib; and one stating two
    // gigabytes unpacked.
    const Bytes plainMoov = Box("moov", Concat({Mvhd(1), VideoTrak(1, vast)}));
    const Bytes packed = Zlib(plainMoov);
    const auto cmov = [](uint32_t size, const Bytes& data) {
        return Box("moov", Box("cmov", Concat({Box("dcom", Str("zlib")),
                                               Box("cmvd", Concat({Be(size, 4), data}))})));
    };
    made.Add("mov-cmov-stsz-10M.mov",
             Concat({Ftyp(), cmov(static_cast<uint32_t>(plainMoov.size()), packed),
                     Box("mdat", Bytes(16, 0x11))}),
             {At("cmvd", 4, 4, true, plainMoov.size())});
    made.Add("mov-cmov-2G.mov",
             Concat({Ftyp(), cmov(0x7FFFFFFF, packed), Box("mdat", Bytes(16, 0x11))}),
             {At("cmvd", 4, 4, true, 0x7FFFFFFF)});
    // Many tracks: two hundred AAC tracks, each a sound decoder.
    std::vector<Bytes> aac;
    for (uint32_t i = 1; i <= 200; ++i) {
        Tables t;
        aac.push_back(Trak(i, true, 44100,
                           Stbl(Stsd(SoundEntry("mp4a", 2, 44100, Esds(0x40, {0x12, 0x10}))), t)));
    }
    made.Add("mov-aac-200tracks.mp4", Mp4(aac), {Times("trak", 200)});
    std::vector<Bytes> video;
    for (uint32_t i = 1; i <= 200; ++i) video.push_back(VideoTrak(i, Tables{}));
    made.Add("mov-mp4v-200tracks.mp4", Mp4(video), {Times("trak", 200)});
}

// ---- Matroska: EBML elements -----------------------------------------------------------------

Bytes Id(uint32_t id) {
    Bytes b;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) != 0 || !b.empty()) b.push_back(static_cast<uint8_t>(id >> shift));
    return b;
}

Bytes Vint(uint64_t n) {
    int length = 1;
    while (length < 8 && n >= (uint64_t{1} << (7 * length)) - 1) ++length;
    Bytes b = Be(n, length);
    b[0] |= static_cast<uint8_t>(0x80 >> (length - 1));
    return b;
}

Bytes El(uint32_t id, const Bytes& payload) {
    return Concat({Id(id), Vint(payload.size()), payload});
}

Bytes Uint(uint32_t id, uint64_t v) {
    int n = 1;
    while (n < 8 && (v >> (8 * n)) != 0) ++n;
    return El(id, Be(v, n));
}

Bytes Float(uint32_t id, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return El(id, Be(bits, 8));
}

Bytes Text(uint32_t id, const std::string& s) {
    return El(id, Str(s));
}

constexpr uint32_t kTrackEntry = 0xAE, kCodecPrivate = 0x63A2, kContentEncodings = 0x6D80;
constexpr uint32_t kCluster = 0x1F43B675, kSimpleBlock = 0xA3;

std::string IdText(uint32_t id) {
    const Bytes b = Id(id);
    return std::string(b.begin(), b.end());
}

// A track of the codec: its number, video (16 x 16) or sound (rate, channels), its private data
// and its encodings.
struct MkvTrack {
    uint32_t number = 1;
    const char* codec = "V_MPEG4/ISO/ASP";
    bool audio = false;
    double rate = 48000;
    uint64_t channels = 2;
    Bytes privateData;
    Bytes encodings;
};

Bytes TrackEntry(const MkvTrack& t) {
    Bytes b = Concat({Uint(0xD7, t.number), Uint(0x73C5, t.number), Uint(0x83, t.audio ? 2 : 1),
                      Text(0x86, t.codec)});
    if (!t.privateData.empty()) b = Concat({b, El(kCodecPrivate, t.privateData)});
    if (t.audio)
        b = Concat({b, El(0xE1, Concat({Float(0xB5, t.rate), Uint(0x9F, t.channels)}))});
    else
        b = Concat({b, El(0xE0, Concat({Uint(0xB0, 16), Uint(0xBA, 16)}))});
    return El(kTrackEntry, Concat({b, t.encodings}));
}

// ContentEncodings of one compression (0 zlib, 1 bzip2) over frames (scope 1), private data (2)
// or both.
Bytes Compression(int algorithm, int scope) {
    return El(kContentEncodings,
              El(0x6240, Concat({Uint(0x5031, 0), Uint(0x5032, scope), Uint(0x5033, 0),
                                 El(0x5034, Uint(0x4254, algorithm))})));
}

Bytes SimpleBlock(uint32_t track, int16_t time, bool key, const Bytes& data, uint8_t lacing = 0) {
    return El(kSimpleBlock, Concat({Vint(track), Be(static_cast<uint16_t>(time), 2),
                                    Bytes{static_cast<uint8_t>((key ? 0x80 : 0) | lacing)}, data}));
}

Bytes Cluster(const Bytes& blocks) {
    return El(kCluster, Concat({Uint(0xE7, 0), blocks}));
}

// The file: the EBML header, a segment of unknown size with Info, the tracks and what follows.
Bytes Mkv(const std::vector<MkvTrack>& tracks, const Bytes& after) {
    const Bytes header =
        El(0x1A45DFA3, Concat({Uint(0x4286, 1), Uint(0x42F7, 1), Uint(0x42F2, 4), Uint(0x42F3, 8),
                               Text(0x4282, "matroska"), Uint(0x4287, 4), Uint(0x4285, 2)}));
    Bytes entries;
    for (const MkvTrack& t : tracks) entries = Concat({entries, TrackEntry(t)});
    const Bytes info = El(0x1549A966, Concat({Uint(0x2AD7B1, 1000000), Float(0x4489, 1000)}));
    return Concat(
        {header, Id(0x18538067), Be(0x01FFFFFFFFFFFFFF, 8), info, El(0x1654AE6B, entries), after});
}

Bytes PadMkv(Bytes b, size_t size) {
    if (b.size() + 2 <= size) {
        const size_t left = size - b.size();
        const size_t payload = left - 1 - (left - 1 > 127 ? 2 : 1);
        b = Concat({b, El(0xEC, Zeros(payload))});
    }
    return b;
}

// An OpusHead of the channels in as many streams, none coupled (mapping family 255), or the
// usual stereo one.
Bytes OpusHead(uint8_t channels, bool mapped) {
    Bytes b = Concat({Str("OpusHead"), Bytes{1, channels}, Le(312, 2), Le(48000, 4), Le(0, 2),
                      Bytes{static_cast<uint8_t>(mapped ? 255 : 0)}});
    if (mapped) {
        b.push_back(channels);  // streams
        b.push_back(0);         // coupled
        for (int i = 0; i < channels; ++i) b.push_back(static_cast<uint8_t>(i));
    }
    return b;
}

// FLAC's STREAMINFO: block sizes, frame sizes, rate, channels, bits, samples in all.
Bytes StreamInfo(uint16_t minBlock, uint16_t maxBlock, uint32_t maxFrame, uint32_t rate,
                 int channels, int bits, uint64_t samples) {
    BitWriter w;
    w.Put(minBlock, 16);
    w.Put(maxBlock, 16);
    w.Put(0, 24);
    w.Put(maxFrame, 24);
    w.Put(rate, 20);
    w.Put(channels - 1, 3);
    w.Put(bits - 1, 5);
    w.Put(static_cast<uint32_t>(samples >> 32), 4);
    w.Put(static_cast<uint32_t>(samples), 32);
    Bytes b = std::move(w.bytes);
    b.resize(34, 0);  // the MD5 of nothing said
    return b;
}

// An AAC AudioSpecificConfig: low complexity, a rate stated explicitly where it is no listed
// one, a channel configuration, or a program config element of 15 front, 15 side and 15 back
// channel pairs and 3 LFEs (configuration 0).
Bytes AacConfig(uint32_t rate, int configuration) {
    static const uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
    BitWriter w;
    w.Put(2, 5);
    int index = 15;
    for (int i = 0; i < 13; ++i)
        if (kRates[i] == rate) index = i;
    w.Put(index, 4);
    if (index == 15) w.Put(rate, 24);
    w.Put(configuration, 4);
    w.Put(0, 3);  // frame length 1024, no core coder, no extension
    if (configuration == 0) {
        w.Put(0, 4);  // element instance
        w.Put(1, 2);  // object type: low complexity
        w.Put(index == 15 ? 3 : index, 4);
        w.Put(15, 4);  // front
        w.Put(15, 4);  // side
        w.Put(15, 4);  // back
        w.Put(3, 2);   // LFE
        w.Put(0, 3);   // data
        w.Put(0, 4);   // coupling
        w.Put(0, 1);
        w.Put(0, 1);
        w.Put(0, 1);
        for (int i = 0; i < 45; ++i) {
            w.Put(1, 1);  // a pair
            w.Put(i, 4);
        }
        for (int i = 0; i < 3; ++i) w.Put(i, 4);
        w.Put(0, 8 - static_cast<int>(w.used % 8 == 0 ? 8 : w.used));  // byte align
        w.Put(0, 8);                                                   // no comment
    }
    return std::move(w.bytes);
}

void AddMkv(Made& made) {
    const std::string priv = IdText(kCodecPrivate);
    // Private data compressed for one track and for eight: zlib (as much as a few hundred bytes
    // inflate to) and bzip2 (nine megabytes of zeros, under the demuxer's ten).
    // (Track 1 is MPEG-4 video, and each file holds a key frame of it.)
    const Bytes zlibPrivate = ZlibOf({}, 128 << 10);
    const Bytes bzipPrivate = Bzip2Of({}, 9 << 20);
    const Bytes frame = SimpleBlock(1, 0, true, Mpeg4Frame());
    const Bytes block = Cluster(frame);
    for (const auto& [algorithm, data] :
         {std::pair<int, Bytes>{0, zlibPrivate}, {1, bzipPrivate}}) {
        if (data.empty()) continue;
        const std::string kind = algorithm == 0 ? "zlib" : "bzip2";
        const std::string size = algorithm == 0 ? "128k" : "9M";
        std::vector<MkvTrack> tracks;
        for (uint32_t n = 1; n <= 8; ++n) {
            MkvTrack t;
            t.number = n;
            t.privateData = data;
            t.encodings = Compression(algorithm, 2);
            tracks.push_back(t);
        }
        const StatedCount compressed = At(std::string("\x42\x54\x81", 3), 3, 1, true, algorithm);
        made.Add("mkv-" + kind + "-private-" + size + ".mkv",
                 algorithm == 0 ? PadMkv(Mkv({tracks[0]}, block), 314) : Mkv({tracks[0]}, block),
                 {compressed, Times(priv, 1)});
        made.Add("mkv-" + kind + "-private-" + size + "-8tracks.mkv", Mkv(tracks, block),
                 {compressed, Times(priv, 8)});
    }
    // Blocks compressed: thirty key frames each inflating to some hundred kilobytes (zlib) or
    // nine megabytes (bzip2) of a frame and zeros after it; ten compressed blocks before the
    // key frame.
    const Bytes zlibBlock = ZlibOf(Mpeg4Frame(), 300 << 10);
    const Bytes bzipBlock = Bzip2Of(Mpeg4Frame(), 9 << 20);
    for (const auto& [algorithm, data] : {std::pair<int, Bytes>{0, zlibBlock}, {1, bzipBlock}}) {
        if (data.empty()) continue;
        MkvTrack t;
        t.encodings = Compression(algorithm, 1);
        Bytes blocks;
        for (int i = 0; i < 30; ++i)
            blocks = Concat({blocks, SimpleBlock(1, int16_t(i * 33), true, data)});
        Bytes before;
        for (int i = 0; i < 10; ++i)
            before = Concat({before, SimpleBlock(1, int16_t(i * 33), false, data)});
        before = Concat({before, SimpleBlock(1, 330, true, data)});
        const std::string kind = algorithm == 0 ? "zlib-blocks-30x300k" : "bzip2-blocks-30x9M";
        const StatedCount compressed = At(std::string("\x42\x54\x81", 3), 3, 1, true, algorithm);
        made.Add("mkv-" + kind + ".mkv", Mkv({t}, Cluster(blocks)),
                 {compressed, Times(IdText(kSimpleBlock), 30)});
        made.Add(
            std::string("mkv-") + (algorithm == 0 ? "zlib" : "bzip2") + "-blocks-10-before-key.mkv",
            algorithm == 0 ? PadMkv(Mkv({t}, Cluster(before)), 822) : Mkv({t}, Cluster(before)),
            {compressed, Times(IdText(kSimpleBlock), 11)});
    }
    // Many blocks: laced blocks of 256 one-byte frames each (fixed lacing), filling 50 kB; and
    // many plain blocks.
    Bytes laced;
    const Bytes lace = SimpleBlock(1, 0, true, Concat({Bytes{255}, Bytes(256, 0)}), 0x04);
    for (int i = 0; i < 200; ++i) laced.insert(laced.end(), lace.begin(), lace.end());
    made.Add("mkv-laced-blocks-200x256.mkv", Mkv({MkvTrack{}}, Cluster(Concat({frame, laced}))),
             {Times(IdText(kSimpleBlock), 200)});
    Bytes plainBlocks;
    for (int i = 0; i < 10000; ++i)
        plainBlocks = Concat({plainBlocks, SimpleBlock(1, 0, true, Bytes{0})});
    made.Add("mkv-blocks-10000.mkv", Mkv({MkvTrack{}}, Cluster(Concat({frame, plainBlocks}))),
             {Times(IdText(kSimpleBlock), 10000)});
    // Cues: five thousand cue points, all for the one cluster.
    Bytes points;
    for (uint32_t i = 0; i < 5000; ++i)
        points = Concat(
            {points,
             El(0xBB, Concat({Uint(0xB3, i), El(0xB7, Concat({Uint(0xF7, 1), Uint(0xF1, 0)}))}))});
    made.Add("mkv-cues-5000.mkv", Mkv({MkvTrack{}}, Concat({block, El(0x1C53BB6B, points)})),
             {Times(IdText(0xBB), 5000)});
    // Many tracks: 300 AAC, 20 Opus of 255 channels, 500 MPEG-4 video.
    std::vector<MkvTrack> aac;
    for (uint32_t n = 1; n <= 300; ++n) {
        MkvTrack t;
        t.number = n;
        t.codec = "A_AAC";
        t.audio = true;
        t.rate = 44100;
        t.privateData = AacConfig(44100, 2);
        aac.push_back(t);
    }
    MkvTrack picture;  // the video beside the sound tracks
    picture.number = 301;
    aac.push_back(picture);
    made.Add("mkv-aac-300tracks.mka",
             PadMkv(Mkv(aac, Cluster(SimpleBlock(301, 0, true, Mpeg4Frame()))), 10752),
             {Times(IdText(kTrackEntry), 300)});
    MkvTrack opus;
    opus.codec = "A_OPUS";
    opus.audio = true;
    opus.channels = 255;
    opus.privateData = OpusHead(255, true);
    picture.number = 21;
    const Bytes opusBlock = Cluster(Concat({SimpleBlock(21, 0, true, Mpeg4Frame()),
                                            SimpleBlock(1, 0, true, Bytes{0xF8, 0xFF, 0xFE})}));
    made.Add("mkv-opus-255ch.mka", PadMkv(Mkv({opus, picture}, opusBlock), 512),
             {At("OpusHead", 9, 1, true, 255), At("OpusHead", 19, 1, true, 255)});
    std::vector<MkvTrack> opus20;
    for (uint32_t n = 1; n <= 20; ++n) {
        opus.number = n;
        opus20.push_back(opus);
    }
    opus20.push_back(picture);
    made.Add("mkv-opus-255ch-20tracks.mka", Mkv(opus20, opusBlock),
             {At("OpusHead", 9, 1, true, 255, 19), Times("OpusHead", 20)});
    std::vector<MkvTrack> video;
    for (uint32_t n = 1; n <= 500; ++n) {
        MkvTrack t;
        t.number = n;
        video.push_back(t);
    }
    made.Add("mkv-mpeg4-500tracks.mkv", Mkv(video, block), {Times(IdText(kTrackEntry), 500)});
}

// ---- Ogg: pages ------------------------------------------------------------------------------

// One page of whole packets (each under 64 kB).
Bytes OggPage(uint32_t serial, uint32_t sequence, uint8_t type, uint64_t granule,
              const std::vector<Bytes>& packets) {
    Bytes lacing;
    Bytes body;
    for (const Bytes& p : packets) {
        size_t left = p.size();
        while (left >= 255) {
            lacing.push_back(255);
            left -= 255;
        }
        lacing.push_back(static_cast<uint8_t>(left));
        body = Concat({body, p});
    }
    Bytes page =
        Concat({Str("OggS"), Bytes{0, type}, Le(granule, 8), Le(serial, 4), Le(sequence, 4),
                Le(0, 4), Bytes{static_cast<uint8_t>(lacing.size())}, lacing, body});
    // (libavutil's table of this polynomial gives the sum byte-swapped.)
    const uint32_t crc =
        av_bswap32(av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0, page.data(), page.size()));
    for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return page;
}

// An Ogg file with a VP8 stream of one key frame beside its own: its header page before all,
// its frame at the end. As it was where the libraries have no VP8 encoder.
Bytes WithPicture(const Bytes& ogg) {
    const Bytes& frame = KeyFrame("libvpx");
    if (frame.empty()) return ogg;
    const uint32_t serial = 0x7E0000;
    // "OVP80", a stream header, version 1.0, 16 x 16, square pixels, 25 frames a second.
    const Bytes header = Concat({Bytes{0x4F, 'V', 'P', '8', '0', 1, 1, 0}, Be(16, 2), Be(16, 2),
                                 Be(1, 3), Be(1, 3), Be(25, 4), Be(1, 4)});
    return Concat({OggPage(serial, 0, 2, 0, {header}), ogg, OggPage(serial, 1, 4, 0, {frame})});
}

// Vorbis packs its header fields least significant bit first.
struct LsbWriter {
    Bytes bytes;
    int used = 8;
    void Put(uint64_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << used);
            ++used;
        }
    }
};

int Ilog(uint32_t v) {
    int n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

// A Vorbis stream's three headers, as its setup states them: `books` codebooks of `entries`
// entries (a power of two, all of one length) and `dims` dimensions, each with a lookup table
// (type 1) where `lookup`; `floors` floors (type 1, no partitions), `residues` residues (type
// 2) classified by codebook 0 into `classes` classes, `mappings` mappings and `modes` modes,
// blocks of 2^small and 2^large samples.
struct VorbisSpec {
    int channels = 1;
    uint32_t rate = 8000;
    int small = 8;
    int large = 11;
    int books = 1;
    uint32_t entries = 16;
    int dims = 1;
    bool lookup = true;
    int floors = 1;
    int residues = 1;
    int classes = 1;
    uint32_t residueEnd = 64;
    int mappings = 1;
    int modes = 1;
};

std::vector<Bytes> VorbisHeaders(const VorbisSpec& s) {
    const Bytes identification = Concat(
        {Bytes{1}, Str("vorbis"), Le(0, 4), Bytes{static_cast<uint8_t>(s.channels)}, Le(s.rate, 4),
         Le(0, 4), Le(64000, 4), Le(0, 4), Bytes{static_cast<uint8_t>(s.large << 4 | s.small), 1}});
    const Bytes comment =
        Concat({Bytes{3}, Str("vorbis"), Le(4, 4), Str("test"), Le(0, 4), Bytes{1}});
    LsbWriter w;
    w.Put(s.books - 1, 8);
    for (int i = 0; i < s.books; ++i) {
        w.Put(0x564342, 24);
        w.Put(s.dims, 16);
        w.Put(s.entries, 24);
        w.Put(1, 1);                    // ordered: one run of every entry at one length
        w.Put(Ilog(s.entries) - 2, 5);  // the length less one
        w.Put(s.entries, Ilog(s.entries));
        w.Put(s.lookup ? 1 : 0, 4);
        if (s.lookup) {
            w.Put(0x60000000, 32);  // least value
            w.Put(0x60000000, 32);  // step
            w.Put(0, 4);            // one bit a value
            w.Put(0, 1);
            // lookup1_values(entries, dims): the largest r with r^dims <= entries.
            uint32_t r = 1;
            for (;;) {
                uint64_t power = 1;
                for (int d = 0; d < s.dims && power <= s.entries; ++d) power *= r + 1;
                if (power > s.entries) break;
                ++r;
            }
            w.Put(0, static_cast<int>(r));
        }
    }
    w.Put(0, 6);  // one time-domain transform, of type 0
    w.Put(0, 16);
    w.Put(s.floors - 1, 6);
    for (int i = 0; i < s.floors; ++i) {
        w.Put(1, 16);
        w.Put(0, 5);  // no partitions
        w.Put(0, 2);  // multiplier 1
        w.Put(8, 4);  // range bits
    }
    w.Put(s.residues - 1, 6);
    for (int i = 0; i < s.residues; ++i) {
        w.Put(2, 16);
        w.Put(0, 24);
        w.Put(s.residueEnd, 24);
        w.Put(31, 24);  // partitions of 32
        w.Put(s.classes - 1, 6);
        w.Put(0, 8);  // classified by book 0
        for (int c = 0; c < s.classes; ++c) {
            w.Put(0, 3);
            w.Put(0, 1);
        }
    }
    w.Put(s.mappings - 1, 6);
    for (int i = 0; i < s.mappings; ++i) {
        w.Put(0, 16);
        w.Put(0, 1);  // one submap
        w.Put(0, 1);  // no coupling
        w.Put(0, 2);
        w.Put(0, 8);
        w.Put(i % s.floors, 8);
        w.Put(i % s.residues, 8);
    }
    w.Put(s.modes - 1, 6);
    for (int i = 0; i < s.modes; ++i) {
        w.Put(i % 2, 1);
        w.Put(0, 16);
        w.Put(0, 16);
        w.Put(i % s.mappings, 8);
    }
    w.Put(1, 1);
    const Bytes setup = Concat({Bytes{5}, Str("vorbis"), w.bytes});
    return {identification, comment, setup};
}

// An Ogg Vorbis file of the headers and a few empty audio packets, in one logical stream.
Bytes OggVorbis(const VorbisSpec& s, uint32_t serial = 1) {
    const std::vector<Bytes> h = VorbisHeaders(s);
    return Concat({OggPage(serial, 0, 2, 0, {h[0]}), OggPage(serial, 1, 0, 0, {h[1], h[2]}),
                   OggPage(serial, 2, 4, 1024, {Bytes{0}, Bytes{0}, Bytes{0}, Bytes{0}})});
}

void AddOgg(Made& made) {
    const std::string setup("\x05vorbis", 7);
    const auto books = [&](uint64_t n) { return At(setup, 7, 1, false, n - 1); };
    // The sound loader's: 24 codebooks of 4,096 entries and 2,047 dimensions (the most entries
    // and dimensions together a codebook may state), and variants.
    VorbisSpec vast;
    vast.books = 24;
    vast.entries = 4096;
    vast.dims = 2047;
    made.Add("ogg-vorbis-codebooks-24x4096x2047.ogg", OggVorbis(vast),
             {books(24), At("BCV", 3, 2, false, 2047), At("BCV", 5, 3, false, 4096)});
    VorbisSpec many = vast;
    many.books = 256;
    made.Add("ogg-vorbis-codebooks-256x4096x2047.ogg", OggVorbis(many),
             {books(256), At("BCV", 3, 2, false, 2047)});
    VorbisSpec one = vast;
    one.books = 1;
    made.Add("ogg-vorbis-codebooks-1x4096x2047.ogg", OggVorbis(one), {books(1)});
    // Codebooks of half a million entries of eight dimensions (the most entries with them) and
    // no lookup table: their decode tables alone; and 64 residues each classified by such a book
    // into 5^8 = 390,625 partition values, with 64 floors, mappings and modes.
    VorbisSpec entries;
    entries.books = 64;
    entries.entries = 1 << 19;
    entries.dims = 8;
    entries.lookup = false;
    made.Add("ogg-vorbis-codebooks-64x524288x8.ogg", OggVorbis(entries),
             {books(64), At("BCV", 5, 3, false, 1 << 19)});
    VorbisSpec residues = entries;
    residues.books = 1;
    residues.residues = 64;
    residues.classes = 5;
    residues.floors = 64;
    residues.mappings = 64;
    residues.modes = 64;
    made.Add("ogg-vorbis-residues-64x390625.ogg", OggVorbis(residues),
             {At("BCV", 5, 3, false, 1 << 19)});
    VorbisSpec blocks;
    blocks.small = 13;
    blocks.large = 13;
    blocks.channels = 255;
    blocks.rate = 0x7FFFFFFF;
    made.Add("ogg-vorbis-blocksize-8192-255ch.ogg", OggVorbis(blocks),
             {At(std::string("\x01vorbis", 7), 11, 1, false, 255),
              At(std::string("\x01vorbis", 7), 12, 4, false, 0x7FFFFFFF)});
    // Chained links: a thousand, each a whole stream of its own; and a hundred each of four
    // vast codebooks.
    Bytes chain;
    for (uint32_t i = 0; i < 1000; ++i) chain = Concat({chain, OggVorbis(VorbisSpec{}, i + 1)});
    made.Add("ogg-vorbis-chain-1000links.ogg", chain, {Times(std::string("\x01vorbis", 7), 1000)});
    VorbisSpec four = vast;
    four.books = 4;
    Bytes vastChain;
    for (uint32_t i = 0; i < 100; ++i) vastChain = Concat({vastChain, OggVorbis(four, i + 1)});
    made.Add("ogg-vorbis-chain-100x4x4096x2047.ogg", vastChain,
             {Times(std::string("\x01vorbis", 7), 100), books(4)});
    // A vast link past the links a reading of the file's start reaches, after plain links that
    // decode: at every place of a chain of eight from the second, and third of three; and (under
    // 1 kB, for the readers' bound) eight such codebooks third of three.
    VorbisSpec eight = vast;
    eight.books = 8;
    const std::tuple<int, int, const VorbisSpec*, const char*> links[] = {
        {2, 8, &vast, ""},
        {3, 8, &vast, ""},
        {5, 8, &vast, ""},
        {7, 8, &vast, ""},
        {8, 8, &vast, ""},
        {3, 3, &vast, ""},
        {3, 3, &eight, "-8x4096x2047"},
    };
    for (const auto& [at, count, spec, named] : links) {
        Bytes chain;
        for (int i = 1; i <= count; ++i)
            chain = Concat({chain, OggVorbis(i == at ? *spec : VorbisSpec{}, i)});
        made.Add("ogg-vorbis-chain-vast-link-" + std::to_string(at) + "-of-" +
                     std::to_string(count) + named + ".ogg",
                 chain,
                 {Times(std::string("\x01vorbis", 7), count),
                  At(setup, 7, 1, false, spec->books - 1, at - 1),
                  At("BCV", 3, 2, false, 2047, at - 1)});
    }
    // One-byte packets: under 1 kB stating some 6 MB of sound, 1.7 kB some 12 MB, 16 kB some
    // 125 MB and 62 kB some 480 MB; the latter also with pages that state a short file.
    const std::string ident("\x01vorbis", 7);
    const StatedCount blocks8192 = At(ident, 28, 1, false, 0xDD);
    const std::string lacing(255, '\x01');
    made.Add("ogg-vorbis-one-byte-packets-1k.ogg", OneBytePacketsOgg(2, 200, true),
             {blocks8192, Times(std::string(200, '\x01'), 2)});
    made.Add("ogg-vorbis-one-byte-packets-2k.ogg", OneBytePacketsOgg(3, 255, true),
             {blocks8192, Times(lacing, 3)});
    made.Add("ogg-vorbis-one-byte-packets-16k.ogg", OneBytePacketsOgg(30, 255, true),
             {blocks8192, Times(lacing, 30)});
    made.Add("ogg-vorbis-one-byte-packets-62k.ogg", OneBytePacketsOgg(115, 255, true),
             {blocks8192, Times(lacing, 115)});
    made.Add("ogg-vorbis-one-byte-packets-62k-stated-short.ogg", OneBytePacketsOgg(115, 255, false),
             {blocks8192, Times(lacing, 115)});
    // Near the bound of sound a byte of a file, within it: packets of 35 bytes (the first byte as
    // above, the rest ignored by the decoder), 255 a page, decode to 452 bytes of sound a byte
    // (88 % of the 512 a file may): 54 kB of it some 24 MB, which loads and plays.
    made.Add("ogg-vorbis-near-sound-bound-54k.ogg", OneBytePacketsOgg(6, 255, true, 35),
             {blocks8192, Times(std::string(255, '\x23'), 6)});
    // The movie path's Vorbis: at most 16 dimensions, and codes of 14 bits (16,384 entries of one
    // length) a codebook there; 24 and 256 such codebooks, and 24 of 4,096 entries.
    VorbisSpec movie;
    movie.entries = 1 << 14;
    movie.dims = 16;
    for (const int count : {24, 256}) {
        movie.books = count;
        made.Add("ogv-vorbis-codebooks-" + std::to_string(count) + "x16384x16.ogv",
                 WithPicture(OggVorbis(movie)),
                 {books(static_cast<uint64_t>(count)), At("BCV", 5, 3, false, 1 << 14)});
    }
    movie.books = 24;
    movie.entries = 4096;
    made.Add("ogv-vorbis-codebooks-24x4096x16.ogv", WithPicture(OggVorbis(movie)), {books(24)});
    // Opus of 255 channels; many logical streams. (The movie path's files have a VP8 picture
    // beside.)
    const Bytes tags = Concat({Str("OpusTags"), Le(4, 4), Str("test"), Le(0, 4)});
    const Bytes opusData = Bytes{0xF8, 0xFF, 0xFE};
    made.Add("ogv-opus-255ch.ogv",
             WithPicture(Concat({OggPage(1, 0, 2, 0, {OpusHead(255, true)}),
                                 OggPage(1, 1, 0, 0, {tags}), OggPage(1, 2, 4, 960, {opusData})})),
             {At("OpusHead", 9, 1, true, 255)});
    Bytes streams;
    for (uint32_t i = 0; i < 500; ++i)
        streams = Concat({streams, OggPage(i + 1, 0, 2, 0, {OpusHead(2, false)})});
    for (uint32_t i = 0; i < 500; ++i) streams = Concat({streams, OggPage(i + 1, 1, 0, 0, {tags})});
    streams = Concat({streams, OggPage(1, 2, 4, 960, {opusData})});  // the first packet
    made.Add("ogv-streams-500.ogv", WithPicture(streams), {Times("OpusHead", 500)});
    Bytes opusStreams;
    for (uint32_t i = 0; i < 20; ++i)
        opusStreams = Concat({opusStreams, OggPage(i + 1, 0, 2, 0, {OpusHead(255, true)})});
    for (uint32_t i = 0; i < 20; ++i)
        opusStreams = Concat(
            {opusStreams, OggPage(i + 1, 1, 0, 0, {tags}), OggPage(i + 1, 2, 4, 960, {opusData})});
    made.Add("ogv-opus-255ch-20streams.ogv", WithPicture(opusStreams), {Times("OpusHead", 20)});
    // FLAC in Ogg: 8 Hz, the largest blocks and frames, 2^36 - 1 samples.
    const Bytes info = StreamInfo(65535, 65535, 0xFFFFFF, 8, 8, 32, (uint64_t{1} << 36) - 1);
    const Bytes flacHead = Concat(
        {Bytes{0x7F}, Str("FLAC"), Bytes{1, 0}, Be(0, 2), Str("fLaC"), Bytes{0, 0, 0, 34}, info});
    made.Add("ogv-flac-8Hz-65535.ogv",
             WithPicture(Concat({OggPage(1, 0, 2, 0, {flacHead}),
                                 OggPage(1, 1, 4, 4096, {Bytes{0xFF, 0xF8, 0x0C, 0x08, 0, 0}})})),
             {At("fLaC", 8, 2, true, 65535)});
}

// ---- Files muxed by libavformat from stated parameters --------------------------------------

// One stream's parameters as the file states them, and its packets' bytes.
struct Stated {
    AVMediaType type = AVMEDIA_TYPE_AUDIO;
    const char* codec = "pcm_s16le";
    int rate = 8000;
    int channels = 1;
    int blockAlign = 0;
    int frameSize = 0;
    int bitsPerSample = 0;
    Bytes extradata;
    Bytes packet = Bytes(64, 0x40);
    int packets = 2;
};

// MPEG-4 video of two key frames, the first stream of the muxed files that carry sound, so that
// the engine takes them for movies.
Stated Picture() {
    Stated s;
    s.type = AVMEDIA_TYPE_VIDEO;
    s.codec = "mpeg4";
    s.packet = Mpeg4Frame();
    return s;
}

// The streams through the muxer, in small packets; empty where it refuses them.
Bytes MuxStated(const char* container, const std::vector<Stated>& streams,
                const char* options = nullptr) {
    MemoryFile file;
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, container, nullptr) < 0) return {};
    format->flags |= AVFMT_FLAG_BITEXACT;
    bool ok = true;
    for (const Stated& s : streams) {
        AVStream* stream = avformat_new_stream(format, nullptr);
        const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(s.codec);
        if (stream == nullptr || d == nullptr) {
            ok = false;
            break;
        }
        AVCodecParameters* p = stream->codecpar;
        p->codec_type = s.type;
        p->codec_id = d->id;
        if (s.type == AVMEDIA_TYPE_AUDIO) {
            p->sample_rate = s.rate;
            av_channel_layout_default(&p->ch_layout, s.channels);
            p->block_align = s.blockAlign;
            p->frame_size = s.frameSize;
            p->bits_per_coded_sample =
                s.bitsPerSample != 0 ? s.bitsPerSample : av_get_bits_per_sample(d->id);
            p->format = AV_SAMPLE_FMT_S16;
            stream->time_base = AVRational{1, s.rate > 0 ? s.rate : 1};
        } else {
            p->width = 16;
            p->height = 16;
            p->format = AV_PIX_FMT_YUV420P;
            stream->time_base = AVRational{1, 25};
        }
        if (!s.extradata.empty()) {
            p->extradata = static_cast<uint8_t*>(
                av_mallocz(s.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::memcpy(p->extradata, s.extradata.data(), s.extradata.size());
            p->extradata_size = static_cast<int>(s.extradata.size());
        }
    }
    AVDictionary* dict = nullptr;
    if (options != nullptr) av_dict_parse_string(&dict, options, "=", ":", 0);
    format->pb = ok ? MemoryIo(&file, true) : nullptr;
    ok = ok && format->pb != nullptr && avformat_write_header(format, &dict) >= 0;
    av_dict_free(&dict);
    for (int n = 0; ok && n < 64; ++n) {
        bool any = false;
        for (unsigned i = 0; ok && i < format->nb_streams; ++i) {
            const Stated& s = streams[i];
            if (n >= s.packets) continue;
            any = true;
            AVPacket* packet = av_packet_alloc();
            ok = packet != nullptr && av_new_packet(packet, static_cast<int>(s.packet.size())) == 0;
            if (ok) {
                std::memcpy(packet->data, s.packet.data(), s.packet.size());
                packet->stream_index = static_cast<int>(i);
                packet->flags = AV_PKT_FLAG_KEY;
                const AVRational base = s.type == AVMEDIA_TYPE_AUDIO
                                            ? AVRational{1, s.rate > 0 ? s.rate : 1}
                                            : AVRational{1, 25};
                const int64_t step = s.type == AVMEDIA_TYPE_AUDIO ? 32 : 1;
                packet->pts = packet->dts =
                    av_rescale_q(n * step, base, format->streams[i]->time_base);
                packet->duration = av_rescale_q(step, base, format->streams[i]->time_base);
                ok = av_interleaved_write_frame(format, packet) >= 0;
            }
            av_packet_free(&packet);
        }
        if (!any) break;
    }
    ok = ok && av_write_trailer(format) == 0;
    FreeIo(&format->pb);
    avformat_free_context(format);
    if (!ok) return {};
    if (std::string(container) == "avi") return WithoutJunk(file.bytes, 0, file.bytes.size());
    return std::move(file.bytes);
}

// Sets the little-endian field `offset` bytes after each place the marker stands.
// (nth: only at the marker's nth place, from 0.)
Bytes Restated(Bytes b, const std::string& marker, size_t offset, int width, uint64_t value,
               int nth = -1) {
    int place = -1;
    for (size_t at = 0; at + marker.size() <= b.size(); ++at) {
        if (std::memcmp(b.data() + at, marker.data(), marker.size()) != 0) continue;
        if (at + offset + width > b.size()) break;
        if (++place != nth && nth >= 0) continue;
        for (int i = 0; i < width; ++i) b[at + offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return b;
}

// ---- AVI with OpenDML indexes, by hand -------------------------------------------------------

Bytes Chunk(const char* id, const Bytes& payload) {
    Bytes b = Concat({Bytes(id, id + 4), Le(payload.size(), 4), payload});
    if (payload.size() % 2 != 0) b.push_back(0);
    return b;
}

Bytes RiffList(const char* riff, const char* type, const Bytes& payload) {
    return Concat(
        {Bytes(riff, riff + 4), Le(payload.size() + 4, 4), Bytes(type, type + 4), payload});
}

// An AVI of one MPEG-4 video stream whose OpenDML super index states `entries` entries (the file
// holds at most a thousand), each naming one standard index of `perIndex` entries, or (`self`)
// the super index itself.
Bytes OpenDmlAvi(uint32_t entries, uint32_t perIndex, bool self) {
    const Bytes avih =
        Chunk("avih", Concat({Le(40000, 4), Le(0, 4), Le(0, 4), Le(0x10, 4), Le(1, 4), Le(0, 4),
                              Le(1, 4), Le(0, 4), Le(16, 4), Le(16, 4), Zeros(16)}));
    const Bytes strh = Chunk(
        "strh", Concat({Str("vidsFMP4"), Le(0, 4), Le(0, 4), Le(0, 4), Le(1, 4), Le(25, 4),
                        Le(0, 4), Le(1, 4), Le(0, 4), Le(0xFFFFFFFF, 4), Le(0, 4), Zeros(8)}));
    const Bytes strf = Chunk("strf", Concat({Le(40, 4), Le(16, 4), Le(16, 4), Le(1, 2), Le(24, 2),
                                             Str("FMP4"), Le(768, 4), Zeros(16)}));
    const uint32_t written = std::min<uint32_t>(entries, 1000);
    // Where each chunk stands: the header, the super index, then the movie list.
    const size_t indxPayload = 24 + 16 * size_t{written};
    const size_t hdrl = 12 + avih.size() + 12 + strh.size() + strf.size() + 8 + indxPayload;
    const size_t indxAt = 12 + hdrl - (8 + indxPayload);
    const size_t moviAt = 12 + hdrl;
    const Bytes frame = Chunk("00dc", Bytes(16, 0));
    const size_t ixAt = moviAt + 12 + frame.size();
    Bytes indx = Concat({Le(4, 2), Bytes{0, 0}, Le(entries, 4), Str("00dc"), Zeros(12)});
    for (uint32_t i = 0; i < written; ++i)
        indx = Concat({indx, Le(self ? indxAt : ixAt, 8), Le(32, 4), Le(perIndex, 4)});
    Bytes ix =
        Concat({Le(2, 2), Bytes{0, 1}, Le(perIndex, 4), Str("00dc"), Le(moviAt + 8, 8), Le(0, 4)});
    for (uint32_t i = 0; i < std::min<uint32_t>(perIndex, 1000); ++i)
        ix = Concat({ix, Le(12 + i % 2, 4), Le(16, 4)});
    const Bytes header = RiffList(
        "LIST", "hdrl",
        Concat({avih, RiffList("LIST", "strl", Concat({strh, strf, Chunk("indx", indx)}))}));
    return RiffList("RIFF", "AVI ",
                    Concat({header, RiffList("LIST", "movi", Concat({frame, Chunk("ix00", ix)}))}));
}

// An AVI's WAVEFORMATEX (after its strf tag of an auds stream), restated.
constexpr size_t kWaveChannels = 8 + 2, kWaveRate = 8 + 4, kWaveBlockAlign = 8 + 12;

void AddAvi(Made& made) {
    const std::string strf = "strf";
    // PCM at one sample a second, and at 2^31 - 1 a second (as its stream header's rate too).
    Stated pcm;
    pcm.rate = 1;
    pcm.packet = Bytes(4096, 0x40);
    made.Add("avi-pcm_s16le-rate-1.avi", MuxStated("avi", {Picture(), pcm}),
             {At(strf, kWaveRate, 4, false, 1, 1)});
    Stated pcmFast = pcm;
    pcmFast.rate = 8000;
    Bytes fast = MuxStated("avi", {Picture(), pcmFast});
    fast = Restated(fast, strf, kWaveRate, 4, 0x7FFFFFFF, 1);
    fast = Restated(fast, "auds", 20, 4, 0x7FFFFFFF);  // the stream header's rate
    made.Add("avi-pcm_s16le-rate-2G.avi", fast, {At(strf, kWaveRate, 4, false, 0x7FFFFFFF, 1)});
    for (const char* codec : {"pcm_u8", "pcm_s24le", "pcm_f32le", "pcm_alaw", "pcm_mulaw"}) {
        Stated s;
        s.codec = codec;
        s.rate = 1;
        made.Add(std::string("avi-") + codec + "-rate-1.avi", MuxStated("avi", {Picture(), s}),
                 {At(strf, kWaveRate, 4, false, 1, 1)});
    }
    Stated wide = pcmFast;
    wide.channels = 8;
    Bytes channels = MuxStated("avi", {Picture(), wide});
    channels = Restated(channels, strf, kWaveChannels, 2, 255, 1);
    made.Add("avi-pcm_s16le-255ch.avi", channels, {At(strf, kWaveChannels, 2, false, 255, 1)});
    // The ADPCM codecs with the longest blocks a WAVEFORMATEX states.
    for (const char* codec : {"adpcm_ima_wav", "adpcm_ms"}) {
        Stated s;
        s.codec = codec;
        s.rate = 8000;
        s.blockAlign = 256;
        s.bitsPerSample = 4;
        s.packet = Bytes(256, 0x11);
        if (std::string(codec) == "adpcm_ms") {
            // cbSize's coefficients: the seven standard pairs.
            const int16_t coefficients[] = {256, 0,   512, -256, 0,    0,   192,
                                            64,  240, 0,   460,  -208, 392, -232};
            s.extradata = Concat({Le(500, 2), Le(7, 2)});
            for (int16_t c : coefficients) PutLe(&s.extradata, static_cast<uint16_t>(c), 2);
        } else {
            s.extradata = Le(505, 2);
        }
        Bytes b = MuxStated("avi", {Picture(), s});
        b = Restated(b, strf, kWaveBlockAlign, 2, 65535, 1);
        made.Add(std::string("avi-") + codec + "-blockalign-65535.avi", b,
                 {At(strf, kWaveBlockAlign, 2, false, 65535, 1)});
    }
    // MP3 at a vast rate, MP2 of 255 channels.
    Stated mp3;
    mp3.codec = "mp3";
    mp3.rate = 44100;
    mp3.packet = Concat({Bytes{0xFF, 0xFB, 0x90, 0x64}, Bytes(413, 0)});
    Bytes mp3File = MuxStated("avi", {Picture(), mp3});
    mp3File = Restated(mp3File, strf, kWaveRate, 4, 0x7FFFFFFF, 1);
    made.Add("avi-mp3-rate-2G.avi", mp3File, {At(strf, kWaveRate, 4, false, 0x7FFFFFFF, 1)});
    // The indexes: idx1 stating 2^27 entries; an OpenDML super index of a thousand entries all
    // naming one standard index of a thousand; one of two entries naming itself.
    Stated video;
    video.type = AVMEDIA_TYPE_VIDEO;
    video.codec = "mpeg4";
    video.packet = Mpeg4Frame();
    const Bytes plain = MuxStated("avi", {video});
    const std::string idx1 = "idx1";
    const auto idx = std::search(plain.begin(), plain.end(), idx1.begin(), idx1.end());
    if (idx != plain.end()) {
        Bytes b = plain;
        const size_t at = static_cast<size_t>(idx - plain.begin());
        for (int i = 0; i < 4; ++i) b[at + 4 + i] = static_cast<uint8_t>(0x7FFFFFF0u >> (8 * i));
        made.Add("avi-idx1-134M.avi", b, {At(idx1, 4, 4, false, 0x7FFFFFF0)});
    }
    made.Add("avi-indx-1000x1000.avi", OpenDmlAvi(1000, 1000, false),
             {At("indx", 12, 4, false, 1000)});
    made.Add("avi-indx-self-2.avi", OpenDmlAvi(2, 1, true), {At("indx", 12, 4, false, 2)});
    made.Add("avi-indx-entries-2G.avi", OpenDmlAvi(0x7FFFFFFF, 4, false),
             {At("indx", 12, 4, false, 0x7FFFFFFF)});
    // Many streams: 99 PCM streams (the most the muxer writes), and 99 MPEG-4 video.
    made.Add("avi-pcm-99streams.avi",
             MuxStated("avi",
                       [&] {
                           std::vector<Stated> streams(99, pcmFast);
                           streams.insert(streams.begin(), Picture());
                           return streams;
                       }()),
             {Times("strl", 99)});
    made.Add("avi-mpeg4-99streams.avi", MuxStated("avi", std::vector<Stated>(99, video)),
             {Times("strl", 99)});
    // The stream's stated length in frames: 2^31 - 1.
    Bytes length = plain;
    length = Restated(length, "vids", 28, 4, 0x7FFFFFFF);
    made.Add("avi-strh-length-2G.avi", length, {At("vids", 28, 4, false, 0x7FFFFFFF)});
}

// ---- Windows Media (ASF) ----------------------------------------------------------------------

// The objects' GUIDs as written.
const Bytes kFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                               0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const Bytes kStreamProperties = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const Bytes kDataObject = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const Bytes kSimpleIndex = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                            0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};

std::string G(const Bytes& guid) {
    return std::string(guid.begin(), guid.end());
}

// Where a stream's WAVEFORMATEX stands after its Stream Properties GUID.
constexpr size_t kAsfWave = 78;

void AddAsf(Made& made) {
    Stated wma;
    wma.codec = "wmav2";
    wma.rate = 22050;
    wma.channels = 1;
    wma.blockAlign = 64;
    wma.extradata = Bytes(10, 0);
    wma.extradata[4] = 1;  // the flags: the bit reservoir
    wma.packet = Bytes(64, 0x21);
    const char* small = "packet_size=100";
    const Bytes plain = MuxStated("asf", {Picture(), wma}, small);
    if (plain.empty()) return;
    const std::string props = G(kFileProperties);
    made.Add("asf-packets-4G.wmv",
             Restated(Restated(plain, props, 56, 8, 0xFFFFFFFF), G(kDataObject), 40, 8, 0xFFFFFFFF),
             {At(props, 56, 8, false, 0xFFFFFFFF), At(G(kDataObject), 40, 8, false, 0xFFFFFFFF)});
    made.Add("asf-packet-size-256M.wmv",
             Restated(Restated(plain, props, 92, 4, 0x0FFFFFFF), props, 96, 4, 0x0FFFFFFF),
             {At(props, 92, 4, false, 0x0FFFFFFF), At(props, 96, 4, false, 0x0FFFFFFF)});
    Bytes index =
        Concat({kSimpleIndex, Le(0, 8), Zeros(16), Le(10000000, 8), Le(1, 4), Le(k10M, 4)});
    for (int i = 0; i < 16; ++i) index = Concat({index, Le(i, 4), Le(1, 2)});
    for (int i = 0; i < 8; ++i) index[16 + i] = static_cast<uint8_t>(index.size() >> (8 * i));
    // (The muxer writes one of its own where the file has video: it states the count too.)
    made.Add("asf-simple-index-10M.wmv",
             Restated(Concat({plain, index}), G(kSimpleIndex), 52, 4, k10M),
             {At(G(kSimpleIndex), 52, 4, false, k10M)});
    made.Add("asf-wmav2-127streams.wmv",
             MuxStated(
                 "asf",
                 [&] {
                     std::vector<Stated> streams(126, wma);
                     streams.insert(streams.begin(), Picture());
                     return streams;
                 }(),
                 small),
             {Times(G(kStreamProperties), 127)});
    const std::string stream = G(kStreamProperties);
    for (const char* codec : {"wmav1", "wmav2"}) {
        Stated s = wma;
        s.codec = codec;
        if (codec[4] == '1') s.extradata = Bytes(4, 0);
        const Bytes b = MuxStated("asf", {Picture(), s}, small);
        made.Add(std::string("asf-") + codec + "-blockalign-65535.wma",
                 Restated(b, stream, kAsfWave + 12, 2, 65535, 1),
                 {At(stream, kAsfWave + 12, 2, false, 65535, 1)});
        made.Add(std::string("asf-") + codec + "-rate-2G-255ch.wma",
                 Restated(Restated(b, stream, kAsfWave + 4, 4, 0x7FFFFFFF, 1), stream, kAsfWave + 2,
                          2, 255, 1),
                 {At(stream, kAsfWave + 4, 4, false, 0x7FFFFFFF, 1),
                  At(stream, kAsfWave + 2, 2, false, 255, 1)});
    }
}

// ---- MPEG transport and program streams --------------------------------------------------------

// A PSI section (from its table id, without its CRC) in transport packets of the PID.
Bytes Section(uint16_t pid, const Bytes& section) {
    Bytes s = section;
    const uint32_t crc = av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0xFFFFFFFF, s.data(), s.size());
    PutBe(&s, av_bswap32(crc), 4);
    s.insert(s.begin(), 0);  // pointer field
    Bytes out;
    for (size_t at = 0, n = 0; at < s.size(); ++n) {
        Bytes packet = {0x47, static_cast<uint8_t>((at == 0 ? 0x40 : 0) | pid >> 8),
                        static_cast<uint8_t>(pid), static_cast<uint8_t>(0x10 | (n & 15))};
        const size_t take = std::min<size_t>(184, s.size() - at);
        packet.insert(packet.end(), s.begin() + static_cast<long>(at),
                      s.begin() + static_cast<long>(at + take));
        packet.resize(188, 0xFF);
        at += take;
        out = Concat({out, packet});
    }
    return out;
}

Bytes SectionHeader(uint8_t table, uint16_t id, size_t body) {
    return Concat({Bytes{table}, Be(0xB000 | (body + 5 + 4), 2), Be(id, 2), Bytes{0xC1, 0, 0}});
}

// A transport stream of `programs` programs, each of `perProgram` streams of the type, but for the
// first, MPEG-4 video (PID 0x100).
Bytes ManyPids(int programs, int perProgram, uint8_t type) {
    Bytes pat;
    for (int p = 0; p < programs; ++p)
        pat = Concat({pat, Be(p + 1, 2), Be(0xE000 | (0x20 + p), 2)});
    Bytes out = Section(0, Concat({SectionHeader(0, 1, pat.size()), pat}));
    for (int p = 0; p < programs; ++p) {
        Bytes pmt = Concat({Be(0xFFFF, 2), Be(0xF000, 2)});  // no PCR PID, no descriptors
        for (int i = 0; i < perProgram; ++i)
            pmt = Concat({pmt, Bytes{p == 0 && i == 0 ? uint8_t{0x10} : type},
                          Be(0xE000 | (0x100 + p * perProgram + i), 2), Be(0xF000, 2)});
        out = Concat(
            {out,
             Section(static_cast<uint16_t>(0x20 + p),
                     Concat({SectionHeader(2, static_cast<uint16_t>(p + 1), pmt.size()), pmt}))});
    }
    // At least twelve packets, for the format to be told.
    const Bytes null = Concat({Bytes{0x47, 0x1F, 0xFF, 0x10}, Bytes(184, 0xFF)});
    while (out.size() < 12 * 188) out = Concat({out, null});
    return out;
}

// A PES packet of the stream id in transport packets of the PID.
Bytes PesInTs(uint16_t pid, uint8_t streamId, const Bytes& data) {
    Bytes pes = Concat({Bytes{0, 0, 1, streamId}, Be(data.size() + 8, 2), Bytes{0x80, 0x80, 5},
                        Bytes{0x21, 0, 1, 0, 1}, data});
    Bytes out;
    for (size_t at = 0, n = 0; at < pes.size(); ++n) {
        const size_t take = std::min<size_t>(184, pes.size() - at);
        Bytes packet = {0x47, static_cast<uint8_t>((at == 0 ? 0x40 : 0) | pid >> 8),
                        static_cast<uint8_t>(pid), static_cast<uint8_t>(0x10 | (n & 15))};
        if (take < 184) {  // stuffing in an adaptation field
            packet[3] |= 0x20;
            const size_t stuff = 184 - take;
            packet.push_back(static_cast<uint8_t>(stuff - 1));
            if (stuff > 1) {
                packet.push_back(0);
                packet.insert(packet.end(), stuff - 2, 0xFF);
            }
        }
        packet.insert(packet.end(), pes.begin() + static_cast<long>(at),
                      pes.begin() + static_cast<long>(at + take));
        at += take;
        out = Concat({out, packet});
    }
    return out;
}

// An AC-3 frame's header: 48 kHz, the largest frame (frmsizecod 37: 3,840 bytes), 3/2 channels
// and the LFE; its body zeros.
Bytes Ac3Frame() {
    BitWriter w;
    w.Put(0x0B77, 16);
    w.Put(0, 16);  // crc1
    w.Put(0, 2);   // 48 kHz
    w.Put(37, 6);
    w.Put(8, 5);  // bsid
    w.Put(0, 3);
    w.Put(7, 3);  // acmod 3/2
    w.Put(0, 2);  // center mix
    w.Put(0, 2);  // surround mix
    w.Put(1, 1);  // LFE
    Bytes b = std::move(w.bytes);
    b.resize(3840, 0);
    return b;
}

void AddTs(Made& made) {
    // Each with two key frames of its video. (An entry's end and the next one's type mark each
    // stream; a few are split between packets.)
    const auto picture = [](Bytes ts) {
        return Concat({ts, PesInTs(0x100, 0xE0, Mpeg4Frame()), PesInTs(0x100, 0xE0, Mpeg4Frame())});
    };
    made.Add("ts-streams-297.ts", picture(ManyPids(9, 33, 0x0F)),
             {Times(std::string("\xF0\x00\x0F", 3), 296)});
    made.Add("ts-pids-8000.ts", picture(ManyPids(40, 200, 0x0F)),
             {Times(std::string("\xF0\x00\x0F", 3), 7500)});
    made.Add("ts-streams-1000-mpeg2video.ts", picture(ManyPids(5, 200, 0x02)),
             {Times(std::string("\xF0\x00\x02", 3), 950)});
    // An AC-3 stream of 5.1 in its largest frames.
    Bytes ac3 = ManyPids(1, 2, 0x81);
    ac3.resize(188 * 2);  // the PAT and the PMT
    ac3 =
        Concat({picture(ac3), PesInTs(0x101, 0xBD, Ac3Frame()), PesInTs(0x101, 0xBD, Ac3Frame())});
    made.Add("ts-ac3-5.1-3840.ts", ac3, {Times(std::string("\x0B\x77", 2), 2)});
}

// A program stream of every stream id a pack may carry: 32 MPEG audio, 16 MPEG video (a key frame
// each), and the
// private stream's AC-3, DTS, LPCM (8 channels stated) and subtitle substreams.
Bytes ManyStreamPs() {
    const Bytes pack = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
    const auto pes = [](uint8_t id, const Bytes& data) {
        return Concat({Bytes{0, 0, 1, id}, Be(data.size() + 8, 2), Bytes{0x81, 0x80, 5},
                       Bytes{0x21, 0, 1, 0, 1}, data});
    };
    Bytes out = pack;
    const Bytes mp2 = Concat({Bytes{0xFF, 0xFD, 0x84, 0xC4}, Bytes(12, 0)});
    for (int i = 0; i < 32; ++i) out = Concat({out, pes(static_cast<uint8_t>(0xC0 + i), mp2)});
    const Bytes sequence = KeyFrame("mpeg1video");
    for (int i = 0; i < 16; ++i) out = Concat({out, pes(static_cast<uint8_t>(0xE0 + i), sequence)});
    for (int i = 0; i < 8; ++i) {
        out = Concat({out, pes(0xBD, Concat({Bytes{static_cast<uint8_t>(0x80 + i), 1, 0, 1},
                                             Bytes{0x0B, 0x77, 0, 0, 0x14, 0x40, 0xE1}}))});
        out = Concat({out, pes(0xBD, Concat({Bytes{static_cast<uint8_t>(0xA0 + i), 1, 0, 1},
                                             Bytes{0, 0x07, 0x80}, Bytes(16, 0)}))});
    }
    for (int i = 0; i < 32; ++i)
        out =
            Concat({out, pes(0xBD, Concat({Bytes{static_cast<uint8_t>(0x20 + i)}, Bytes(8, 0)}))});
    return Concat({out, Bytes{0, 0, 1, 0xB9}});
}

// ---- Flash Video -------------------------------------------------------------------------------

void PutTag(Bytes* b, uint8_t type, const Bytes& data) {
    b->push_back(type);
    PutBe(b, data.size(), 3);
    b->insert(b->end(), {0, 0, 0, 0, 0, 0, 0});
    b->insert(b->end(), data.begin(), data.end());
    PutBe(b, 11 + data.size(), 4);
}

Bytes AmfString(const std::string& s) {
    return Concat({Be(s.size(), 2), Str(s)});
}

Bytes AmfNumber(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return Concat({Bytes{0}, Be(bits, 8)});
}

// onMetaData: the entries given, then "keyframes" of two arrays stating `count` entries each
// and holding a few.
Bytes MetaData(const std::vector<std::pair<std::string, double>>& numbers, uint32_t keyframes) {
    Bytes b = Concat({Bytes{2}, AmfString("onMetaData"), Bytes{8},
                      Be(numbers.size() + (keyframes > 0 ? 1 : 0), 4)});
    for (const auto& [key, value] : numbers) b = Concat({b, AmfString(key), AmfNumber(value)});
    if (keyframes > 0) {
        Bytes object;
        for (const char* array : {"times", "filepositions"}) {
            object = Concat({object, AmfString(array), Bytes{0x0A}, Be(keyframes, 4)});
            for (int i = 0; i < 4; ++i) object = Concat({object, AmfNumber(i)});
        }
        b = Concat({b, AmfString("keyframes"), Bytes{3}, object, Bytes{0, 0, 9}});
    }
    return Concat({b, Bytes{0, 0, 9}});
}

Bytes Flv(uint8_t flags, const std::vector<std::pair<uint8_t, Bytes>>& tags) {
    Bytes b = {'F', 'L', 'V', 1, flags};
    PutBe(&b, 9, 4);
    PutBe(&b, 0, 4);
    for (const auto& [type, data] : tags) PutTag(&b, type, data);
    return b;
}

void AddFlv(Made& made) {
    const Bytes spark = Concat({Bytes{0x12}, KeyFrame("flv")});  // a key frame, Sorenson Spark
    for (const uint32_t count : {k10M, 0x0FFFFFFFu}) {
        made.Add(std::string("flv-keyframes-") + (count == k10M ? "10M" : "268M") + ".flv",
                 Flv(0x01, {{18, MetaData({{"duration", 1}}, count)}, {9, spark}}),
                 {At("filepositions", 14, 4, true, count)});
    }
    // The sound codecs Flash Video alone carries here, their stated rate vast after a first tag;
    // a key frame before.
    const std::pair<const char*, uint8_t> sounds[] = {
        {"adpcm_swf", 0x1E}, {"nellymoser", 0x6E}, {"mp3", 0x2E}};
    for (const auto& [codec, flags] : sounds) {
        made.Add(std::string("flv-") + codec + "-rate-2G-255ch.flv",
                 Flv(0x05, {{9, spark},
                            {8, Bytes{flags, 0, 0, 0, 0}},
                            {18, MetaData({{"audiosamplerate", 2147483647.0},
                                           {"stereo", 1},
                                           {"audiochannels", 255}},
                                          0)},
                            {8, Concat({Bytes{flags}, Bytes(64, 0)})}}),
                 {At("audiosamplerate", 16, 2, true, 0x41DF)});  // 2^31 - 1 as a double
    }
}

// ---- Sound codecs in the containers that carry them ---------------------------------------------

// Vorbis's three headers as Matroska's private data: Xiph lacing.
Bytes XiphPrivate(const std::vector<Bytes>& h) {
    Bytes b = {2};
    for (int i = 0; i < 2; ++i) {
        size_t n = h[i].size();
        while (n >= 255) {
            b.push_back(255);
            n -= 255;
        }
        b.push_back(static_cast<uint8_t>(n));
    }
    return Concat({b, h[0], h[1], h[2]});
}

// The sound track (number 1) beside MPEG-4 video (number 2) of one key frame.
Bytes SoundMkv(const MkvTrack& t, const Bytes& frame, int frames = 1) {
    MkvTrack picture;
    picture.number = 2;
    Bytes blocks = SimpleBlock(2, 0, true, Mpeg4Frame());
    for (int i = 0; i < frames; ++i)
        blocks = Concat({blocks, SimpleBlock(1, int16_t(i), true, frame)});
    return Mkv({t, picture}, Cluster(blocks));
}

// A QuickTime sound track of the fourcc, its stated channels, rate and time scale, beside a
// video track of one key frame.
Bytes SoundMov(const char* fourcc, uint16_t channels, uint32_t rate, uint32_t timescale,
               const Bytes& boxes = {}) {
    Tables t;
    t.samples = 4;
    t.perChunk = 4;
    return PointChunksAtMedia(Concat(
        {Box("ftyp", Concat({Str("qt  "), Be(0x200, 4), Str("qt  ")})),
         Box("moov", Concat({Mvhd(2), VideoTrak(1, Tables{}),
                             Trak(2, true, timescale,
                                  Stbl(Stsd(SoundEntry(fourcc, channels, rate, boxes)), t))})),
         Box("mdat", Mpeg4Frame())}));
}

void AddSoundCodecs(Made& made) {
    const std::string audio = IdText(0xE1);
    const std::string rateId = std::string("\xB5\x88", 2);
    const std::string channelsId = std::string("\x9F\x81", 2);
    // FLAC at 8 Hz: 4,096 samples of tone from the encoder (as it was seen), and the stated
    // extremes of a STREAMINFO.
    MovieSpec flac;
    flac.width = 16;
    flac.height = 16;
    flac.videoCodec = "mpeg4";
    flac.frames = 2;
    flac.toneHz = 1;
    flac.sampleRate = 8;
    flac.soundSeconds = 512;
    flac.soundCodec = "flac";
    made.Add("mkv-flac-8Hz-4096.mka", PadMkv(EncodeMovie(flac), 878), {Times("fLaC", 1)});
    MkvTrack f;
    f.codec = "A_FLAC";
    f.audio = true;
    f.rate = 8;
    f.channels = 8;
    f.privateData = Concat({Str("fLaC"), Bytes{0x80, 0, 0, 34},
                            StreamInfo(65535, 65535, 0xFFFFFF, 8, 8, 32, (uint64_t{1} << 36) - 1)});
    made.Add("mkv-flac-8Hz-65535.mka", SoundMkv(f, Bytes{0xFF, 0xF8, 0x0C, 0x08, 0, 0}),
             {At("fLaC", 8, 2, true, 65535), At("fLaC", 10, 2, true, 65535)});
    // PCM at one sample a second and at 2^31 - 1, as Matroska and QuickTime state them.
    MkvTrack pcm;
    pcm.codec = "A_PCM/INT/LIT";
    pcm.audio = true;
    pcm.rate = 1;
    pcm.channels = 1;
    made.Add("mkv-pcm_s16le-rate-1.mka", SoundMkv(pcm, Bytes(4096, 0x40)),
             {At(rateId, 2, 8, true, 0x3FF0000000000000)});
    pcm.rate = 2147483647.0;
    pcm.channels = 255;
    made.Add("mkv-pcm_s16le-rate-2G-255ch.mka", SoundMkv(pcm, Bytes(4080, 0x40)),
             {At(rateId, 2, 8, true, 0x41DFFFFFFFC00000), At(channelsId, 2, 1, true, 255)});
    made.Add("mov-pcm_s16be-65535ch-rate-65535.mov", SoundMov("twos", 65535, 65535, 65535),
             {At("twos", 20, 2, true, 65535)});
    made.Add("mov-pcm_s16be-timescale-2G.mov", SoundMov("twos", 1, 8000, 0x7FFFFFFF),
             {At("mdhd", 16, 4, true, 0x7FFFFFFF, 1)});
    made.Add("mov-adpcm_ima_qt-65535ch.mov", SoundMov("ima4", 65535, 65535, 65535),
             {At("ima4", 20, 2, true, 65535)});
    made.Add("mov-amr_nb-timescale-2G.3gp", SoundMov("samr", 1, 8000, 0x7FFFFFFF),
             {At("mdhd", 16, 4, true, 0x7FFFFFFF, 1)});
    made.Add("mov-amr_wb-timescale-2G.3gp", SoundMov("sawb", 1, 16000, 0x7FFFFFFF),
             {At("mdhd", 16, 4, true, 0x7FFFFFFF, 1)});
    made.Add("mov-aac-pce-93ch.mp4",
             SoundMov("mp4a", 2, 44100, 44100, Esds(0x40, AacConfig(44100, 0))),
             {Times("esds", 1)});
    made.Add("mov-opus-255ch.mp4",
             SoundMov("Opus", 255, 48000, 48000,
                      Box("dOps", Concat({Bytes{0, 255}, Be(312, 2), Be(48000, 4), Be(0, 2),
                                          Bytes{255, 255, 0},
                                          [] {
                                              Bytes m;
                                              for (int i = 0; i < 255; ++i) m.push_back(uint8_t(i));
                                              return m;
                                          }()}))),
             {At("dOps", 5, 1, true, 255)});
    // AAC of a program config of 93 channels, and at a rate of 2^24 - 1 stated explicitly.
    MkvTrack aac;
    aac.codec = "A_AAC";
    aac.audio = true;
    aac.rate = 44100;
    aac.channels = 93;
    aac.privateData = AacConfig(44100, 0);
    made.Add("mkv-aac-pce-93ch.mka", SoundMkv(aac, Bytes{0x21, 0, 0x49, 0x90, 0x02, 0x19}),
             {At(channelsId, 2, 1, true, 93)});
    aac.privateData = AacConfig(0xFFFFFF, 2);
    aac.rate = 16777215;
    aac.channels = 2;
    made.Add("mkv-aac-rate-16M.mka", SoundMkv(aac, Bytes{0x21, 0, 0x49, 0x90, 0x02, 0x19}),
             {At(rateId, 2, 8, true, 0x416FFFFFE0000000)});
    // AC-3 stating 255 channels and a vast rate to the container; its frames 5.1.
    MkvTrack ac3;
    ac3.codec = "A_AC3";
    ac3.audio = true;
    ac3.rate = 2147483647.0;
    ac3.channels = 255;
    made.Add("mkv-ac3-rate-2G-255ch.mka", SoundMkv(ac3, Ac3Frame(), 2),
             {At(channelsId, 2, 1, true, 255)});
    // MPEG audio: layer I, II and III headers under a container stating 255 channels at 2^31 - 1.
    const std::pair<const char*, Bytes> mpeg[] = {{"A_MPEG/L1", {0xFF, 0xFF, 0x90, 0xC4}},
                                                  {"A_MPEG/L2", {0xFF, 0xFD, 0x90, 0xC4}},
                                                  {"A_MPEG/L3", {0xFF, 0xFB, 0x90, 0xC4}}};
    const char* names[] = {"mp1", "mp2", "mp3"};
    for (int i = 0; i < 3; ++i) {
        MkvTrack t;
        t.codec = mpeg[i].first;
        t.audio = true;
        t.rate = 2147483647.0;
        t.channels = 255;
        made.Add(std::string("mkv-") + names[i] + "-rate-2G-255ch.mka",
                 SoundMkv(t, Concat({mpeg[i].second, Bytes(400, 0)}), 2),
                 {At(channelsId, 2, 1, true, 255)});
    }
    // Vorbis in Matroska: vast codebooks (16 dimensions), and 255 channels of 8,192-sample blocks.
    MkvTrack vorbis;
    vorbis.codec = "A_VORBIS";
    vorbis.audio = true;
    vorbis.rate = 8000;
    vorbis.channels = 1;
    VorbisSpec books;
    books.books = 24;
    books.entries = 1 << 14;
    books.dims = 16;
    vorbis.privateData = XiphPrivate(VorbisHeaders(books));
    made.Add("mkv-vorbis-codebooks-24x16384x16.mka", SoundMkv(vorbis, Bytes{0}),
             {At("BCV", 5, 3, false, 1 << 14)});
    VorbisSpec wide;
    wide.channels = 255;
    wide.small = 13;
    wide.large = 13;
    wide.residueEnd = 4096;
    vorbis.channels = 255;
    vorbis.privateData = XiphPrivate(VorbisHeaders(wide));
    made.Add("mkv-vorbis-255ch-blocksize-8192.mka", SoundMkv(vorbis, Bytes{0}),
             {At(std::string("\x01vorbis", 7), 11, 1, false, 255)});
}

void AddPs(Made& made) {
    made.Add("mpeg-streams-104.mpg", ManyStreamPs(),
             {Times(std::string("\x00\x00\x01\xBD", 4), 48)});
}

// ---- Movies whose cost lies past a prefix -----------------------------------------------------

// The movie's bytes, and what its encoders freed given back to the system: an encoder of large
// frames frees hundreds of megabytes, which the C library would otherwise keep beside the next
// one's, so that making these files would hold the sum of their encoders rather than the largest.
Bytes LateMovieBytes(const MovieSpec& spec) {
    Bytes bytes = MovieBytes(spec);
    malloc_trim(0);
    return bytes;
}

// A frame grown after 40 of 64 x 64 (in H.264, 17 frames, its 16 references), in each listed
// video codec that says its frame size in band (FFV1, Theora, the Microsoft and Windows Media
// codecs say it only apart), in Matroska (WebM for VP8 and VP9) and in MPEG-TS where the codec
// goes there, else in its usual container; and sound changed after 40 of its frames, beside
// 64 x 64 H.264. Where a flat frame takes some bytes a block of it (MPEG-1, -2 and -4, JPEG,
// Sorenson), it grows less, so that the file stays under 64 kB; where an encoder of the frame
// would take hundreds of megabytes (H.264 holding 16 references, VP8) it grows to 2,048 a side,
// whose frames are still several times a small file's bound, and VP9's 8,000 x 8,000 frame is
// written without one (FlatVp9KeyFrame).
void AddLateMovies(Made& made) {
    const auto pictures = [](const char* codec, int frames, int fps) {
        MovieSpec spec;
        spec.width = 64;
        spec.height = 64;
        spec.frames = frames;
        spec.fps = fps;
        spec.videoCodec = codec;
        return spec;
    };
    struct Container {
        const char* muxer;
        const char* family;  // as the small files stating vast counts name theirs
        const char* extension;
    };
    struct Grown {
        const char* codec;
        int width;
        int height;
        int references;
        std::vector<Container> containers;
    };
    const Container mkv{"matroska", "mkv", ".mkv"}, webm{"webm", "mkv", ".webm"},
        ts{"mpegts", "ts", ".ts"};
    const Grown grown[] = {
        {"h264", 2048, 2048, 16, {mkv, ts}},
        {"vp9", 8000, 8000, 0, {webm}},
        {"vp8", 2048, 2048, 0, {webm}},
        {"mpeg4", 2048, 2048, 0, {mkv, ts}},
        {"mpeg2video", 1600, 1600, 0, {mkv, ts}},
        {"mpeg1video", 1600, 1600, 0, {{"mpeg", "mpeg", ".mpg"}}},
        {"mjpeg", 2560, 2560, 0, {mkv}},
        {"flv1", 1408, 1408, 0, {{"flv", "flv", ".flv"}}},
        {"svq1", 2048, 2048, 0, {{"mov", "mov", ".mov"}}},
    };
    for (const Grown& g : grown) {
        MovieSpec spec = pictures(g.codec, 40, 25);
        spec.grownWidth = g.width;
        spec.grownHeight = g.height;
        spec.grownReferences = g.references;
        // H.264 goes on at its grown size until its 16 references are held.
        spec.grownFrames = g.references + 1;
        const std::string size = std::to_string(g.width) + "x" + std::to_string(g.height);
        for (const Container& c : g.containers) {
            spec.container = c.muxer;
            made.Add(std::string(c.family) + "-grow-" + g.codec + "-40x64-" + size + c.extension,
                     LateMovieBytes(spec), {});
        }
    }
    // (Pictures enough at 10 a second for the sound to change half a second before its end:
    // 40 frames of AAC and MP3 at 44.1 kHz take a second, of FLAC four.)
    struct Changed {
        const char* container;
        const char* codec;
        int rate;
        int channels;
        int frameLength;
        int pictures;
    };
    const Changed changed[] = {
        {"mpegts", "aac", 96000, 8, 0, 15},         {"matroska", "aac", 96000, 8, 0, 15},
        {"matroska", "flac", 192000, 8, 65535, 48}, {"matroska", "mp3", 48000, 2, 0, 15},
        {"mpegts", "mp3", 48000, 2, 0, 15},
    };
    for (const Changed& c : changed) {
        MovieSpec spec = pictures("h264", c.pictures, 10);
        spec.soundCodec = c.codec;
        spec.toneHz = 440;
        spec.sampleRate = 44100;
        spec.soundChangesAfter = 40;
        spec.changedSampleRate = c.rate;
        spec.changedChannels = c.channels;
        spec.changedFrameLength = c.frameLength;
        const bool transport = std::string(c.container) == "mpegts";
        spec.container = c.container;
        made.Add(std::string(transport ? "ts" : "mkv") + "-sound-" + c.codec + "-40-to-" +
                     std::to_string(c.channels) + "ch-" + std::to_string(c.rate / 1000) + "k" +
                     (c.frameLength > 0 ? "-" + std::to_string(c.frameLength) : "") +
                     (transport ? ".ts" : ".mkv"),
                 LateMovieBytes(spec), {});
    }
}

// ---- An MP4 track of two sample descriptions -------------------------------------------------

uint64_t BeAt(const Bytes& b, size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | b[at + static_cast<size_t>(i)];
    return value;
}

// An MP4 file's boxes as a tree: the boxes of the track's sample table are reached by their
// containers, the others kept as they are.
struct Mp4Box {
    std::string type;
    Bytes payload;                 // a box's, but a container's
    std::vector<Mp4Box> children;  // a container's
    bool container = false;
};

std::vector<Mp4Box> ReadBoxes(const Bytes& b, size_t from, size_t to, bool* whole) {
    std::vector<Mp4Box> boxes;
    while (*whole && from + 8 <= to) {
        const size_t size = BeAt(b, from, 4);
        if (size < 8 || size > to - from) {
            *whole = false;
            break;
        }
        Mp4Box box;
        box.type.assign(b.begin() + static_cast<long>(from) + 4,
                        b.begin() + static_cast<long>(from) + 8);
        box.container = box.type == "moov" || box.type == "trak" || box.type == "mdia" ||
                        box.type == "minf" || box.type == "stbl";
        if (box.container)
            box.children = ReadBoxes(b, from + 8, from + size, whole);
        else
            box.payload.assign(b.begin() + static_cast<long>(from) + 8,
                               b.begin() + static_cast<long>(from + size));
        boxes.push_back(std::move(box));
        from += size;
    }
    return boxes;
}

Bytes WrittenBoxes(const std::vector<Mp4Box>& boxes) {
    Bytes out;
    for (const Mp4Box& box : boxes) {
        const Bytes written =
            Box(box.type.c_str(), box.container ? WrittenBoxes(box.children) : box.payload);
        out.insert(out.end(), written.begin(), written.end());
    }
    return out;
}

// The box of that path of types below `boxes` (the first of each type); null for none.
Mp4Box* BoxAt(std::vector<Mp4Box>* boxes, std::initializer_list<const char*> path) {
    Mp4Box* found = nullptr;
    for (const char* type : path) {
        found = nullptr;
        for (Mp4Box& box : *boxes)
            if (box.type == type && found == nullptr) found = &box;
        if (found == nullptr) return nullptr;
        boxes = &found->children;
    }
    return found;
}

// An H.264 MP4 of one track whose parameter sets change in band at a key frame, `sample` (from
// 0), made into one whose track has a second sample description from that sample on: an avc1
// entry whose avcC holds the new parameter sets, while those in the sample are made filler data
// (so only the description states them), and each sample a chunk of its own, so that the
// second description's chunks begin there. Empty when the file is not as the muxer writes it
// (its index after its data, chunk offsets of 32 bits, lengths of 4 bytes).
Bytes WithSecondDescription(Bytes mp4, size_t sample) {
    bool whole = true;
    std::vector<Mp4Box> top = ReadBoxes(mp4, 0, mp4.size(), &whole);
    if (!whole || top.empty() || top.back().type != "moov") return {};
    Mp4Box* stbl = BoxAt(&top, {"moov", "trak", "mdia", "minf", "stbl"});
    Mp4Box* stsd = BoxAt(&top, {"moov", "trak", "mdia", "minf", "stbl", "stsd"});
    Mp4Box* stsz = BoxAt(&top, {"moov", "trak", "mdia", "minf", "stbl", "stsz"});
    Mp4Box* stsc = BoxAt(&top, {"moov", "trak", "mdia", "minf", "stbl", "stsc"});
    Mp4Box* stco = BoxAt(&top, {"moov", "trak", "mdia", "minf", "stbl", "stco"});
    if (stbl == nullptr || stsd == nullptr || stsz == nullptr || stsc == nullptr ||
        stco == nullptr || stsz->payload.size() < 12 || stsc->payload.size() < 8 ||
        stco->payload.size() < 8 || BeAt(stsd->payload, 4, 4) != 1)
        return {};
    // Each sample's place, by its chunk and the samples before it there.
    const size_t count = BeAt(stsz->payload, 8, 4);
    const size_t chunks = BeAt(stco->payload, 4, 4);
    const size_t runs = BeAt(stsc->payload, 4, 4);
    if (BeAt(stsz->payload, 4, 4) != 0 || stsz->payload.size() < 12 + 4 * count ||
        stco->payload.size() < 8 + 4 * chunks || stsc->payload.size() < 8 + 12 * runs ||
        sample >= count)
        return {};
    std::vector<uint64_t> at, bytes;
    for (size_t chunk = 0, run = 0; chunk < chunks; ++chunk) {
        while (run + 1 < runs && BeAt(stsc->payload, 8 + 12 * (run + 1), 4) <= chunk + 1) ++run;
        uint64_t place = BeAt(stco->payload, 8 + 4 * chunk, 4);
        for (uint64_t k = BeAt(stsc->payload, 8 + 12 * run + 4, 4); k > 0 && at.size() < count;
             --k) {
            at.push_back(place);
            bytes.push_back(BeAt(stsz->payload, 12 + 4 * at.size() - 4, 4));
            place += bytes.back();
        }
    }
    if (at.size() != count || at[sample] + bytes[sample] > mp4.size()) return {};
    // The sample's parameter sets, taken out of it.
    Bytes sps, pps;
    for (uint64_t p = at[sample]; p + 5 <= at[sample] + bytes[sample];) {
        const uint64_t length = BeAt(mp4, p, 4);
        if (length == 0 || p + 4 + length > at[sample] + bytes[sample]) return {};
        const Bytes unit(mp4.begin() + static_cast<long>(p + 4),
                         mp4.begin() + static_cast<long>(p + 4 + length));
        const int type = unit[0] & 0x1F;
        if (type == 7 && sps.empty()) sps = unit;
        if (type == 8 && pps.empty()) pps = unit;
        if (type == 7 || type == 8) mp4[p + 4] = 12;
        p += 4 + length;
    }
    if (sps.size() < 4 || pps.empty()) return {};
    // The second description: the first's, with those parameter sets.
    const Bytes& entries = stsd->payload;
    constexpr size_t kVisualEntryBytes = 8 + 78;  // the avc1 entry's fields before its boxes
    const size_t entryBytes = BeAt(entries, 8, 4);
    if (entries.size() < 8 + entryBytes || entryBytes < kVisualEntryBytes) return {};
    bool entryWhole = true;
    std::vector<Mp4Box> inner =
        ReadBoxes(entries, 8 + kVisualEntryBytes, 8 + entryBytes, &entryWhole);
    Mp4Box* avcc = BoxAt(&inner, {"avcC"});
    if (!entryWhole || avcc == nullptr) return {};
    avcc->payload = Concat({Bytes{1, sps[1], sps[2], sps[3], 0xFF, 0xE1}, Be(sps.size(), 2), sps,
                            Bytes{1}, Be(pps.size(), 2), pps});
    const Bytes second =
        Box("avc1", Concat({Bytes(entries.begin() + 16, entries.begin() + 8 + kVisualEntryBytes),
                            WrittenBoxes(inner)}));
    stsd->payload = Concat(
        {Bytes(entries.begin(), entries.begin() + 4), Be(2, 4),
         Bytes(entries.begin() + 8, entries.begin() + 8 + static_cast<long>(entryBytes)), second});
    // A chunk each sample; the second description's from the sample on.
    stsc->payload = Concat(
        {Be(0, 4), Be(2, 4), Be(1, 4), Be(1, 4), Be(1, 4), Be(sample + 1, 4), Be(1, 4), Be(2, 4)});
    Bytes offsets = Concat({Be(0, 4), Be(count, 4)});
    for (const uint64_t place : at) offsets = Concat({offsets, Be(place, 4)});
    stco->payload = offsets;
    size_t moovAt = 0;
    for (size_t i = 0; i + 1 < top.size(); ++i) moovAt += WrittenBoxes({top[i]}).size();
    mp4.resize(moovAt);
    const Bytes moov = WrittenBoxes({top.back()});
    mp4.insert(mp4.end(), moov.begin(), moov.end());
    return mp4;
}

// What the decoder keeps changed after 40 flat frames at the same size: H.264 of 1,024 x 1,024
// from one reference frame to 16 (a new parameter set in band), or to 10-bit 4:4:4 with 16, in
// every container that carries H.264 (and in MP4 by a second sample description too); VP9 of
// 512 x 512 from its profile 0 to profile 3 (12-bit 4:4:4), in WebM and MP4.
void AddLateChanges(Made& made) {
    struct Container {
        const char* muxer;
        const char* family;
        const char* extension;
    };
    const Container mkv{"matroska", "mkv", ".mkv"}, mp4{"mp4", "mov", ".mp4"},
        flv{"flv", "flv", ".flv"}, avi{"avi", "avi", ".avi"}, ts{"mpegts", "ts", ".ts"},
        webm{"webm", "mkv", ".webm"};
    struct Change {
        const char* codec;
        const char* what;  // in the name
        const char* pixelFormat;
        int references;
        int side;
        std::vector<Container> containers;
    };
    const Change changes[] = {
        {"h264", "refs-1-to-16", nullptr, 16, 1024, {mkv, mp4, flv, avi, ts}},
        {"h264", "to-yuv444p10-16refs", "yuv444p10le", 16, 1024, {mkv, mp4, flv, avi, ts}},
        {"vp9", "profile-0-to-3-yuv444p12", "yuv444p12le", 0, 512, {webm, mp4}},
    };
    for (const Change& c : changes) {
        MovieSpec spec;
        spec.width = spec.height = c.side;
        spec.frames = 40;
        spec.fps = 25;
        spec.videoCodec = c.codec;
        spec.flat = true;
        spec.grownWidth = spec.grownHeight = c.side;
        spec.grownReferences = c.references;
        // Enough frames for the references to fill; a change of pixel format ends the video at
        // its first frame, and nine show the change (an encoder of 4:4:4 at 10 bits holding 16
        // references would take 180 MB).
        spec.grownFrames = c.pixelFormat == nullptr ? std::max(c.references, 8) + 1 : 9;
        spec.grownPixelFormat = c.pixelFormat;
        for (const Container& k : c.containers) {
            spec.container = k.muxer;
            const Bytes bytes = LateMovieBytes(spec);
            const std::string rest =
                std::string(c.codec) + "-" + c.what + "-40x" + std::to_string(c.side) + k.extension;
            made.Add(std::string(k.family) + "-late-" + rest, bytes, {});
            // The same change stated by a second sample description from the 41st sample.
            if (std::string(c.codec) == "h264" && std::string(k.muxer) == "mp4")
                made.Add("mov-late-stsd-2-" + rest, WithSecondDescription(bytes, 40), {});
        }
    }
}

}  // namespace

std::vector<SmallVastFile> LateChangeFiles() {
    static const std::vector<SmallVastFile> files = [] {
        Made made;
        AddLateChanges(made);
        return made.files;
    }();
    return files;
}

std::vector<SmallVastFile> LateCostFiles() {
    static const std::vector<SmallVastFile> grown = [] {
        Made made;
        AddLateMovies(made);
        return made.files;
    }();
    std::vector<SmallVastFile> files = grown;
    for (const SmallVastFile& file : LateChangeFiles()) files.push_back(file);
    return files;
}

Bytes OneBytePacketsOgg(size_t pages, size_t packetsPerPage, bool stated, size_t packetBytes) {
    VorbisSpec s;
    s.channels = 2;
    s.rate = 44100;
    s.small = 13;
    s.large = 13;
    const std::vector<Bytes> h = VorbisHeaders(s);
    Bytes out = Concat({OggPage(1, 0, 2, 0, {h[0]}), OggPage(1, 1, 0, 0, {h[1], h[2]})});
    const std::vector<Bytes> packets(std::min<size_t>(packetsPerPage, 255),
                                     Bytes(std::clamp<size_t>(packetBytes, 1, 254), 0));
    out.reserve(out.size() + pages * (27 + (1 + packets[0].size()) * packets.size()));
    for (size_t p = 0; p < pages; ++p) {
        // The first packet makes no frames; each after it half its block.
        const uint64_t granule = stated ? (packets.size() * (p + 1) - 1) * 4096 : (p + 1) * 16;
        const Bytes page =
            OggPage(1, static_cast<uint32_t>(p + 2), p + 1 == pages ? 4 : 0, granule, packets);
        out.insert(out.end(), page.begin(), page.end());
    }
    return out;
}

std::vector<SmallVastFile> SmallVastCountFiles() {
    static const std::vector<SmallVastFile> files = [] {
        Made made;
        AddMov(made);
        AddMkv(made);
        AddOgg(made);
        AddAvi(made);
        AddAsf(made);
        AddTs(made);
        AddPs(made);
        AddFlv(made);
        AddSoundCodecs(made);
        return made.files;
    }();
    return files;
}

}  // namespace movie_files
