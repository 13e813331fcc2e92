// The sequencer devices over FluidSynth.
#include "platform/midi/midi.h"

#include <fluidsynth.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/win/file.h"
#include "platform/win/messages.h"

namespace plat {
namespace {

struct Sequencer {
    MCIDEVICEID id = 0;
    std::vector<uint8_t> song;  // the Standard MIDI File's bytes
    int fontFile = -1;          // the SoundFont, held open while the synthesiser may read it
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;
    int source = 0;
    bool playing = false;
    HWND notifyWindow = nullptr;
    bool notify = false;
    std::mutex mutex;  // taken inside the mixer's lock by the render, never around it
};

std::mutex g_tableMutex;
std::map<MCIDEVICEID, Sequencer*> g_devices;
MCIDEVICEID g_nextId = 1;

// The General MIDI SoundFont: TESSRA_SOUNDFONT when set, else the system's.
const char* SoundFontPath() {
    static const char* const kCandidates[] = {"/usr/share/sounds/sf2/default-GM.sf2",
                                              "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                              "/usr/share/sounds/sf2/TimGM6mb.sf2"};
    if (const char* env = std::getenv("TESSRA_SOUNDFONT"); env != nullptr && *env) return env;
    struct stat st {};
    for (const char* path : kCandidates) {
        if (::stat(path, &st) == 0) return path;
    }
    return nullptr;
}

uint32_t ReadBe32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t ReadBe16(const uint8_t* p) {
    return uint32_t{p[0]} << 8 | p[1];
}

// A variable-length number of at most four bytes at *p, which moves past it; false when it runs
// past end or goes on into a fifth byte, as the synthesiser refuses it.
bool ReadVariableLength(const uint8_t*& p, const uint8_t* end, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && p < end; ++i) {
        const uint8_t b = *p++;
        v = v << 7 | (b & 0x7F);
        if ((b & 0x80) == 0) {
            *value = v;
            return true;
        }
    }
    return false;
}

// The length a meta event of the type must have, or -1 for any.
int MetaLength(uint8_t type) {
    switch (type) {
        case 0x2F:  // end of track
            return 0;
        case 0x51:  // tempo
            return 3;
        case 0x54:  // SMPTE offset
            return 5;
        case 0x58:  // time signature
            return 4;
        case 0x59:  // key signature
            return 2;
        default:
            return -1;
    }
}

// Whether a track's events read whole, up to its end-of-track event or the chunk's end.
bool TrackReads(const uint8_t* p, const uint8_t* end) {
    uint8_t running = 0;
    while (p < end) {
        uint32_t delta = 0;
        if (!ReadVariableLength(p, end, &delta) || p == end) return false;
        uint8_t status = *p;
        if (status & 0x80) {
            ++p;
        } else if (running != 0) {
            status = running;
        } else {
            return false;
        }
        if (status == 0xFF) {
            if (p == end) return false;
            const uint8_t type = *p++;
            uint32_t length = 0;
            if (!ReadVariableLength(p, end, &length) || length > static_cast<size_t>(end - p))
                return false;
            if (MetaLength(type) >= 0 && length != static_cast<uint32_t>(MetaLength(type)))
                return false;
            p += length;
            if (type == 0x2F) return true;  // what follows in the chunk is not read
        } else if (status == 0xF0) {
            uint32_t length = 0;
            if (!ReadVariableLength(p, end, &length) || length > static_cast<size_t>(end - p))
                return false;
            p += length;
            running = 0;
        } else if (status > 0xF0) {
            return false;
        } else {
            const uint8_t kind = status & 0xF0;
            const size_t dataBytes = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
            if (static_cast<size_t>(end - p) < dataBytes) return false;
            p += dataBytes;
            running = status;
        }
    }
    return true;
}

// Reads a song through the regular-file door// Reads a song through the regular-file door; false
// when it is no regular file, too large, or does not start with a MIDI header chunk.
bool ReadSong(const char* name, std::vector<uint8_t>* song) {
    return ReadRegularFile(MapPath(name), kMidiSongMaxBytes, song) == 0 &&
           IsReadableMidiSong(song->data(), song->size());
}

void Render(void* context, int16_t* out, int frames) {
    auto* s = static_cast<Sequencer*>(context);
    std::lock_guard<std::mutex> lock(s->mutex);
    fluid_synth_write_s16(s->synth, frames, out, 0, 2, out, 1, 2);
    // The end of play is the end of the song's events; the notes still sounding die away on
    // their own (the player itself reports done only after the last release).
    const int total = fluid_player_get_total_ticks(s->player);
    const bool ended = fluid_player_get_status(s->player) == FLUID_PLAYER_DONE ||
                       (total > 0 && fluid_player_get_current_tick(s->player) >= total);
    if (s->playing && ended) {
        s->playing = false;
        if (s->notify) {
            s->notify = false;
            PostMessageA(s->notifyWindow, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL,
                         static_cast<LPARAM>(s->id));
        }
    }
}

bool NewPlayer(Sequencer* s) {
    if (s->player != nullptr) delete_fluid_player(s->player);
    s->player = new_fluid_player(s->synth);
    return s->player != nullptr &&
           fluid_player_add_mem(s->player, s->song.data(), s->song.size()) == FLUID_OK;
}

void Destroy(Sequencer* s) {
    if (s->source != 0) RemovePulledSource(s->source);
    if (s->player != nullptr) {
        fluid_player_stop(s->player);
        delete_fluid_player(s->player);
    }
    if (s->synth != nullptr) delete_fluid_synth(s->synth);
    if (s->settings != nullptr) delete_fluid_settings(s->settings);
    if (s->fontFile >= 0) ::close(s->fontFile);
    delete s;
}

// A sequencer device on a song's bytes: 0 with its id, or an MCI error.
MCIERROR OpenOnSong(std::vector<uint8_t> song, MCIDEVICEID* device) {
    const char* font = SoundFontPath();
    if (font == nullptr) return MCIERR_HARDWARE;
    auto* s = new Sequencer;
    s->song = std::move(song);
    // FluidSynth opens the SoundFont itself, again later for the samples it loads on demand: it
    // is given the descriptor the door opened, by its name under /proc, so what it reads is the
    // regular file that was looked at and never a pipe put there after.
    s->fontFile = OpenRegularFile(font, O_RDONLY);
    if (s->fontFile < 0) {
        Destroy(s);
        return MCIERR_HARDWARE;
    }
    const std::string fontPath = "/proc/self/fd/" + std::to_string(s->fontFile);
    s->settings = new_fluid_settings();
    fluid_settings_setnum(s->settings, "synth.sample-rate", kMixerRate);
    fluid_settings_setnum(s->settings, "synth.gain", 0.6);
    fluid_settings_setint(s->settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(s->settings, "synth.reverb.active", 1);
    fluid_settings_setint(s->settings, "synth.chorus.active", 0);
    // The sequencer advances with the samples the synthesiser renders, not with a clock.
    fluid_settings_setstr(s->settings, "player.timing-source", "sample");
    s->synth = new_fluid_synth(s->settings);
    if (s->synth == nullptr || fluid_synth_sfload(s->synth, fontPath.c_str(), 1) == FLUID_FAILED ||
        !NewPlayer(s)) {
        Destroy(s);
        return MCIERR_HARDWARE;
    }
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        s->id = g_nextId++;
        g_devices[s->id] = s;
    }
    s->source = AddPulledSource(Render, s);
    if (s->source == 0) {  // no sound device to render into
        std::lock_guard<std::mutex> lock(g_tableMutex);
        g_devices.erase(s->id);
        Destroy(s);
        return MCIERR_HARDWARE;
    }
    *device = s->id;
    return 0;
}

MCIERROR Open(uintptr_t flags, MCI_OPEN_PARMSA* p) {
    if (p == nullptr || !(flags & MCI_OPEN_ELEMENT) || p->lpstrElementName == nullptr)
        return MCIERR_MISSING_PARAMETER;
    if ((flags & MCI_OPEN_TYPE) && p->lpstrDeviceType != nullptr &&
        std::strcmp(p->lpstrDeviceType, "sequencer") != 0)
        return MCIERR_INVALID_DEVICE_NAME;
    std::vector<uint8_t> song;
    if (!ReadSong(p->lpstrElementName, &song)) return MCIERR_FILE_NOT_FOUND;
    return OpenOnSong(std::move(song), &p->wDeviceID);
}

Sequencer* Find(MCIDEVICEID id) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    auto it = g_devices.find(id);
    return it != g_devices.end() ? it->second : nullptr;
}

}  // namespace

