// corpus_files OUT_DIR: writes the movie and sound test corpora to the folder: the listed movie
// kinds (whole at 160 x 120 and 16 x 16, and at their smallest), the tiny files stating vast
// frames, the small files stating vast counts and the files whose cost lies past a prefix (a
// later Ogg link, one-byte packets, a frame or a sound that changes after 40 frames) and the
// small pictures stating vast ones, each under its own name.
// corpus_files --bare FILE: opens the file as nothing bounds it: plain libavformat (open, find
// the streams' parameters, read every packet) and, for an Ogg file, vorbisfile (open, decode
// it all); prints what it read. For the cost of the libraries alone beside the engine's. With
// CORPUS_LOG set, the libraries' log goes to the standard error.
extern "C" {
#include <libavformat/avformat.h>
}
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/engine/image/image_files.h"
#include "tests/platform/movie_files.h"

namespace fs = std::filesystem;

namespace {

int WriteCorpora(const fs::path& out) {
    fs::create_directories(out);
    int written = 0;
    const auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        if (!bytes.empty() && movie_files::WriteAll((out / name).string(), bytes)) ++written;
    };
    for (const movie_files::MovieKind& kind : movie_files::ListedMovieKinds()) {
        put(std::string("kind-") + kind.name + "-smallest" + kind.extension,
            movie_files::SmallestMovie(kind));
        for (const int size : {160, 16}) {
            const int height = size == 160 ? 120 : 16;
            put(std::string("kind-") + kind.name + "-" + std::to_string(size) + "x" +
                    std::to_string(height) + kind.extension,
                movie_files::MovieBytes(movie_files::KindSpec(kind, size, height)));
        }
    }
    for (const movie_files::TinyVastFile& file : movie_files::TinyVastFiles())
        put(std::string("tiny-") + file.name, file.bytes);
    for (const movie_files::SmallVastFile& file : movie_files::SmallVastCountFiles())
        put(file.name, file.bytes);
    for (const movie_files::SmallVastFile& file : movie_files::LateCostFiles())
        put(file.name, file.bytes);
    for (const tessra::testimg::CostlyPicture& file : tessra::testimg::CostlyPictureFiles())
        put(file.name, file.bytes);
    std::printf("corpus_files: %d files in %s\n", written, out.c_str());
    return 0;
}

int OpenBare(const char* file) {
    AVFormatContext* format = nullptr;
    long packets = 0;
    long long bytes = 0;
    int streams = -1;
    int status = avformat_open_input(&format, file, nullptr, nullptr);
    if (status >= 0) status = avformat_find_stream_info(format, nullptr);
    std::string first;  // the first streams as read: codec, and a sound's rate and channels
    if (status >= 0) {
        streams = static_cast<int>(format->nb_streams);
        for (unsigned i = 0; i < format->nb_streams && i < 3; ++i) {
            const AVCodecParameters* p = format->streams[i]->codecpar;
            first += std::string(first.empty() ? "" : " ") + avcodec_get_name(p->codec_id);
            if (p->codec_type == AVMEDIA_TYPE_AUDIO)
                first += "/" + std::to_string(p->sample_rate) + "Hz/" +
                         std::to_string(p->ch_layout.nb_channels) + "ch";
        }
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            ++packets;
            bytes += packet->size;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    char error[128] = "";
    if (status < 0) av_strerror(status, error, sizeof error);
    avformat_close_input(&format);
    std::printf("corpus_files: libavformat %s: %s, %d streams (%s), %ld packets, %lld bytes", file,
                status < 0 ? error : "opened", streams, first.c_str(), packets, bytes);
    const std::string name = file;
    if (name.size() > 4 && (name.substr(name.size() - 4) == ".ogg")) {
        OggVorbis_File vf;
        long long samples = 0;
        if (ov_fopen(file, &vf) == 0) {
            char buffer[8192];
            int link = 0;
            long n;
            while ((n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &link)) != 0)
                if (n > 0) samples += n / 2;
            ov_clear(&vf);
            std::printf("; vorbisfile: opened, %lld samples", samples);
        } else {
            std::printf("; vorbisfile: refused");
        }
    }
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The libraries say nothing, unless CORPUS_LOG is set (to see why they refuse a file).
    if (std::getenv("CORPUS_LOG") == nullptr) av_log_set_level(AV_LOG_QUIET);
    if (argc == 3 && std::strcmp(argv[1], "--bare") == 0) return OpenBare(argv[2]);
    if (argc == 2 && argv[1][0] != '-') return WriteCorpora(argv[1]);
    std::fprintf(stderr, "usage: corpus_files OUT_DIR | corpus_files --bare FILE\n");
    return 2;
}
