// The synthesiser's oscillators, filters, voices, drums and room, signal measures, and the
// WAVE and Ogg Vorbis writers.
#include "tools/databuild/audio_synth.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// The tables below are laid out by hand, one entry a line; keep clang-format out of them.
// clang-format off

namespace databuild {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The correction that rounds off a hard edge at phase t (dt = the phase step).
double Blep(double t, double dt) {
    // Within one step after the wrap, t is rescaled to 0..1 and the polynomial runs from -1 up to
    // 0; e.g. dt = 0.1 and t = 0.05 give u = 0.5 and 0.5 + 0.5 - 0.25 - 1 = -0.25.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    // Within one step before the wrap, t maps to -1..0 and the polynomial rises from 0 to 1, so
    // the two halves together span the jump of 2 across the wrap.
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// A linear congruential step; the multiply and add wrap modulo 2^32 because the state is unsigned,
// and the new state is also returned.
uint32_t StepNoise(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state;
}

// Keeps the top 24 bits (0..16777215), divides by 2^23 and subtracts 1, giving a value in [-1, 1);
// all bits set give 16777215 / 8388608 - 1 ≈ 0.99999988.
double NoiseValue(uint32_t* state) {
    return static_cast<double>(StepNoise(state) >> 8) / 8388608.0 - 1.0;
}

// Writes the low 16 bits little-endian, low byte first, as RIFF fields need; any higher bits are
// dropped.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

// A 32-bit value, little-endian, written as its low half and then its high half.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// Copies exactly four characters and no terminator, so the tag must have at least four.
void PutTag(std::vector<uint8_t>* out, const char* tag) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(tag[i]));
}

// Samples outside the buffer are dropped, so a note running past either end is cut rather than
// written out of range. Pan -1..1 maps to an angle of 0..pi/2, and cos² + sin² = 1 keeps the power
// constant; at pan 0 each side gets the value times about 0.707.
void AddPanned(StereoBuffer* out, int64_t at, double value, double pan) {
    if (at < 0 || at >= static_cast<int64_t>(out->Size())) return;
    const double angle = (std::clamp(pan, -1.0, 1.0) + 1.0) * kPi / 4.0;
    out->left[at] += static_cast<float>(value * std::cos(angle));
    out->right[at] += static_cast<float>(value * std::sin(angle));
}

// A tonal instrument's envelope and output gain, as looked up by VoiceOf.
struct Voice {
    Adsr env;
    double gain;
};

// An instrument without a case of its own gets the short default envelope and a gain of 0.3.
Voice VoiceOf(Instrument instrument) {
    switch (instrument) {
        case Instrument::Lead: return {{0.008, 0.18, 0.65, 0.07}, 0.22};
        case Instrument::SoftLead: return {{0.02, 0.25, 0.75, 0.12}, 0.30};
        case Instrument::Bell: return {{0.002, 0.9, 0.0, 0.35}, 0.26};
        case Instrument::Pluck: return {{0.002, 0.35, 0.0, 0.06}, 0.22};
        case Instrument::Pad: return {{0.25, 0.4, 0.75, 0.35}, 0.07};
        case Instrument::Organ: return {{0.01, 0.08, 0.85, 0.06}, 0.10};
        case Instrument::Bass: return {{0.004, 0.25, 0.6, 0.05}, 0.28};
        case Instrument::SynthBass: return {{0.003, 0.2, 0.5, 0.05}, 0.22};
        case Instrument::Strings: return {{0.12, 0.3, 0.8, 0.25}, 0.06};
        default: return {{0.001, 0.1, 0.0, 0.01}, 0.3};
    }
}

// Relies on the enum order: Kick and every enumerator after it count as drums.
bool IsDrum(Instrument i) {
    return i >= Instrument::Kick;
}

// Drum decays in seconds; a drum lasts about five of them.
double DrumDecay(Instrument i) {
    switch (i) {
        case Instrument::Kick: return 0.09;
        case Instrument::Snare: return 0.05;
        case Instrument::HatClosed: return 0.012;
        case Instrument::HatOpen: return 0.07;
        case Instrument::Tom: return 0.08;
        case Instrument::Crash: return 0.35;
        case Instrument::Clap: return 0.04;
        case Instrument::Shaker: return 0.015;
        default: return 0.05;
    }
}

