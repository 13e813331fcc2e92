// The tiny files stating vast frames of movie_files.h, each made by hand.
#include "tests/platform/movie_files.h"

#include <string>
#include <vector>

#include "tests/platform/movie_files_internal.h"

namespace movie_files {

namespace {

using namespace detail;

Bytes Text(const std::string& s, size_t padTo = 0, uint8_t pad = 0) {
    Bytes b(s.begin(), s.end());
    if (b.size() < padTo) b.resize(padTo, pad);
    return b;
}

// A grey TIFF of one strip, LZW: codes of growing runs of zeros, far fewer than its pixels.
Bytes LzwTiff(uint32_t width, uint32_t height) {
    Bytes data;
    uint32_t bits = 0;
    int held = 0;
    int codeBits = 9;
    auto put = [&](uint32_t code) {
        bits = (bits << codeBits) | code;
        held += codeBits;
        while (held >= 8) {
            data.push_back(static_cast<uint8_t>(bits >> (held - 8)));
            held -= 8;
        }
    };
    put(256);  // clear
    put(0);
    for (uint32_t next = 258; next < 258 + 380; ++next) {
        put(next);  // the run before it and one zero more
        if (next + 2 == 511) codeBits = 10;
    }
    put(257);  // end of information
    if (held > 0) data.push_back(static_cast<uint8_t>(bits << (8 - held)));
    Bytes b = {'I', 'I', 42, 0};
    const uint16_t entries = 9;
    const uint32_t dataAt = 8 + 2 + entries * 12 + 4;
    PutLe(&b, 8, 4);
    PutLe(&b, entries, 2);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        PutLe(&b, tag, 2);
        PutLe(&b, type, 2);
        PutLe(&b, 1, 4);
        PutLe(&b, value, 4);
    };
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);  // bits per sample
    entry(259, 3, 5);  // LZW
    entry(262, 3, 1);  // black is zero
    entry(273, 4, dataAt);
    entry(277, 3, 1);       // samples per pixel
    entry(278, 4, height);  // rows per strip
    entry(279, 4, static_cast<uint32_t>(data.size()));
    PutLe(&b, 0, 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A GIF with no color table and one image, both width x height, of two bytes of pixel data.
Bytes BareGif(uint16_t width, uint16_t height) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    PutLe(&b, width, 2);
    PutLe(&b, height, 2);
    b.insert(b.end(), {0, 0, 0, 0x2C, 0, 0, 0, 0});
    PutLe(&b, width, 2);
    PutLe(&b, height, 2);
    b.insert(b.end(), {0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    return b;
}

}  // namespace

std::vector<TinyVastFile> TinyVastFiles() {
    const std::string y4m = "YUV4MPEG2 W8000 H8000 F25:1 Ip A1:1 C420jpeg\n";
    std::vector<TinyVastFile> files = {
        {"vast-lzw.tif", LzwTiff(8000, 8000), "large"},
        {"vast.gif", BareGif(8000, 8000), "large"},
        {"vast-cut.y4m", Text(y4m + "FRAME\n", 539, 0x80), "large"},
        {"vast-empty.y4m", Text("YUV4MPEG2 W16384 H4096 F25:1 Ip A1:1 C420jpeg\n", 338, 0), "none"},
        {"vast.pgm", Text("P5\n8000 8000\n255\n", 317, 0x40), "none"},
        {"vast.ppm", Text("P6\n8000 8000\n255\n", 400, 0x40), "none"},
        {"vast-empty-frame.y4m", Text(y4m + "FRAME\n"), "large"},
    };
    std::vector<uint8_t> cutTiff = LzwTiff(8000, 8000);
    cutTiff.resize(cutTiff.size() - 300);
    files.push_back({"vast-lzw-cut.tif", cutTiff, "large"});
    return files;
}

}  // namespace movie_files