bool IsReadableMidiSong(const void* song, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(song);
    if (bytes == nullptr || size < 14 || size > kMidiSongMaxBytes) return false;
    if (std::memcmp(bytes, "MThd", 4) != 0 || ReadBe32(bytes + 4) != 6) return false;
    const uint32_t format = ReadBe16(bytes + 8);
    const uint32_t tracks = ReadBe16(bytes + 10);
    const uint32_t division = ReadBe16(bytes + 12);
    if (format > 2 || tracks == 0 || (division & 0x8000) != 0) return false;
    const uint8_t* p = bytes + 14;
    const uint8_t* const end = bytes + size;
    for (uint32_t t = 0; t < tracks; ++t) {
        if (end - p < 8 || std::memcmp(p, "MTrk", 4) != 0) return false;
        const uint32_t length = ReadBe32(p + 4);
        p += 8;
        if (length > static_cast<size_t>(end - p) || !TrackReads(p, p + length)) return false;
        p += length;
    }
    return true;
}

MCIERROR OpenSequencerFromMemory(const void* song, size_t size, MCIDEVICEID* device) {
    if (device == nullptr) return MCIERR_MISSING_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(song);
    if (!IsReadableMidiSong(bytes, size)) return MCIERR_FILE_NOT_FOUND;
    return OpenOnSong(std::vector<uint8_t>(bytes, bytes + size), device);
}