// Renders six decay times of samples and ignores note.length; e.g. a Kick at 44100 Hz gives 0.09 *
// 6 * 44100 = 23814 samples. The noise seed is taken from the start sample, so a given hit sounds
// the same on each build, while hits at different starts differ.
void RenderDrum(const Note& note, double rate, StereoBuffer* out) {
    const double decay = DrumDecay(note.instrument);
    const int64_t n = static_cast<int64_t>(decay * 6.0 * rate);
    uint32_t noise = static_cast<uint32_t>(note.start * 2654435761u) ^ 0x5bd1e995u;
    // Filter state lasts for this one hit only; each case uses just the filters it needs.
    OnePole hp, lp, hp2;
    double phase = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double fadeIn = std::min(1.0, t / 0.0008);  // no step at the onset
        // The last 4 ms ramp down so the cut at n samples makes no click; at i = n - 1 the factor
        // is 1 / (0.004 * rate).
        const double fadeOut = std::min(1.0, static_cast<double>(n - i) / (0.004 * rate));
        double v = 0.0;
        switch (note.instrument) {
            case Instrument::Kick: {
                // The pitch falls from 155 Hz at the onset toward 45 Hz with a 30 ms time
                // constant, and a 3 ms burst of noise adds the click.
                const double f = 45.0 + 110.0 * std::exp(-t / 0.03);
                phase += f / rate;
                v = std::sin(2 * kPi * phase) * std::exp(-t / decay) * 0.95;
                v += NoiseValue(&noise) * std::exp(-t / 0.003) * 0.15;
                break;
            }
            case Instrument::Snare: {
                phase += 185.0 / rate;
                const double tone = std::sin(2 * kPi * phase) * std::exp(-t / 0.04) * 0.45;
                // A 185 Hz body plus noise band-limited between a 900 Hz high-pass and a 7 kHz
                // low-pass.
                const double nz = hp.HighPass(NoiseValue(&noise), 900.0, rate);
                v = tone + lp.LowPass(nz, 7000.0, rate) * std::exp(-t / decay) * 0.7;
                break;
            }
            case Instrument::HatClosed:
            case Instrument::HatOpen:
            case Instrument::Shaker: {
                const double cut = note.instrument == Instrument::Shaker ? 5000.0 : 7500.0;
                // Two high-pass stages in series make the slope below the cutoff steeper; the
                // shaker uses a lower cutoff and an 8 ms fade-in, so it swells instead of ticking.
                const double nz = hp2.HighPass(hp.HighPass(NoiseValue(&noise), cut, rate), cut, rate);
                const double a = note.instrument == Instrument::Shaker
                                     ? std::min(1.0, t / 0.008) : 1.0;
                v = nz * std::exp(-t / decay) * a * 0.55;
                break;
            }
            case Instrument::Tom: {
                // The pitch starts at 1.5 times note.freq and settles onto it; the Tom is the only
                // drum here that reads the note's frequency.
                const double f = note.freq * (1.0 + 0.5 * std::exp(-t / 0.04));
                phase += f / rate;
                v = std::sin(2 * kPi * phase) * std::exp(-t / decay) * 0.8;
                break;
            }
            case Instrument::Crash: {
                const double nz = hp2.HighPass(hp.HighPass(NoiseValue(&noise), 3500.0, rate), 3500.0, rate);
                v = nz * std::exp(-t / decay) * 0.4;
                break;
            }
            case Instrument::Clap: {
                // For the first 30 ms the level alternates in 10 ms cycles, full for 4 ms and then
                // 0.4, giving three quick bursts before the tail.
                const double burst = t < 0.03 ? (std::fmod(t, 0.01) < 0.004 ? 1.0 : 0.4) : 1.0;
                const double nz = lp.LowPass(hp.HighPass(NoiseValue(&noise), 1200.0, rate), 5000.0, rate);
                v = nz * std::exp(-t / decay) * burst * 0.8;
                break;
            }
            default: break;
        }
        // Every drum shares the final scaling of velocity times 0.42.
        AddPanned(out, note.start + i, v * fadeIn * fadeOut * note.velocity * 0.42, note.pan);
    }
}

}  // namespace

