/*
 * Tests the image decode chain end to end. Each test builds a file in memory with the testimg
 * writers, which also return the expected Picture. It then decodes the file either through
 * LoadImageToGraphImage, which tries the loaders in turn, or through one loader called directly on
 * a memory stream, and compares every pixel via testimg::DecodedArgb. The Decoding fixture records
 * the count of live tagged blocks in SetUp, frees image_ in TearDown and checks that the count is
 * back, so a decoder that leaks a block fails its test. Other tests cover signature detection,
 * alpha companion files, mirroring and user loaders.
 */
#include "engine/image/image_decode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "engine/base/memory.h"
#include "image_files.h"
#include "tests/resident_memory.h"

namespace tessra {
namespace {

using testimg::Bytes;
using testimg::Picture;

// Decodes a memory block through the whole chain.
int Decode(const Bytes& file, GraphImage* image) {
    // Decodes from memory with no path, passing 1 in the fourth argument as every in-memory call
    // here does; path-based calls pass 0 there.
    return LoadImageToGraphImage(nullptr, file.data(), static_cast<uint32_t>(file.size()), 1, 0, 0,
                                 image, nullptr, nullptr);
}

// Runs one loader on a memory stream, skipping the chain, and closes the stream whatever the
// loader returned.
int DecodeWith(ImageLoaderFunc loader, const Bytes& file, GraphImage* image) {
    const StreamHandle h = OpenMemStream(file.data(), static_cast<uint32_t>(file.size()));
    StreamIo io = MakeStreamIo(GetMemStreamFuncs(), h);
    const int r = loader(&io, image);
    io.Close(io.handle);
    return r;
}

// An ASSERT failure here ends only this helper, so the calling test goes on to its next step.
void ExpectPixels(const GraphImage& image, const Picture& want, int tolerance = 0) {
    ASSERT_EQ(image.width, want.width);
    ASSERT_EQ(image.height, want.height);
    for (int y = 0; y < want.height; ++y) {
        for (int x = 0; x < want.width; ++x) {
            const uint32_t got = testimg::DecodedArgb(image, x, y);
            const uint32_t exp = want.At(x, y);
            if (tolerance == 0) {
                ASSERT_EQ(got, exp) << "pixel " << x << "," << y;
            } else {
                // With a tolerance, each of the four bytes is compared on its own: got 0xFF10201C
                // against want 0xFF102030 differ by 20 in the low byte, which fails a tolerance of
                // 6.
                for (int s = 0; s < 32; s += 8) {
                    const int d =
                        static_cast<int>((got >> s) & 0xFF) - static_cast<int>((exp >> s) & 0xFF);
                    ASSERT_LE(std::abs(d), tolerance)
                        << "pixel " << x << "," << y << " shift " << s;
                }
            }
        }
    }
}

class Decoding : public ::testing::Test {
protected:
    void SetUp() override { blocks_ = GetAllocStats().count; }
    void TearDown() override {
        FreeGraphImage(&image_);
        // image_ is freed before the count is compared, so an image still held at the end of a
        // test is not counted as a leak.
        EXPECT_EQ(GetAllocStats().count, blocks_) << "blocks left allocated";
    }
    GraphImage image_{};
    int32_t blocks_ = 0;
};

TEST_F(Decoding, PngEveryColorTypeAndDepth) {
    struct Case {
        int type, depth;
        bool trns;
        int wantBits;
    };
    // Grey or palette without tRNS decodes to 8 bits, RGB without it to 24, and any tRNS or alpha
    // color type to 32; 16-bit samples give the same depths as 8-bit ones.
    const Case cases[] = {
        {0, 1, false, 8},   {0, 2, false, 8},   {0, 4, false, 8},  {0, 8, false, 8},
        {0, 16, false, 8},  {0, 8, true, 32},   {0, 16, true, 32}, {2, 8, false, 24},
        {2, 16, false, 24}, {2, 8, true, 32},   {3, 1, false, 8},  {3, 2, false, 8},
        {3, 4, false, 8},   {3, 8, false, 8},   {3, 4, true, 32},  {3, 8, true, 32},
        {4, 8, false, 32},  {4, 16, false, 32}, {6, 8, false, 32}, {6, 16, false, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " depth " << c.depth << " trns " << c.trns);
        Picture want;
        const Bytes file = testimg::WritePng(13, 7, c.type, c.depth, c.trns, 99u + c.depth, &want);
        ASSERT_EQ(Decode(file, &image_), 0);
        EXPECT_EQ(image_.format.bitDepth, c.wantBits);
        ExpectPixels(image_, want);
        if (c.wantBits == 32) {
            EXPECT_EQ(image_.format.alphaMask, 0xFF000000u);
        }
        // image_ is reused, so each case frees its image before the next decode.
        FreeGraphImage(&image_);
    }
}

TEST_F(Decoding, PngInterlaced) {
    for (int type : {0, 3, 6}) {
        Picture want;
        // The last argument asks for an interlaced file; the odd sides 11 and 9 leave some
        // interlace passes with short rows.
        const Bytes file = testimg::WritePng(11, 9, type, 8, false, 40u + type, &want, true);
        ASSERT_EQ(Decode(file, &image_), 0) << type;
        ExpectPixels(image_, want);
        FreeGraphImage(&image_);
    }
}

using tessra_test::kResidentMemoryIsTheProgramsOwn;
using tessra_test::StatusKb;

// A large picture is decoded straight into the image's own block: the decode's peak memory is
// about the picture once, not twice (a block to decode into and a copy of it). The peak is the
// process's resident high-water mark, set back to the current size just before the decode; the
// picture is large enough (48 MB) that its block is mapped fresh and counted in full. Under the
// sanitizers only the pixels are checked.
TEST_F(Decoding, PngLargePicturePeaksAtAboutItsOwnSize) {
    constexpr int kWidth = 4096, kHeight = 3072;
    // 4096 * 3072 * 4 / 1024 = 49152 kB, so the bounds below come to 44236 kB and 61440 kB.
    constexpr int64_t kPictureKb = int64_t{kWidth} * kHeight * 4 / 1024;
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        const Bytes file = testimg::WritePatternPng(kWidth, kHeight, interlaced);
        const int64_t before = StatusKb("VmRSS:");
        ASSERT_TRUE(tessra_test::ResetResidentPeak())
            << "the resident peak cannot be set back here";
        ASSERT_EQ(DecodeWith(DecodePngImage, file, &image_), 0);
        // The growth of the peak over the resident size read before the reset.
        const int64_t peakKb = StatusKb("VmHWM:") - before;
        if (kResidentMemoryIsTheProgramsOwn) {
            // At least the picture: the measure itself works.
            EXPECT_GE(peakKb, kPictureKb * 9 / 10);
            EXPECT_LE(peakKb, kPictureKb * 5 / 4)
                << "peak " << peakKb << " kB for a picture of " << kPictureKb << " kB";
        }
        ASSERT_EQ(image_.format.bitDepth, 32);
        // All 4096 * 3072 pixels are checked against the pattern, for both passes.
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                ASSERT_EQ(testimg::DecodedArgb(image_, x, y), testimg::PatternArgb(x, y))
                    << "pixel " << x << "," << y;
            }
        }
        FreeGraphImage(&image_);
    }
}

