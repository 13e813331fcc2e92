// Ogg Vorbis: the decoder kind that reads through vorbisfile, over the decoder's own stream.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/base/sjis.h"
#include "engine/sound/sound_internal.h"
#include "platform/check/check.h"

namespace tessra {
namespace {

using namespace sjis_literals;

struct OggState {
    int32_t open;
    OggVorbis_File file;
    int32_t sampleWidth;
    // What the stream states it holds (its pages' last positions) and what
    // has been read since the start or the last seek, in sample frames: a stream whose pages
    // state less than its packets decode to ends where it said it would, as its whole decode does.
    int64_t statedFrames;
    int64_t readFrames;
};

// A run of holes this long is no stream worth waiting on.
constexpr int kMaxHolesInARow = 64;

size_t OggReadCallback(void* buffer, size_t size, size_t count, void* source) {
    if (source == nullptr) return 0;
    const auto* io = static_cast<const StreamIo*>(source);
    const int64_t n = io->Read(buffer, size, count, io->handle);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

int OggSeekCallback(void* source, ogg_int64_t offset, int origin) {
    if (source == nullptr) return -1;
    const auto* io = static_cast<const StreamIo*>(source);
    return io->Seek(io->handle, static_cast<int32_t>(offset), origin);
}

long OggTellCallback(void* source) {
    if (source == nullptr) return -1;
    const auto* io = static_cast<const StreamIo*>(source);
    return static_cast<long>(io->Tell(io->handle));
}

int OggCloseCallback(void*) {
    return 0;  // the stream belongs to the decoder's owner
}

OggState* StateOf(const SoundDecoder* d) {
    return static_cast<OggState*>(d->kindState);
}

int64_t ReadForCheck(void* context, void* buffer, size_t size) {
    const auto* io = static_cast<const StreamIo*>(context);
    return io->Read(buffer, 1, size, io->handle);
}

// Every stream vorbisfile opens here is read apart first (platform/check/check.h): vorbisfile
// unpacks what its headers state (codebooks above all) as it opens them, far beyond what the
// stream's bytes hold, and no check of ours could name every field. Only a stream that begins
// with an Ogg page is one: vorbisfile would also find a first page after bytes of anything else,
// and a stream the check is not asked about would reach it unread. False, and a refusal said in
// the log, when it may not be opened here.
bool PassesFileCheck(SoundDecoder* d) {
    char magic[4] = {};
    const bool ogg = d->io.Read(magic, 1, sizeof magic, d->io.handle) == sizeof magic &&
                     std::memcmp(magic, "OggS", sizeof magic) == 0;
    d->io.Seek(d->io.handle, 0, kSeekSet);
    if (!ogg) return false;
    plat::FileCheckRequest request;
    request.kind = plat::FileCheckKind::kOggVorbis;
    // A loose file is read apart through its own descriptor (and its pass remembered by what
    // the file is); other streams are copied out for it.
    const int fd = LooseDescriptorOfStream(d->io);
    const plat::FileCheckVerdict verdict = fd >= 0
                                               ? plat::CheckStoredFile(request, fd)
                                               : plat::CheckFileRead(request, ReadForCheck, &d->io);
    d->io.Seek(d->io.handle, 0, kSeekSet);
    if (verdict.Passed()) return true;
    if (verdict.outcome != plat::FileCheckOutcome::kNotOfKind) {
        AppendLogFormat("Ogg Vorbis の音声を開く前の検査で拒否しました：%s\n"_sjis,
                        verdict.reason.c_str());
        // A file the check could not read is unchecked, not damaged: the program's user is told
        // which (the check's own reason already begins "it could not be checked").
        const std::string why = verdict.outcome == plat::FileCheckOutcome::kHelperFailed
                                    ? verdict.reason
                                    : "the file check refused it: " + verdict.reason;
        NoteSoundLoadFailure(why.c_str());
    }
    return false;
}

}  // namespace

int OpenOggDecoder(SoundDecoder* d) {
    if (!PassesFileCheck(d)) return -1;
    auto* state = static_cast<OggState*>(AllocTaggedZeroed(sizeof(OggState), "", 0));
    if (state == nullptr) return -1;
    const ov_callbacks callbacks{OggReadCallback, OggSeekCallback, OggCloseCallback,
                                 OggTellCallback};
    if (ov_open_callbacks(&d->io, &state->file, nullptr, 0, callbacks) != 0) {
        FreeTagged(state);
        return -1;
    }
    state->open = 1;
    // A stream that states no sound at all, yet has pages (its last positions damaged, say), would
    // play for as long as its packets last: no length to size or bound it by, so it is no sound.
    state->statedFrames = std::max<int64_t>(ov_pcm_total(&state->file, -1), 0);
    if (state->statedFrames == 0) {
        ov_clear(&state->file);
        FreeTagged(state);
        return -1;
    }
    const vorbis_info* info = ov_info(&state->file, -1);
    state->sampleWidth = GetSoundSystem().oggSampleWidth > 0 ? GetSoundSystem().oggSampleWidth : 2;
    const int channels = info != nullptr ? info->channels : 0;
    const long rate = info != nullptr ? info->rate : 0;
    d->format = plat::WAVEFORMATEX{};
    d->format.wFormatTag = plat::WAVE_FORMAT_PCM;
    d->format.nChannels = static_cast<uint16_t>(channels);
    d->format.nSamplesPerSec = static_cast<uint32_t>(rate);
    d->format.nBlockAlign = static_cast<uint16_t>(channels * state->sampleWidth);
    d->format.nAvgBytesPerSec = static_cast<uint32_t>(rate) * d->format.nBlockAlign;
    d->format.wBitsPerSample = static_cast<uint16_t>(state->sampleWidth * 8);
    d->kindState = state;
    d->capacity = 4096;
    d->kind = kDecoderOgg;
    return 0;
}

int ReadOggDecoder(SoundDecoder* d) {
    OggState* state = StateOf(d);
    if (state == nullptr || !state->open) return -1;
    const int64_t frameBytes = std::max<int64_t>(d->format.nBlockAlign, 1);
    if (state->readFrames >= state->statedFrames) return -1;
    int section = 0;
    for (int holes = 0; holes < kMaxHolesInARow; ++holes) {
        const long n =
            ov_read(&state->file, reinterpret_cast<char*>(d->buffer), static_cast<int>(d->capacity),
                    0, state->sampleWidth, state->sampleWidth == 1 ? 0 : 1, &section);
        if (n == OV_HOLE) continue;  // a gap in the data: the samples after it still play
        if (n <= 0) return -1;       // the end, or damage that ends the data
        const int64_t frames =
            std::min<int64_t>(n / frameBytes, state->statedFrames - state->readFrames);
        state->readFrames += frames;
        d->bytesLeft = static_cast<uint32_t>(frames * frameBytes);
        return d->bytesLeft > 0 ? 0 : -1;
    }
    return -1;
}

int SeekOggDecoder(SoundDecoder* d, uint32_t frame) {
    OggState* state = StateOf(d);
    if (state != nullptr && state->open) {
        ov_pcm_seek(&state->file, frame);
        state->readFrames = frame;
    }
    d->bytesLeft = 0;
    d->readOffset = 0;
    d->decodedPosition = d->format.nBlockAlign * frame;
    return 0;
}

uint32_t GetOggDecodedSize(const SoundDecoder* d) {
    OggState* state = StateOf(d);
    if (state == nullptr || !state->open) return 0;
    const ogg_int64_t frames = ov_pcm_total(&state->file, -1);
    if (frames <= 0) return 0;
    const uint64_t bytes = static_cast<uint64_t>(frames) * d->format.nBlockAlign;
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

int CloseOggDecoder(SoundDecoder* d) {
    OggState* state = StateOf(d);
    if (state != nullptr) {
        if (state->open) ov_clear(&state->file);
        FreeTagged(state);
        d->kindState = nullptr;
    }
    return 0;
}

}  // namespace tessra