// t is the time since note-on and held is how long the key is down, both in seconds. The level
// rises linearly over attack, then falls exponentially toward sustain and is within about 5% of it
// after decay seconds (e^-3 ≈ 0.05). After release, the level reached at held shrinks linearly to
// 0 over release; e.g. with sustain 0.6 and release 0.05, it is 0.3 after 0.025 s.
double Adsr::Level(double t, double held) const {
    auto sustained = [&](double u) {
        if (u < attack) return attack > 0 ? u / attack : 1.0;
        const double d = u - attack;
        return sustain + (1.0 - sustain) * std::exp(-3.0 * d / std::max(decay, 1e-4));
    };
    if (t < held) return sustained(t);
    // A zero or negative release cuts the sound off as soon as the key is let go.
    if (release <= 0) return 0.0;
    const double r = (t - held) / release;
    return r >= 1.0 ? 0.0 : sustained(held) * (1.0 - r);
}

// Returns the sample for the current phase and then advances the phase by freq / rate, wrapped
// into [0, 1). The step is capped at 0.5 so that the two Blep windows cannot overlap; 440 Hz at
// 44100 Hz gives a step of about 0.00998.
double Oscillator::Next(double freq, double rate) {
    const double dt = std::min(freq / rate, 0.5);
    double v = 0.0;
    switch (wave) {
        case Wave::Sine: v = std::sin(2 * kPi * phase); break;
        case Wave::Triangle: v = phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase; break;
        case Wave::Saw: v = 2 * phase - 1 - Blep(phase, dt); break;
        case Wave::Square:
        case Wave::Pulse25:
        case Wave::Pulse12: {
            // Duty is the fraction of each period spent high; for Pulse12 the mean 2 * 0.125 - 1 =
            // -0.75 is removed below, so the two levels become 1.75 and -0.25.
            const double duty = wave == Wave::Square ? 0.5 : wave == Wave::Pulse25 ? 0.25 : 0.125;
            v = phase < duty ? 1.0 : -1.0;
            v += Blep(phase, dt);
            v -= Blep(std::fmod(phase + 1.0 - duty, 1.0), dt);
            // A narrow pulse averages 2 duty - 1, not 0: centred, its notes start and stop
            // without a thump and the mix keeps its headroom.
            v -= 2 * duty - 1;
            break;
        }
        case Wave::Noise: {
            // A new random value each period of `freq`, so the noise has a pitch.
            if (phase + dt >= 1.0 || noiseHold == 0.0) noiseHold = NoiseValue(&noise);
            v = noiseHold;
            break;
        }
    }
    phase += dt;
    // A single subtraction is enough because dt never exceeds 0.5.
    if (phase >= 1.0) phase -= 1.0;
    return v;
}

// The coefficient is a = 1 - exp(-2 pi fc / rate), with the cutoff capped at 0.45 of the rate; 900
// Hz at 44100 Hz gives a ≈ 0.12, so each output moves 12% of the way toward the input. The state z
// persists between calls, so one OnePole must serve a single signal.
double OnePole::LowPass(double x, double cutoff, double rate) {
    const double a = 1.0 - std::exp(-2 * kPi * std::min(cutoff, rate * 0.45) / rate);
    z += a * (x - z);
    return z;
}

// The input minus its low-passed copy; this updates the same z as LowPass.
double OnePole::HighPass(double x, double cutoff, double rate) {
    return x - LowPass(x, cutoff, rate);
}

