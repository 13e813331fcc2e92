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
    // The first page: its header, its segment table and the start of its first packet.
    uint8_t page[27 + 255 + 8] = {};
    const int64_t got = d->io.Read(page, 1, sizeof page, d->io.handle);
    d->io.Seek(d->io.handle, 0, kSeekSet);
    if (got < 27 || std::memcmp(page, "OggS", 4) != 0) return false;
    // Ogg holds other codecs too: one that is not Vorbis is said as the kind it is, not as
    // damage, and never reaches vorbisfile or the check.
    const int64_t packetAt = 27 + page[26];
    const char* kind = nullptr;
    if (got < packetAt + 7) {
        kind = nullptr;  // too short to say: vorbisfile and the check find what it is
    } else if (std::memcmp(page + packetAt, "\x01vorbis", 7) == 0) {
        kind = nullptr;
    } else if (got >= packetAt + 8 && std::memcmp(page + packetAt, "OpusHead", 8) == 0) {
        kind = "Ogg Opus";
    } else if (std::memcmp(page + packetAt, "Speex", 5) == 0) {
        kind = "Ogg Speex";
    } else if (std::memcmp(page + packetAt,
                           "\x7F"
                           "FLAC",
                           5) == 0 ||
               std::memcmp(page + packetAt, "fLaC", 4) == 0) {
        kind = "Ogg FLAC";
    } else if (std::memcmp(page + packetAt, "\x80theora", 7) == 0) {
        kind = "Ogg Theora video";
    } else {
        kind = "Ogg of a codec other than Vorbis";
    }
    if (kind != nullptr) {
        const std::string why = std::string("it is ") + kind +
                                ", a kind of sound the engine does not play (it plays Ogg Vorbis)";
        AppendLogFormat("Ogg Vorbis ではない Ogg の音声は再生できません：%s\n"_sjis, why.c_str());
        NoteSoundLoadFailure(why.c_str());
        return false;
    }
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
    // vorbisfile may leave a chain whose first link fits a page or two at the end of that link:
    // the sound is read from its first sample, or that link would be lost.
    if (ov_pcm_tell(&state->file) != 0) ov_pcm_seek(&state->file, 0);
    // The sound plays at its first link's rate and channels: a chain whose later link has others
    // would play that link at the wrong pitch, so it ends where they change, and the log says so.
    const vorbis_info* info = ov_info(&state->file, 0);
    const long links = ov_streams(&state->file);
    for (long link = 0; info != nullptr && link < links; ++link) {
        const vorbis_info* linkInfo = ov_info(&state->file, static_cast<int>(link));
        if (linkInfo == nullptr || linkInfo->rate != info->rate ||
            linkInfo->channels != info->channels) {
            AppendLogFormat(
                "Ogg Vorbis の音声は %ld 本目のつながりでサンプリングレートかチャンネル数を変える"
                "ため、その前で終わります\n"_sjis,
                link + 1);
            double laterSeconds = 0;
            for (long later = link; later < links; ++later) {
                const double seconds = ov_time_total(&state->file, static_cast<int>(later));
                if (seconds > 0) laterSeconds += seconds;
            }
            NoteSoundEndsEarly(static_cast<double>(state->statedFrames) / info->rate,
                               static_cast<uint32_t>(info->rate), info->channels,
                               linkInfo != nullptr ? static_cast<uint32_t>(linkInfo->rate) : 0,
                               linkInfo != nullptr ? linkInfo->channels : 0, laterSeconds);
            break;
        }
        state->statedFrames +=
            std::max<int64_t>(ov_pcm_total(&state->file, static_cast<int>(link)), 0);
    }
    // A stream that states no sound at all, yet has pages (its last positions damaged, say), would
    // play for as long as its packets last: no length to size or bound it by, so it is no sound.
    if (state->statedFrames == 0) {
        ov_clear(&state->file);
        FreeTagged(state);
        return -1;
    }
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
        // A link of another rate or channel count ends the sound (its size stops before it too).
        const vorbis_info* info = ov_info(&state->file, section);
        if (info == nullptr || info->rate != static_cast<long>(d->format.nSamplesPerSec) ||
            info->channels != d->format.nChannels)
            return -1;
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
    const uint64_t bytes = static_cast<uint64_t>(state->statedFrames) * d->format.nBlockAlign;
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