TEST_F(Decoding, JpegGreyAndColor) {
    for (bool grey : {true, false}) {
        SCOPED_TRACE(grey ? "grey" : "color");
        Picture want;
        const Bytes file = testimg::WriteJpeg(21, 10, grey, &want);  // width not a multiple of 4
        ASSERT_EQ(Decode(file, &image_), 0);
        EXPECT_EQ(image_.format.bitDepth, grey ? 8 : 24);
        // Rows are not rounded up to 4 bytes: a grey row is 21 bytes and a color row 21 * 3 = 63.
        EXPECT_EQ(image_.pitch, grey ? 21 : 63);
        // JPEG is lossy, so each channel may be off by up to 6.
        ExpectPixels(image_, want, 6);
        FreeGraphImage(&image_);
    }
}

TEST_F(Decoding, BmpEveryDepthWithAndWithoutRle) {
    struct Case {
        int bits;
        bool rle, topDown, bitfields;
        int wantBits;
    };
    // One-bit files decode to 24 bits, 4- and 8-bit files to an 8-bit palette, and 16, 24 and 32
    // bits to 24. RLE appears only with 4 and 8 bits, and bit fields only with top-down 16 and 32.
    const Case cases[] = {
        {1, false, false, false, 24},  {4, false, false, false, 8},   {4, false, true, false, 8},
        {4, true, false, false, 8},    {8, false, false, false, 8},   {8, false, true, false, 8},
        {8, true, false, false, 8},    {16, false, false, false, 24}, {16, false, true, true, 24},
        {24, false, false, false, 24}, {24, false, true, false, 24},  {32, false, false, false, 24},
        {32, false, true, true, 24},
    };
    for (const Case& c : cases) {
        // Widths 3, 8 and 17 give row byte counts that need different padding to reach a multiple
        // of 4.
        for (int width : {3, 8, 17}) {
            SCOPED_TRACE(testing::Message()
                         << c.bits << " bits rle " << c.rle << " top-down " << c.topDown
                         << " fields " << c.bitfields << " width " << width);
            Picture want;
            const Bytes file = testimg::WriteBmp(width, 5, c.bits, c.rle, c.topDown, c.bitfields,
                                                 static_cast<uint32_t>(width * 31 + c.bits), &want);
            ASSERT_EQ(Decode(file, &image_), 0);
            EXPECT_EQ(image_.format.bitDepth, c.wantBits);
            ExpectPixels(image_, want);
            FreeGraphImage(&image_);
        }
    }
}