// Equal temperament with note 69 at 440 Hz; e.g. 60 gives 440 * 2^(-9/12) ≈ 261.63 Hz.
double MidiToFrequency(double midi) {
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// Drums ring for six decay times; tonal voices ring for their release time plus one sample past
// the held length.
int64_t InstrumentTail(Instrument instrument, double rate) {
    if (IsDrum(instrument)) return static_cast<int64_t>(DrumDecay(instrument) * 6.0 * rate);
    return static_cast<int64_t>(VoiceOf(instrument).env.release * rate) + 1;
}

// Mixes into out rather than overwriting it; each note gets fresh oscillators and filters, so
// notes share no state.
void RenderNote(const Note& note, double rate, StereoBuffer* out) {
    if (IsDrum(note.instrument)) {
        RenderDrum(note, rate, out);
        return;
    }
    const Voice voice = VoiceOf(note.instrument);
    const double held = static_cast<double>(note.length) / rate;
    const int64_t total = note.length + InstrumentTail(note.instrument, rate);
    Oscillator a, b, c;
    OnePole lp, lp2;
    double fmPhase = 0.0;
    switch (note.instrument) {
        case Instrument::Lead: a.wave = Wave::Pulse25; b.wave = Wave::Square; break;
        case Instrument::SoftLead: a.wave = Wave::Triangle; b.wave = Wave::Sine; break;
        case Instrument::Pluck: a.wave = Wave::Saw; b.wave = Wave::Square; break;
        case Instrument::Pad:
        case Instrument::Strings: a.wave = b.wave = c.wave = Wave::Saw; break;
        case Instrument::Bass: a.wave = Wave::Triangle; b.wave = Wave::Square; break;
        case Instrument::SynthBass: a.wave = Wave::Saw; b.wave = Wave::Square; break;
        default: a.wave = b.wave = c.wave = Wave::Sine; break;
    }
    // b and c start at phases other than a's, so the stacked oscillators do not begin aligned.
    b.phase = 0.25;
    c.phase = 0.6;
    for (int64_t i = 0; i < total; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double env = voice.env.Level(t, held);
        // Vibrato that sets in after a while, as a singer's would.
        const double vib = 1.0 + 0.004 * std::min(1.0, std::max(0.0, t - 0.18) / 0.25) *
                                     std::sin(2 * kPi * 5.5 * t);
        // Once fully in, 0.43 s after onset, vib swings the pitch by ±0.4% at 5.5 Hz; only Lead,
        // SoftLead and the third Pad or Strings oscillator use it.
        const double f = note.freq;
        double v = 0.0;
        switch (note.instrument) {
            case Instrument::Lead:
                v = lp.LowPass(0.7 * a.Next(f * vib, rate) + 0.3 * b.Next(f * vib * 1.003, rate),
                               3200.0, rate);
                break;
            case Instrument::SoftLead:
                v = 0.75 * a.Next(f * vib, rate) + 0.35 * b.Next(2 * f * vib, rate);
                break;
            case Instrument::Bell: {
                // Two-operator FM with the modulator at 3.5 times the note. The index falls from
                // 2.2 with a 0.25 s time constant, so the tone starts bright and ends near a pure
                // sine; a's phase is advanced here by hand, not through Next.
                const double index = 2.2 * std::exp(-t / 0.25);
                fmPhase += 3.5 * f / rate;
                if (fmPhase >= 1.0) fmPhase -= 1.0;
                a.phase += f / rate;
                if (a.phase >= 1.0) a.phase -= 1.0;
                v = std::sin(2 * kPi * a.phase + index * std::sin(2 * kPi * fmPhase));
                break;
            }
            case Instrument::Pluck: {
                // The cutoff falls from 5600 Hz toward 600 Hz with an 80 ms time constant, through
                // two low-pass stages in series.
                const double cut = 600.0 + 5000.0 * std::exp(-t / 0.08);
                v = lp2.LowPass(lp.LowPass(0.8 * a.Next(f, rate) + 0.25 * b.Next(f * 2.0, rate),
                                           cut, rate), cut, rate);
                break;
            }
            case Instrument::Pad:
            case Instrument::Strings: {
                const double cut = note.instrument == Instrument::Pad ? 1600.0 : 2800.0;
                // Three saws, 0.4% below the note, on it, and 0.4% above it, are averaged before
                // two low-pass stages.
                v = lp2.LowPass(lp.LowPass((a.Next(f * 0.996, rate) + b.Next(f, rate) +
                                            c.Next(f * 1.004 * vib, rate)) / 3.0,
                                           cut, rate), cut, rate);
                break;
            }
            case Instrument::Organ:
                v = 0.6 * a.Next(f, rate) + 0.3 * b.Next(2 * f, rate) + 0.15 * c.Next(3 * f, rate);
                break;
            case Instrument::Bass:
                v = lp.LowPass(0.8 * a.Next(f, rate) + 0.35 * b.Next(f, rate), 900.0, rate);
                break;
            case Instrument::SynthBass: {
                // The cutoff sweeps from 2500 Hz toward 300 Hz; a sub-octave square joins the saw,
                // and the result is scaled by 1.6.
                const double cut = 300.0 + 2200.0 * std::exp(-t / 0.06);
                v = lp2.LowPass(lp.LowPass(a.Next(f, rate) * 0.8 + b.Next(f * 0.5, rate) * 0.4,
                                           cut, rate), cut, rate) * 1.6;
                break;
            }
            default: break;
        }
        AddPanned(out, note.start + i, v * env * voice.gain * note.velocity, note.pan);
    }
}

// Each side gets four comb and two all-pass delay lines whose 44.1 kHz lengths are scaled by rate
// / 44100, all starting silent. At 48000 Hz the first comb is 1557 * 1.0884 ≈ 1694 samples on the
// left and 1580 * 1.0884 ≈ 1719 on the right.
Room::Room(double rate) {
    static const int kCombs[4] = {1557, 1617, 1491, 1422};  // at 44.1 kHz, mutually prime
    static const int kPasses[2] = {556, 441};
    const double scale = rate / 44100.0;
    for (int side = 0; side < 2; ++side) {
        const int spread = side * 23;  // the two sides differ a little: width
        for (int i = 0; i < 4; ++i)
            combs_[side][i].line.assign(static_cast<size_t>((kCombs[i] + spread) * scale), 0.0f);
        for (int i = 0; i < 2; ++i)
            passes_[side][i].line.assign(static_cast<size_t>((kPasses[i] + spread) * scale), 0.0f);
    }
}

// The four combs run in parallel, each feeding its damped output back at 0.78, and their sum then
// passes through the two all-passes in series. Each line is read before it is written and its
// index wraps at its own length, so the state carries from call to call.
float Room::Side(float in, Comb* combs, AllPass* passes) {
    constexpr float kFeedback = 0.78f, kDamp = 0.3f, kPassGain = 0.5f;
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        Comb& c = combs[i];
        const float out = c.line[c.at];
        c.low = out * (1.0f - kDamp) + c.low * kDamp;
        c.line[c.at] = in + c.low * kFeedback;
        if (++c.at == c.line.size()) c.at = 0;
        sum += out;
    }
    for (int i = 0; i < 2; ++i) {
        AllPass& a = passes[i];
        const float delayed = a.line[a.at];
        a.line[a.at] = sum + delayed * kPassGain;
        // An all-pass output is the delayed value minus the incoming sum.
        sum = delayed - sum;
        if (++a.at == a.line.size()) a.at = 0;
    }
    return sum;
}

