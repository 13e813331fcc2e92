// tessra_file_check: the helper that reads a file apart before the program opens it (the file
// check, platform/check/check.h). Started with --serve and its socket as descriptor 3, it serves
// one program. Movies are read as the media-graph stand-in's session reads them
// (platform/dshow/movie_reader.h), Ogg Vorbis sounds as the engine's sound decoder reads them,
// every packet of every link.
// It is built without the sanitizers, whose own reservations would not fit the memory limits.
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

void PrepareMovies() {
    plat::detail::PrepareMovieReading();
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

// A run of holes this long ends the sound, as it ends the engine's decoder.
constexpr int kMostHolesInARow = 64;

// The stream read through as the engine's decoder reads it: opened (every header of every link
// of a chained file), then every packet of every link decoded, so that each link's decoder
// tables are made here and not first in the program. Nothing decoded is kept. A file whose links
// state, or whose packets decode to, more sound than its bytes can justify is refused at once,
// before the time its decoding would take.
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
    samples = 0;
    int section = 0;
    for (int holes = 0; status == plat::check::kExitPassed && holes < kMostHolesInARow;) {
        float** pcm = nullptr;
        const long n = ov_read_float(&file, &pcm, 4096, &section);
        if (n == OV_HOLE) {
            ++holes;
            continue;
        }
        if (n <= 0) break;  // the end, or damage that ends the sound
        holes = 0;
        const vorbis_info* info = ov_info(&file, section);
        samples +=
            static_cast<uint64_t>(n) * static_cast<uint64_t>(info != nullptr ? info->channels : 1);
        if (plat::SoundPastItsBytes(samples, fileBytes)) status = plat::check::kExitOverSound;
    }
    ov_clear(&file);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // --serve, and --movies when the first request will be a movie's.
    const bool movies = argc == 3 && std::strcmp(argv[2], "--movies") == 0;
    if ((argc != 2 && !movies) || std::strcmp(argv[1], "--serve") != 0) {
        std::fprintf(stderr,
                     "%s reads files apart for the program that starts it; it is not run by "
                     "hand\n",
                     argc > 0 ? argv[0] : "tessra_file_check");
        return 2;
    }
    const plat::check::Reader readers[] = {
        {plat::check::Kind::kMovie, PrepareMovies, ReadMovie},
        {plat::check::Kind::kOggVorbis, nullptr, ReadOggVorbis},
    };
    const plat::check::Kind first = plat::check::Kind::kMovie;
    return plat::check::ServeFileChecks(plat::check::kHelperSocket, readers,
                                        sizeof readers / sizeof readers[0],
                                        movies ? &first : nullptr);
}