TEST_F(Decoding, BmpBottomUp24BitKeepsStride) {
    Picture want;
    const Bytes file = testimg::WriteBmp(3, 2, 24, false, false, false, 5, &want);
    ASSERT_EQ(Decode(file, &image_), 0);
    // The 3-pixel row of 9 bytes is padded to 12 in the file, and the image keeps that pitch.
    EXPECT_EQ(image_.pitch, 12);
    ExpectPixels(image_, want);
}

TEST_F(Decoding, BmpLongerHeadersKeepTheirTables) {
    // Newer information headers (108 and 124 bytes) keep the bit-field masks at the same place
    // inside the header, but the palette starts after the whole header.
    auto set32 = [](Bytes& f, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto get32 = [](const Bytes& f, size_t at) {
        return static_cast<uint32_t>(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | f[at + 3] << 24);
    };
    for (uint32_t headerSize : {108u, 124u}) {
        for (int bits : {4, 8, 16}) {
            SCOPED_TRACE(testing::Message() << headerSize << "-byte header, " << bits << " bits");
            Picture want;
            Bytes file = testimg::WriteBmp(5, 3, bits, false, false, bits == 16, 40 + bits, &want);
            // The bytes the longer header adds go after the 40 bytes (and the masks inside it).
            const size_t at = 14 + (bits == 16 ? 52 : 40);
            // A 124-byte header adds 84 zero bytes at 4 or 8 bits and 72 at 16 bits.
            const size_t added = headerSize - (bits == 16 ? 52 : 40);
            file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), added, 0);
            // Offset 2 holds the file size and offset 10 the start of the pixels, which moves by
            // the inserted count; offset 14 holds the header size.
            set32(file, 2, static_cast<uint32_t>(file.size()));
            set32(file, 10, get32(file, 10) + static_cast<uint32_t>(added));
            set32(file, 14, headerSize);
            ASSERT_EQ(Decode(file, &image_), 0);
            ExpectPixels(image_, want);
            FreeGraphImage(&image_);
        }
    }
}