// Two percent of left plus right feeds both sides as a mono send, and the wet result is added onto
// the samples in place; call this once per frame, in order.
void Room::Process(float* left, float* right) {
    constexpr float kSend = 0.02f, kWet = 1.0f;
    const float in = (*left + *right) * kSend;
    const float l = Side(in, combs_[0], passes_[0]);
    const float r = Side(in, combs_[1], passes_[1]);
    *left += l * kWet;
    *right += r * kWet;
}

// A sample at exactly ±1.0 already counts as clipped; rms is only computed for non-empty input,
// which avoids dividing by zero.
SignalStats MeasureSignal(const std::vector<float>& samples) {
    SignalStats s;
    double sum = 0.0;
    for (float x : samples) {
        const double m = std::fabs(x);
        s.peak = std::max(s.peak, m);
        if (m >= 1.0) ++s.clipped;
        sum += m * m;
    }
    if (!samples.empty()) s.rms = std::sqrt(sum / static_cast<double>(samples.size()));
    return s;
}

std::vector<int16_t> ToPcm16(const std::vector<float>& mono) {
    std::vector<int16_t> out(mono.size());
    for (size_t i = 0; i < mono.size(); ++i) {
        const double v = std::clamp(static_cast<double>(mono[i]) * 32767.0, -32768.0, 32767.0);
        out[i] = static_cast<int16_t>(std::lround(v));
    }
    return out;
}

