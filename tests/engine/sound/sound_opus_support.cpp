// Ogg streams of other codecs than Vorbis, which the engine does not play: Ogg Opus made with
// libopus, and any first packet in Ogg pages. Apart, so that only this binary needs libopus.
#include <ogg/ogg.h>
#include <opus/opus.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/sound/sound_files.h"

namespace tessra::testsnd {
namespace {

// With `flush` each call forces whatever is queued onto pages; without it only full pages come out
// and the rest waits for later packets.
void AppendPages(ogg_stream_state* os, Bytes* out, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(os, &page) : ogg_stream_pageout(os, &page)) {
        out->insert(out->end(), page.header, page.header + page.header_len);
        out->insert(out->end(), page.body, page.body + page.body_len);
    }
}

// The packet is filled by hand so the test chooses the begin and end flags, granule and number;
// the cast only fits the non-const pointer of ogg_packet.
void PutPacket(ogg_stream_state* os, const uint8_t* data, size_t size, bool first, bool last,
               int64_t granule, int64_t number) {
    ogg_packet packet{};
    packet.packet = const_cast<uint8_t*>(data);
    packet.bytes = static_cast<long>(size);
    packet.b_o_s = first ? 1 : 0;
    packet.e_o_s = last ? 1 : 0;
    packet.granulepos = granule;
    packet.packetno = number;
    ogg_stream_packetin(os, &packet);
}

}  // namespace

Bytes MakeOggOpus(int channels, const std::vector<int16_t>& samples) {
    constexpr int kFrame = 960;  // 20 ms at 48 kHz
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &error);
    EXPECT_EQ(error, OPUS_OK);
    ogg_stream_state os;
    ogg_stream_init(&os, 4321);
    Bytes out;
    // Bytes after the sample rate, output gain and mapping family among them, stay zero.
    uint8_t head[19] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, static_cast<uint8_t>(channels)};
    head[10] = 0x38;  // pre-skip 312
    head[11] = 0x01;
    head[12] = 0x80;  // 48,000 Hz
    head[13] = 0xBB;
    PutPacket(&os, head, sizeof head, true, false, 0, 0);
    // Flushing after OpusHead and again after OpusTags puts each header on a page of its own, as
    // Ogg Opus lays them out.
    AppendPages(&os, &out, true);
    const uint8_t tags[] = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 4, 0,
                            0,   0,   't', 'e', 's', 't', 0,   0,   0, 0};
    PutPacket(&os, tags, sizeof tags, false, false, 0, 1);
    AppendPages(&os, &out, true);
    const int frames = static_cast<int>(samples.size()) / channels;
    std::vector<int16_t> block(static_cast<size_t>(kFrame * channels));
    uint8_t packet[4000];
    int64_t number = 2;
    for (int at = 0; at < frames; at += kFrame) {
        std::fill(block.begin(), block.end(), int16_t{0});
        // The last block is padded with silence to a full 960 frames, since every packet is
        // encoded from a whole block.
        const int take = std::min(kFrame, frames - at);
        std::memcpy(block.data(), samples.data() + static_cast<size_t>(at) * channels,
                    static_cast<size_t>(take * channels) * sizeof(int16_t));
        const int n = opus_encode(encoder, block.data(), kFrame, packet, sizeof packet);
        EXPECT_GT(n, 0);
        const bool last = at + kFrame >= frames;
        // The granule counts the pre-skip plus the end of this block at 48 kHz, so the first
        // packet gets 312 + 960 = 1272.
        PutPacket(&os, packet, static_cast<size_t>(n), false, last, 312 + at + kFrame, number++);
        AppendPages(&os, &out, last);
    }
    ogg_stream_clear(&os);
    opus_encoder_destroy(encoder);
    return out;
}

Bytes OggOfHeadPacket(const Bytes& head) {
    ogg_stream_state os;
    ogg_stream_init(&os, 99);
    Bytes out;
    // Only the first packet has the begin flag, and its page is flushed alone; granules of the 20
    // silence packets rise by 4096, and the last carries the end flag.
    PutPacket(&os, head.data(), head.size(), true, false, 0, 0);
    AppendPages(&os, &out, true);
    const Bytes silence(200, 0);
    for (int i = 0; i < 20; ++i)
        PutPacket(&os, silence.data(), silence.size(), false, i == 19, 4096 * (i + 1), i + 1);
    AppendPages(&os, &out, true);
    ogg_stream_clear(&os);
    return out;
}

}  // namespace tessra::testsnd
