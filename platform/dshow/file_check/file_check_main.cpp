// tessra_file_check: the helper that reads a file apart before the program opens it (the file
// check, platform/check/check.h). Started with --serve and its socket as descriptor 3, it serves
// one program. Movies are read as the media-graph stand-in's session reads them
// (platform/dshow/movie_reader.h), Ogg Vorbis sounds as the engine's sound decoder reads them,
// every packet of every link (counted by its block size, not decoded).
// It is built without the sanitizers, whose own reservations would not fit the memory limits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/check/check.h"
#include "platform/check/protocol.h"
#include "platform/dshow/file_check/check_server.h"
#include "platform/dshow/movie_reader.h"

// Every allocation of the helper and of the libraries it loads comes here first, so that one the
// memory limit refuses is known for what it is, however the library goes on after it.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    if (block == nullptr) plat::check::NoteAllocationFailed();
    return block;
}

void* calloc(size_t count, size_t size) {
    void* block = __libc_calloc(count, size);
    if (block == nullptr && count != 0 && size != 0) plat::check::NoteAllocationFailed();
    return block;
}

void* realloc(void* block, size_t size) {
    void* moved = __libc_realloc(block, size);
    if (moved == nullptr && size != 0) plat::check::NoteAllocationFailed();
    return moved;
}

void* memalign(size_t alignment, size_t size) {
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) plat::check::NoteAllocationFailed();
    return block;
}

void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}
}

namespace {

using plat::check::Request;

// --- Movies ------------------------------------------------------------------------------------

// Quietly: libraries that cannot be loaded are said by the program when it loads its own for a
// movie, and the helper may ready them ahead in a program that never asks for one. Nothing else
// of the helper's writes meanwhile.
void PrepareMovies() {
    const int said = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (said >= 0 && nothing >= 0) dup2(nothing, STDERR_FILENO);
    plat::detail::PrepareMovieReading();
    if (said >= 0 && nothing >= 0) dup2(said, STDERR_FILENO);
    for (const int fd : {said, nothing}) {
        if (fd >= 0) ::close(fd);
    }
}

int ReadMovie(int fd, const Request& request) {
    if (plat::detail::LoadAvFunctions() == nullptr) return plat::check::kExitBadRequest;
    plat::detail::FrameLimit limit;
    limit.maxSide = request.frameMaxSide;
    limit.maxPixels = request.frameMaxPixels;
    return plat::detail::CheckMovieFile(fd, limit, request.withSound != 0);
}

// --- Ogg Vorbis --------------------------------------------------------------------------------

struct OggSource {
    int fd;
    int64_t position;
    int64_t size;
};

size_t ReadOgg(void* buffer, size_t size, size_t count, void* opaque) {
    auto* source = static_cast<OggSource*>(opaque);
    const size_t wanted = size * count;
    if (wanted == 0) return 0;
    for (;;) {
        const ssize_t got = pread(source->fd, buffer, wanted, source->position);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 0;
        source->position += got;
        return static_cast<size_t>(got) / size;
    }
}

int SeekOgg(void* opaque, ogg_int64_t offset, int origin) {
    auto* source = static_cast<OggSource*>(opaque);
    int64_t at = offset;
    if (origin == SEEK_CUR) at += source->position;
    if (origin == SEEK_END) at += source->size;
    if (at < 0) return -1;
    source->position = at;
    return 0;
}

long TellOgg(void* opaque) {
    return static_cast<long>(static_cast<OggSource*>(opaque)->position);
}

// The packets of one link, read from its first page to the next link's as the engine's decoder
// reads them (pages of the link's own stream only, holes passed over), counted in sample values
// without decoding them: each audio packet's block size comes from its mode, and a packet gives
// the overlap of its block with the one before it, (previous + this) / 4 frames, as vorbisfile
// counts them. What the decoder drops after all (a packet it cannot decode, the end a last page
// trims) only makes this count the larger. False when the pages could not be read.
bool CountLinkSamples(OggSource* source, OggVorbis_File* file, int link, uint64_t* samples) {
    vorbis_info* info = &file->vi[link];
    const int64_t from = file->offsets[link];
    const int64_t to = file->offsets[link + 1];
    ogg_sync_state sync;
    ogg_stream_state stream;
    ogg_sync_init(&sync);
    ogg_stream_init(&stream, static_cast<int>(file->serialnos[link]));
    ogg_page page;
    ogg_packet packet;
    long last = -1;
    bool read = true;
    int64_t at = from;      // where the bytes the sync has not yet given begin
    int64_t readAt = from;  // where the next read begins
    const uint64_t channels = static_cast<uint64_t>(std::max(info->channels, 0));
    while (at < to) {
        const long seek = ogg_sync_pageseek(&sync, &page);
        if (seek < 0) {  // bytes that are no page, passed over
            at -= seek;
            continue;
        }
        if (seek == 0) {
            const int64_t want = std::min<int64_t>(65536, source->size - readAt);
            char* buffer = want > 0 ? ogg_sync_buffer(&sync, static_cast<long>(want)) : nullptr;
            if (buffer == nullptr) {
                read = want <= 0;  // the end of the file ends the link
                break;
            }
            ssize_t got;
            do {
                got = pread(source->fd, buffer, static_cast<size_t>(want), readAt);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) {
                read = got == 0;
                break;
            }
            ogg_sync_wrote(&sync, static_cast<long>(got));
            readAt += got;
            continue;
        }
        at += seek;
        if (ogg_page_serialno(&page) != file->serialnos[link]) continue;
        if (ogg_stream_pagein(&stream, &page) != 0) continue;
        for (int got; (got = ogg_stream_packetout(&stream, &packet)) != 0;) {
            if (got < 0) continue;  // a hole
            const long block = vorbis_packet_blocksize(info, &packet);
            if (block < 0) continue;  // a header, or no audio packet
            if (last >= 0) *samples += static_cast<uint64_t>((last + block) / 4) * channels;
            last = block;
        }
    }
    ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return read;
}

// The stream read through as the engine's decoder reads it, without decoding its sound: opened as
// vorbisfile opens it (every header of every link of a chained file, codebooks and all), each
// link's decoder tables made as the program's decoder will make them, and every packet of every
// link read and counted (CountLinkSamples). A file whose links state, or whose packets hold, more
// sound than its bytes can justify is refused.
int ReadOggVorbis(int fd, const Request&) {
    OggSource source{fd, 0, 0};
    struct stat st {};
    if (fstat(fd, &st) != 0) return plat::check::kExitNotOfKind;
    source.size = st.st_size;
    const uint64_t fileBytes = static_cast<uint64_t>(st.st_size);
    const ov_callbacks callbacks{ReadOgg, SeekOgg, nullptr, TellOgg};
    OggVorbis_File file;
    if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0)
        return plat::check::kExitNotOfKind;
    uint64_t samples = 0;
    for (long link = 0; link < ov_streams(&file); ++link) {
        const ogg_int64_t frames = ov_pcm_total(&file, static_cast<int>(link));
        const vorbis_info* info = ov_info(&file, static_cast<int>(link));
        if (frames > 0 && info != nullptr && info->channels > 0)
            samples += static_cast<uint64_t>(frames) * static_cast<uint64_t>(info->channels);
    }
    int status = plat::SoundPastItsBytes(samples, fileBytes) ? plat::check::kExitOverSound
                                                             : plat::check::kExitPassed;
    // Only a file read whole has the links' bounds to read them by; vorbisfile reads ours so.
    if (file.seekable == 0 || file.offsets == nullptr) status = plat::check::kExitNotOfKind;
    samples = 0;
    for (int link = 0; status == plat::check::kExitPassed && link < file.links; ++link) {
        vorbis_dsp_state decoder;
        vorbis_block block;
        if (vorbis_synthesis_init(&decoder, &file.vi[link]) != 0) {
            status = plat::check::kExitNotOfKind;
            break;
        }
        vorbis_block_init(&decoder, &block);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&decoder);
        if (!CountLinkSamples(&source, &file, link, &samples)) status = plat::check::kExitNotOfKind;
        if (plat::SoundPastItsBytes(samples, fileBytes)) status = plat::check::kExitOverSound;
    }
    ov_clear(&file);
    return status;
}

}  // namespace