MCIERROR mciSendCommandA(MCIDEVICEID device, UINT message, uintptr_t flags, uintptr_t params) {
    if (message == MCI_OPEN) return Open(flags, reinterpret_cast<MCI_OPEN_PARMSA*>(params));
    Sequencer* s = Find(device);
    if (s == nullptr) return MCIERR_INVALID_DEVICE_ID;
    switch (message) {
        case MCI_PLAY: {
            auto* p = reinterpret_cast<MCI_PLAY_PARMS*>(params);
            std::lock_guard<std::mutex> lock(s->mutex);
            const int status = fluid_player_get_status(s->player);
            if (status == FLUID_PLAYER_DONE ||
                ((flags & MCI_FROM) && p != nullptr && p->dwFrom == 0)) {
                fluid_synth_all_sounds_off(s->synth, -1);
                if (!NewPlayer(s)) return MCIERR_HARDWARE;
            }
            s->notify = (flags & MCI_NOTIFY) != 0 && p != nullptr;
            s->notifyWindow = s->notify ? reinterpret_cast<HWND>(p->dwCallback) : nullptr;
            s->playing = fluid_player_play(s->player) == FLUID_OK;
            return s->playing ? 0 : MCIERR_HARDWARE;
        }
        case MCI_STOP: {
            std::lock_guard<std::mutex> lock(s->mutex);
            fluid_player_stop(s->player);
            fluid_synth_all_sounds_off(s->synth, -1);
            s->playing = false;
            s->notify = false;
            return 0;
        }
        case MCI_CLOSE: {
            {
                std::lock_guard<std::mutex> lock(g_tableMutex);
                g_devices.erase(device);
            }
            Destroy(s);
            return 0;
        }
        default:
            return MCIERR_UNRECOGNIZED_COMMAND;
    }
}

}  // namespace plat