// The older 12-byte header (OS/2 1.x, Windows 2) decodes as GDI draws it: its 16-bit sides, its
// rows bottom-up, its table of 3-byte entries; 1 bit through the DIB section, 4, 8 and 24 bits
// as the 40-byte header's, to the same pixels. A 1 x 1 file of 30 bytes too. Mirrored, the rows
// come back right to left.
TEST_F(Decoding, BmpWithTheOlder12ByteHeaderDecodesAsTheNewerDoes) {
    struct Case {
        int bits, width, height, wantBits;
    };
    const Case cases[] = {
        {1, 13, 4, 24}, {4, 5, 3, 8},   {4, 8, 2, 8},   {8, 17, 5, 8},
        {8, 3, 1, 8},   {24, 3, 2, 24}, {24, 1, 1, 24}, {24, 301, 2, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.width << " x " << c.height);
        Picture want;
        const Bytes file = testimg::WriteCoreBmp(
            c.width, c.height, c.bits, static_cast<uint32_t>(c.width * 7 + c.bits), &want);
        ASSERT_EQ(Decode(file, &image_), 0);
        // The 1-bit case decodes to 24 bits, and the others keep 8 or 24.
        EXPECT_EQ(image_.format.bitDepth, c.wantBits);
        ExpectPixels(image_, want);
        FreeGraphImage(&image_);
        // The sixth argument 1 mirrors the image, so each row is read back right to left.
        ASSERT_EQ(LoadImageToGraphImage(nullptr, file.data(), static_cast<uint32_t>(file.size()), 1,
                                        0, 1, &image_, nullptr, nullptr),
                  0);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                ASSERT_EQ(testimg::DecodedArgb(image_, c.width - 1 - x, y), want.At(x, y))
                    << x << "," << y;
            }
        }
        FreeGraphImage(&image_);
    }
    Picture want;
    // A 14-byte file header, a 12-byte core header and one 3-byte pixel padded to 4 give 14 + 12 +
    // 4 = 30.
    EXPECT_EQ(testimg::WriteCoreBmp(1, 1, 24, 3, &want).size(), 30u);
}

// The older header's table holds as many entries as lie before the pixels, never more than its
// bits allow; the colors past them are black. Depths it has no form for are refused.
TEST_F(Decoding, BmpWithTheOlder12ByteHeaderReadsTheTableEntriesPresent) {
    Picture want;
    // At 8 bits the table holds 256 three-byte entries and starts at 26, after the 14-byte file
    // header and the 12-byte core header.
    Bytes file = testimg::WriteCoreBmp(16, 16, 8, 11, &want);
    // Only the first 200 entries before the pixels.
    const size_t cut = 56 * 3;
    // Drops entries 200 to 255, 168 bytes, so only 200 entries lie before the pixels.
    file.erase(file.begin() + 26 + 200 * 3, file.begin() + 26 + 200 * 3 + static_cast<long>(cut));
    const uint32_t offset = 26 + 200 * 3;
    // The pixel offset at byte 10 moves to 26 + 600 = 626 to match.
    for (int i = 0; i < 4; ++i) file[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
    ASSERT_EQ(Decode(file, &image_), 0);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint32_t got = testimg::DecodedArgb(image_, x, y);
            const uint8_t index = image_.pixels[static_cast<size_t>(y * image_.pitch + x)];
            // Indices past the 200 entries present read as opaque black.
            ASSERT_EQ(got, index < 200 ? want.At(x, y) : 0xFF000000u) << x << "," << y;
        }
    }
    FreeGraphImage(&image_);
    for (int bits : {16, 32, 2, 0}) {
        Bytes other = testimg::WriteCoreBmp(4, 4, 24, 1, &want);
        // Byte 24 is the core header's bit count, after its size, width, height and planes; each
        // of 16, 32, 2 and 0 must give -1.
        other[24] = static_cast<uint8_t>(bits);
        EXPECT_EQ(Decode(other, &image_), -1) << bits;
    }
}