// When the movie readers are readied ahead of the first movie. They cost some 0.1 to 0.3 s of
// processor time, which a program that never opens a movie (the game) spends for nothing, and
// nothing tells such a program from one that opens a movie at once before it asks for a file:
// readied as the helper starts, they would land within every program's start. So they are
// readied once the start is over: two seconds without a request after a verdict (the start's
// checks come in a burst; a tool that checks a file and ends is gone by then), or ten seconds
// after the helper's start with nothing asked. A movie that comes sooner waits for them, as the
// first movie did before.
constexpr plat::check::ReadyAhead kReadyAhead{2000, 10000};

int main(int argc, char** argv) {
    // --serve; --movies when the first request will be a movie's. Tests: --ready-after MS to
    // ready the movie readers once idle that long, whatever was asked; --readying-held to hold
    // the readying, once begun, until a movie needs it.
    bool serve = argc >= 2 && std::strcmp(argv[1], "--serve") == 0;
    bool movies = false;
    plat::check::ReadyAhead ahead = kReadyAhead;
    for (int i = 2; serve && i < argc; ++i) {
        if (std::strcmp(argv[i], "--movies") == 0) {
            movies = true;
        } else if (std::strcmp(argv[i], "--ready-after") == 0 && i + 1 < argc) {
            const char* given = argv[++i];
            char* end = nullptr;
            const long long milliseconds = std::strtoll(given, &end, 10);
            serve = end != given && *end == '\0' && milliseconds >= 0;
            ahead.afterVerdictMilliseconds = milliseconds;
            ahead.afterStartMilliseconds = milliseconds;
        } else if (std::strcmp(argv[i], "--readying-held") == 0) {
            ahead.heldUntilNeeded = true;
        } else {
            serve = false;
        }
    }
    if (!serve) {
        std::fprintf(stderr,
                     "%s reads files apart for the program that starts it; it is not run by "
                     "hand\n",
                     argc > 0 ? argv[0] : "tessra_file_check");
        return 2;
    }
    const plat::check::Reader readers[] = {
        {plat::check::Kind::kMovie, PrepareMovies, ReadMovie, false},
        // An Ogg's reading costs little beside a process of its own.
        {plat::check::Kind::kOggVorbis, nullptr, ReadOggVorbis, true},
    };
    const plat::check::Kind first = plat::check::Kind::kMovie;
    return plat::check::ServeFileChecks(plat::check::kHelperSocket, readers,
                                        sizeof readers / sizeof readers[0],
                                        movies ? &first : nullptr, ahead);
}