// Output is ordered L0 R0 L1 R1 and sized from the left channel, so right must hold at least as
// many samples.
std::vector<int16_t> InterleavePcm16(const StereoBuffer& buffer) {
    const std::vector<int16_t> l = ToPcm16(buffer.left), r = ToPcm16(buffer.right);
    std::vector<int16_t> out(l.size() * 2);
    for (size_t i = 0; i < l.size(); ++i) {
        out[2 * i] = l[i];
        out[2 * i + 1] = r[i];
    }
    return out;
}

// A 44-byte header: the RIFF size is 36 plus the data bytes, then a 16-byte fmt chunk with format
// 1, byte rate rate * channels * 2, block align channels * 2, and 16 bits. At 44100 Hz stereo this
// gives 176400 and 4; the samples follow little-endian.
std::vector<uint8_t> MakeWaveFile(const std::vector<int16_t>& samples, int rate, int channels) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    PutTag(&out, "RIFF");
    Put32(&out, 36 + dataBytes);
    PutTag(&out, "WAVE");
    PutTag(&out, "fmt ");
    Put32(&out, 16);
    Put16(&out, 1);  // PCM
    Put16(&out, static_cast<uint32_t>(channels));
    Put32(&out, static_cast<uint32_t>(rate));
    Put32(&out, static_cast<uint32_t>(rate * channels * 2));
    Put16(&out, static_cast<uint32_t>(channels * 2));
    Put16(&out, 16);
    PutTag(&out, "data");
    Put32(&out, dataBytes);
    for (int16_t s : samples) Put16(&out, static_cast<uint16_t>(s));
    return out;
}

// Returns false only when the encoder rejects the rate, channel count or quality (the library's
// VBR quality runs from -0.1 to 1.0); otherwise out holds the whole file and every library state
// is cleared.
bool EncodeOggVorbis(const std::vector<int16_t>& samples, int rate, int channels, float quality,
                     const std::string& title, std::vector<uint8_t>* out) {
    out->clear();
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        std::fprintf(stderr, "databuild: the Vorbis encoder refused %d Hz, %d channels\n", rate,
                     channels);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", title.c_str());
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x56454c4d);  // a fixed serial: the same bytes at every build
    ogg_packet header, comments, codebooks;
    // Flushing the three header packets puts them on pages of their own, ahead of any audio.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    auto append = [&](const ogg_page& p) {
        out->insert(out->end(), p.header, p.header + p.header_len);
        out->insert(out->end(), p.body, p.body + p.body_len);
    };
    while (ogg_stream_flush(&os, &page) != 0) append(page);

    // Samples are interleaved, so frame done + i of channel ch sits at (done + i) * channels + ch;
    // it is fed in chunks of up to 4096 frames, scaled into [-1, 1).
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    size_t done = 0;
    bool eos = false;
    while (!eos) {
        const size_t chunk = std::min<size_t>(4096, frames - done);
        // Writing zero frames marks the end of input, so the encoder emits its last packets and an
        // end-of-stream page.
        if (chunk == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(chunk));
            for (size_t i = 0; i < chunk; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    buffer[ch][i] = samples[(done + i) * channels + ch] / 32768.0f;
            vorbis_analysis_wrote(&vd, static_cast<int>(chunk));
            done += chunk;
        }
        // Drains every finished block into packets and every full page into out before the next
        // chunk is fed.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    append(page);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
        // If the final pass produced no end-of-stream page, the remaining pages are flushed and
        // the loop ends anyway.
        if (chunk == 0 && !eos) {
            while (ogg_stream_flush(&os, &page) != 0) append(page);
            eos = true;
        }
    }
    // States are cleared in the reverse order of their setup.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

}  // namespace databuild
// clang-format on