TEST_F(Decoding, TgaTypesDepthsAndOrientations) {
    struct Case {
        int type, depth, orient, idLength;
        bool footer;
    };
    // Types 1 and 9 are color-mapped, 2 and 10 true color, and 9 and 10 run-length. Descriptor bit
    // 0x20 puts the first row at the top and 0x10 the first column at the right.
    const Case cases[] = {
        {2, 24, 0x20, 0, false},  {2, 24, 0x00, 10, true}, {2, 32, 0x30, 0, false},
        {2, 16, 0x10, 3, false},  {10, 24, 0x00, 0, true}, {10, 32, 0x20, 0, false},
        {10, 16, 0x00, 0, false}, {1, 24, 0x20, 0, false}, {1, 32, 0x00, 2, true},
        {9, 24, 0x00, 0, false},  {9, 16, 0x20, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " depth " << c.depth << " orient " << c.orient);
        Picture want;
        const Bytes file = testimg::WriteTga(11, 6, c.type, c.depth, c.orient, c.idLength, c.footer,
                                             static_cast<uint32_t>(c.type * 7 + c.depth), &want);
        ASSERT_EQ(DecodeWith(DecodeTgaImage, file, &image_), 0);
        // The file's depth is kept, so 16-bit files stay 16 bits.
        EXPECT_EQ(image_.format.bitDepth, c.depth);
        // Rows are unpadded: 11 pixels at 24 bits give 33 bytes.
        EXPECT_EQ(image_.pitch, 11 * c.depth / 8);
        ExpectPixels(image_, want);
        FreeGraphImage(&image_);
    }
}

TEST_F(Decoding, TgaIdFieldChangesNothing) {
    Picture a, b;
    const Bytes plain = testimg::WriteTga(5, 4, 2, 24, 0x20, 0, false, 3, &a);
    const Bytes withId = testimg::WriteTga(5, 4, 2, 24, 0x20, 10, false, 3, &b);
    GraphImage other{};
    ASSERT_EQ(DecodeWith(DecodeTgaImage, plain, &image_), 0);
    ASSERT_EQ(DecodeWith(DecodeTgaImage, withId, &other), 0);
    // At 24 bits a 5-pixel row is 15 bytes, so 15 * 4 bytes covers the whole picture; the 10-byte
    // ID field leaves no trace in it.
    EXPECT_EQ(0, std::memcmp(image_.pixels, other.pixels, 15 * 4));
    FreeGraphImage(&other);
}

TEST_F(Decoding, DdsFromMasksAndFromTable) {
    Bytes pixels;
    {
        const Bytes file =
            testimg::WriteDdsMasks(6, 3, 16, 0xF800, 0x7E0, 0x1F, 0, 0x41, 4, 1, &pixels);
        ASSERT_EQ(Decode(file, &image_), 0);
        EXPECT_EQ(image_.format.redMask, 0xF800u);
        EXPECT_EQ(image_.pitch, 16);  // the file's own pitch
        EXPECT_EQ(0, std::memcmp(image_.pixels, pixels.data(), pixels.size()));
        FreeGraphImage(&image_);
    }
    {
        const Bytes file = testimg::WriteDdsFourCC(5, 4, 21, 4, 2, &pixels);
        ASSERT_EQ(Decode(file, &image_), 0);
        EXPECT_EQ(image_.format.bitDepth, 32);
        EXPECT_EQ(image_.format.alphaMask, 0xFF000000u);
        // Five pixels of 4 bytes give a pitch of 20.
        EXPECT_EQ(image_.pitch, 20);
        EXPECT_EQ(0, std::memcmp(image_.pixels, pixels.data(), pixels.size()));
        FreeGraphImage(&image_);
    }
    {  // 8-bit packed channels become a palette of their colors
        const Bytes file = testimg::WriteDdsFourCC(4, 2, 27, 1, 3, &pixels);
        ASSERT_EQ(Decode(file, &image_), 0);
        EXPECT_EQ(image_.format.bitDepth, 8);
        const uint32_t e0 = testimg::DecodedArgb(image_, 0, 0);
        const uint8_t v = pixels[0];
        const uint32_t r3 = v >> 5, g3 = (v >> 2) & 7, b2 = v & 3;
        // Each 3-bit channel is widened by repeating its bits, so r3 = 5 (101) gives 10110110 =
        // 0xB6. The 2-bit blue is multiplied by 0x55, so 2 gives 0xAA.
        const uint32_t want = 0xFF000000u | (r3 << 5 | r3 << 2 | r3 >> 1) << 16 |
                              (g3 << 5 | g3 << 2 | g3 >> 1) << 8 | (b2 * 0x55);
        EXPECT_EQ(e0, want);
    }
}

TEST_F(Decoding, BgraEightAndSixteenBitChannels) {
    for (bool sixteen : {false, true}) {
        Picture want;
        const Bytes file = testimg::WriteBgra(7, 3, sixteen, 11, &want);
        ASSERT_EQ(Decode(file, &image_), 0);
        // Seven pixels of 4 bytes; the 16-bit-channel file comes out with the same 28-byte rows as
        // the 8-bit one.
        EXPECT_EQ(image_.pitch, 28);
        ExpectPixels(image_, want);
        FreeGraphImage(&image_);
    }
}

TEST_F(Decoding, ContentDecidesNotName) {
    // A PNG inside a file named as a BMP: the BMP loader refuses and the chain goes on.
    const std::string dir = ::testing::TempDir() + "decode_content_" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    Picture want;
    const Bytes file = testimg::WritePng(4, 4, 2, 8, false, 1, &want);
    const std::string path = dir + "/x.bmp";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    // Loaded by path, with 0 in the fourth argument.
    ASSERT_EQ(LoadImageToGraphImage(path.c_str(), nullptr, 0, 0, 0, 0, &image_, nullptr, nullptr),
              0);
    ExpectPixels(image_, want);
    FreeGraphImage(&image_);
    // No companion file: 1, the image still loaded.
    GraphImage alpha{};
    // The companion name adds "_a" before the dot, and x_a.bmp does not exist yet, so 1 is
    // returned with image_ still loaded.
    EXPECT_EQ(
        LoadImageWithAlphaFile(path.c_str(), nullptr, 0, 0, nullptr, 0, 0, &image_, &alpha, 0), 1);
    FreeGraphImage(&image_);
    // With one: 0, and both decoded.
    Picture alphaWant;
    const Bytes alphaFile = testimg::WritePng(4, 4, 0, 8, false, 2, &alphaWant);
    f = std::fopen((dir + "/x_a.bmp").c_str(), "wb");
    std::fwrite(alphaFile.data(), 1, alphaFile.size(), f);
    std::fclose(f);
    EXPECT_EQ(
        LoadImageWithAlphaFile(path.c_str(), nullptr, 0, 0, nullptr, 0, 0, &image_, &alpha, 0), 0);
    ExpectPixels(alpha, alphaWant);
    FreeGraphImage(&alpha);
    // A missing file fails the whole chain with -1.
    EXPECT_EQ(LoadImageToGraphImage((dir + "/missing.png").c_str(), nullptr, 0, 0, 0, 0, &alpha,
                                    nullptr, nullptr),
              -1);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// Asks only whether the first bytes name a built-in picture format; nothing is decoded.
bool NamesPicture(const Bytes& file) {
    const StreamHandle h = OpenMemStream(file.data(), static_cast<uint32_t>(file.size()));
    StreamIo io = MakeStreamIo(GetMemStreamFuncs(), h);
    const bool named = NamesBuiltInPicture(&io);
    io.Close(io.handle);
    return named;
}

Bytes Cut(Bytes b, size_t n) {
    // An n past the end keeps the whole file.
    b.resize(std::min(n, b.size()));
    return b;
}

Bytes With(Bytes b, size_t at, uint8_t value) {
    // at must lie inside b; only the copy is changed.
    b[at] = value;
    return b;
}

// The first bytes at the head of a 64-byte file.
Bytes Head(const std::string& bytes) {
    // A std::string built from a bare literal stops at its first zero byte, so the cases with
    // zeros inside build their string with an explicit length.
    Bytes b(bytes.begin(), bytes.end());
    b.resize(64, 0);
    return b;
}

// What a file's first bytes name: every built-in format, whole or cut just after them, and TGA,
// which has no magic, by its footer or by a header whose every field is one a TGA writer puts
// there. Movie containers and other files name none, and neither does a TGA's header with one
// field that no TGA has.
TEST(PictureSignatures, FirstBytesNameTheBuiltInFormatsAndNothingElse) {
    Picture p;
    Bytes px;
    const Bytes png = testimg::WritePng(4, 3, 2, 8, false, 1, &p);
    const Bytes progressive = testimg::WriteProgressiveGreyJpeg(16, 8);
    const Bytes bmp = testimg::WriteBmp(4, 3, 24, false, false, false, 1, &p);
    const Bytes dds = testimg::WriteDdsMasks(4, 3, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0x40, 0, 1, &px);
    const Bytes bgra = testimg::WriteBgra(4, 3, false, 1, &p);
    const Bytes tga = testimg::WriteTga(5, 4, 2, 24, 0x20, 0, false, 1, &p);
    const Bytes mappedTga = testimg::WriteTga(5, 4, 1, 24, 0, 0, false, 2, &p);
    const Bytes tgaWithFooter = testimg::WriteTga(5, 4, 2, 24, 0x20, 0, true, 3, &p);
    struct Case {
        const char* what;
        Bytes file;
        bool named;
    };
    // Each TGA case changes one header byte: 1 is the color-map type, 2 the image type, 7 the map
    // entry size, 16 the pixel depth and 17 the descriptor. 18 bytes is the whole TGA header.
    const Case cases[] = {
        {"png", png, true},
        {"png cut after its signature", Cut(png, 8), true},
        {"jpeg", testimg::WriteJpeg(16, 9, false, &p), true},
        {"progressive jpeg cut after its marker", Cut(progressive, 2), true},
        {"bmp", bmp, true},
        {"bmp cut after its magic", Cut(bmp, 2), true},
        {"dds", dds, true},
        {"dds cut after its magic", Cut(dds, 4), true},
        {"bgra", bgra, true},
        {"tga", tga, true},
        {"color-mapped tga", mappedTga, true},
        {"grey tga", With(tga, 2, 3), true},
        {"run-length tga cut after its header", Cut(With(tga, 2, 10), 18), true},
        {"tga whose footer names it, header foreign", With(tgaWithFooter, 1, 7), true},
        {"empty", {}, false},
        {"text", Head("neither a picture nor a movie"), false},
        {"matroska", Head("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01"), false},
        {"mp4",
         Head(std::string("\0\0\0\x20"
                          "ftypisom\0\0\x02\0",
                          16)),
         false},
        {"avi", Head("RIFF\x10\0\0\0AVI LIST"), false},
        {"ogg", Head(std::string("OggS\0\x02\0\0", 8)), false},
        {"gif", Head("GIF89a\x10\0\x10\0"), false},
        {"tga but map type 2", With(tga, 1, 2), false},
        {"tga but image type 4", With(tga, 2, 4), false},
        {"tga but color-mapped without a map, as MPEG program streams start", With(tga, 2, 1),
         false},
        {"tga but a map length without a map, as cursor files start", With(tga, 4, 1), false},
        {"tga but map entries of 8 bits", With(mappedTga, 7, 8), false},
        {"tga but 12-bit pixels", With(tga, 16, 12), false},
        {"tga but the descriptor's top bits set", With(tga, 17, 0xE0), false},
    };
    for (const Case& c : cases) EXPECT_EQ(NamesPicture(c.file), c.named) << c.what;
}

TEST_F(Decoding, AlphaFromMemoryAndAlphaSources) {
    Picture want, alphaWant;
    const Bytes file = testimg::WritePng(3, 3, 2, 8, false, 5, &want);
    const Bytes alphaFile = testimg::WritePng(3, 3, 0, 8, false, 6, &alphaWant);
    GraphImage alpha{};
    // Main and companion both come from memory, and both decode for a result of 0.
    EXPECT_EQ(LoadImageWithAlphaFile(nullptr, file.data(), static_cast<uint32_t>(file.size()), 1,
                                     alphaFile.data(), static_cast<uint32_t>(alphaFile.size()), 1,
                                     &image_, &alpha, 0),
              0);
    ExpectPixels(alpha, alphaWant);
    FreeGraphImage(&alpha);
    FreeGraphImage(&image_);
    // With no companion data the result is 1, and the main image is loaded.
    EXPECT_EQ(LoadImageWithAlphaFile(nullptr, file.data(), static_cast<uint32_t>(file.size()), 1,
                                     nullptr, 0, 1, &image_, &alpha, 0),
              1);
    FreeGraphImage(&image_);
    // A companion cut to 9 bytes also gives 1 instead of failing the main image.
    EXPECT_EQ(LoadImageWithAlphaFile(nullptr, file.data(), static_cast<uint32_t>(file.size()), 1,
                                     alphaFile.data(), 9, 7, &image_, &alpha, 0),
              1);
    FreeGraphImage(&image_);
    const Bytes junk(40, 0x33);
    // Undecodable main data fails with -1.
    EXPECT_EQ(
        LoadImageWithAlphaFile(nullptr, junk.data(), 40, 1, nullptr, 0, 0, &image_, &alpha, 0), -1);
}

TEST(AlphaFileName, InsertedBeforeLastDotOfWholeName) {
    const std::pair<const char*, const char*> cases[] = {
        {"pic.png", "pic_a.png"},
        {"pic", "pic_a"},
        {"dat\\a.b\\pic", "dat\\a_a.b\\pic"},
        {"dat\\velm2\\velm200.png", "dat\\velm2\\velm200_a.png"},
    };
    // The dot may lie in a directory part: in "dat\\a.b\\pic" the last dot belongs to "a.b", so
    // "_a" goes there. With no dot, "_a" is appended.
    for (const auto& [in, want] : cases) {
        char out[64];
        ASSERT_EQ(MakeAlphaFileName(in, out, sizeof out), 0);
        EXPECT_STREQ(out, want);
    }
    char tiny[5];
    // "abc_a.d" needs 8 bytes with its terminator, more than the 5 given, so the call returns -1.
    EXPECT_EQ(MakeAlphaFileName("abc.d", tiny, sizeof tiny), -1);
}

TEST_F(Decoding, MirrorFlagMirrorsEveryDepth) {
    for (int bits : {8, 24}) {
        Picture want;
        // Top-down files (fifth argument true) at 8 and 24 bits.
        const Bytes file = testimg::WriteBmp(5, 2, bits, false, true, false, 8, &want);
        ASSERT_EQ(LoadImageToGraphImage(nullptr, file.data(), static_cast<uint32_t>(file.size()), 1,
                                        0, 1, &image_, nullptr, nullptr),
                  0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(testimg::DecodedArgb(image_, x, y), want.At(4 - x, y)) << bits << " bits";
        FreeGraphImage(&image_);
    }
}

TEST_F(Decoding, UserLoadersComeFirst) {
    // A lambda with no captures converts to a plain function pointer, so the count lives in a
    // static rather than a capture.
    static int calls;
    calls = 0;  // the loader's count outlives a repeated run of this test
    ASSERT_EQ(AddUserImageLoader([](StreamIo*, GraphImage*) {
                  ++calls;
                  return -1;
              }),
              0);
    Picture want;
    const Bytes file = testimg::WritePng(2, 2, 2, 8, false, 1, &want);
    // The user loader refuses with -1, and the chain still decodes the PNG.
    ASSERT_EQ(Decode(file, &image_), 0);
    EXPECT_EQ(calls, 1);
    // Setting the count back to 0 drops the loader, so later tests use only the built-in chain.
    GetUserImageLoaders().count = 0;
}

}  // namespace
}  // namespace tessra
