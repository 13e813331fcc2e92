// Pictures refused through the public layer of an engine started headless: files of 64 kB or
// less that state pictures costing far more than their size are refused from their headers, and
// pictures of kinds the readers do not take by their kind, said in the log and by
// GetGraphLoadFailure, and never opened as movies.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/archive.h"
#include "engine/base/sjis.h"
#include "engine/base/strings.h"
#include "engine/core/engine_core_support.h"
#include "engine/graphics/movie.h"
#include "engine/image/image_files.h"
#include "platform/win/codepage.h"
#include "tests/platform/movie_files.h"
#include "tests/resident_memory.h"
#include "tools/packer/packer.h"

namespace {

using namespace tessra::sjis_literals;

// Each costly picture is refused with no more than 8 MB resident on the way (the pixels they
// state are 65 to 470 MB with their copy), the log line names the file and, where the refusal
// is for its cost or its scans, why; the next picture loads as before, with no reason left.
class PictureRefusalTest : public tessra_test::EngineFixture {
protected:
    // The log line of the refused picture at `path`, from the log's byte `from`, names it with
    // `why` where there is one; the picture at `plain` then loads and leaves no reason.
    void ExpectSaidThenForgotten(const std::string& path, const std::string& why, size_t from,
                                 const std::string& plain) {
        const std::string line = "右記のグラフィックファイルのロードに失敗しました："_sjis + path +
                                 (why.empty() ? std::string() : "："_sjis + why);
        EXPECT_NE(ReadLog().find(line, from), std::string::npos)
            << plat::SjisToUtf8(ReadLog().substr(from));
        const int graph = ::LoadGraphFile(plain.c_str());
        EXPECT_GT(graph, 0);
        EXPECT_STREQ(::GetGraphLoadFailure(), "");
        ::DeleteGraphHandle(graph, 0);
    }
};

TEST_F(PictureRefusalTest, SmallFilesStatingCostlyPicturesAreRefusedAndSaidSo) {
    ASSERT_EQ(::StartEngine(), 0);
    const auto write = [this](const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(movie_files::WriteAll(path, bytes));
        return path;
    };
    const std::string plain = write("plain.png", tessra::testimg::WriteFlatPng(1920, 1080, 6));
    for (const tessra::testimg::CostlyPicture& file : tessra::testimg::CostlyPictureFiles()) {
        SCOPED_TRACE(file.name);
        const std::string path = write(file.name, file.bytes);
        const size_t from = ReadLog().size();
        const int64_t before = tessra_test::StatusKb("VmRSS:");
        ASSERT_TRUE(tessra_test::ResetResidentPeak());
        EXPECT_EQ(::LoadGraphFile(path.c_str()), -1);
        const int64_t peakKb = tessra_test::StatusKb("VmHWM:") - before;
        if (tessra_test::kResidentMemoryIsTheProgramsOwn) {
            EXPECT_LT(peakKb, 8 * 1024);
        }
        const std::string why = ::GetGraphLoadFailure();
        EXPECT_EQ(why.empty(), !file.saidWhy) << why;
        ExpectSaidThenForgotten(path, why, from, plain);
    }
    EXPECT_EQ(tessra::GetMovieTable().liveCount, 0);
    EXPECT_EQ(::ShutdownEngine(), 0);
}

using tessra::testimg::Bytes;

void Set32At(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A TGA header of the given type, pixel bits and origin, with its pixels (one byte each).
Bytes TgaOf(uint8_t type, uint8_t bits, uint16_t x, uint16_t y) {
    Bytes f(18, 0);
    f[2] = type;
    f[8] = static_cast<uint8_t>(x);
    f[10] = static_cast<uint8_t>(y);
    f[12] = 4;
    f[14] = 4;
    f[16] = bits;
    f[17] = 0x20;
    f.resize(18 + 4 * 4 * ((bits + 7) / 8), 0x33);
    return f;
}

// A BMP whose pixels are a whole PNG file (compression 5, no bit count), as printers take them.
Bytes BmpHoldingAPng() {
    const Bytes png = tessra::testimg::WriteFlatPng(8, 8, 2);
    Bytes f(14 + 40 + png.size(), 0);
    std::copy(png.begin(), png.end(), f.begin() + 14 + 40);
    f[0] = 'B';
    f[1] = 'M';
    Set32At(f, 2, static_cast<uint32_t>(f.size()));
    Set32At(f, 10, 14 + 40);
    Set32At(f, 14, 40);
    Set32At(f, 18, 8);
    Set32At(f, 22, 8);
    f[26] = 1;
    Set32At(f, 30, 5);
    Set32At(f, 34, static_cast<uint32_t>(png.size()));
    return f;
}

// Whole pictures of kinds the readers do not take are refused saying their kind, in the log and
// by GetGraphLoadFailure, never as damage and never opened as movies; what the reader does take
// is said beside it. The next picture that loads leaves no reason.
TEST_F(PictureRefusalTest, PicturesOfKindsTheReadersDoNotTakeAreRefusedSayingTheirKind) {
    namespace testimg = tessra::testimg;
    ASSERT_EQ(::StartEngine(), 0);
    const std::string jpegs = "grey and color JPEGs of 8-bit samples";
    const std::string ddss = "DDS of uncompressed RGB pixels";
    const std::string tgas =
        "color-mapped and true-color TGAs of 16, 24 or 32-bit colors, placed at 0, 0";
    Bytes pixels;
    Bytes dx10 = testimg::WriteDdsFourCC(4, 4, 0x30315844, 4, 1, &pixels);
    dx10.insert(dx10.begin() + 128, 20, 0);  // the extended header
    const Bytes greyJpeg = testimg::WriteFlatJpeg(16, 16, true, false, false);
    struct Row {
        const char* name;
        Bytes file;
        std::string kind, reads;
    };
    const Row rows[] = {
        {"cmyk.jpg", testimg::WriteCmykJpeg(16, 16), "a CMYK JPEG", jpegs},
        {"twelve.jpg", testimg::WithJpegFrameKind(greyJpeg, 0xC1, 12), "a JPEG of 12-bit samples",
         jpegs},
        {"lossless.jpg", testimg::WithJpegFrameKind(greyJpeg, 0xC3, 8), "a lossless JPEG", jpegs},
        {"steps.jpg", testimg::WithJpegFrameKind(greyJpeg, 0xC5, 8), "a hierarchical JPEG", jpegs},
        {"dxt1.dds", testimg::WriteDxtDds(16, 16, 1), "a DDS of DXT1 blocks", ddss},
        {"dxt5.dds", testimg::WriteDxtDds(13, 6, 5), "a DDS of DXT5 blocks", ddss},
        {"ati2.dds", testimg::WriteDdsFourCC(4, 4, 0x32495441, 1, 2, &pixels),
         "a DDS in the ATI2 format", ddss},
        {"half.dds", testimg::WriteDdsFourCC(4, 4, 113, 8, 3, &pixels),
         "a DDS of Direct3D format 113", ddss},
        {"dx10.dds", dx10, "a DDS with a DX10 header", ddss},
        {"grey.dds", testimg::WriteDdsMasks(4, 4, 8, 0xFF, 0, 0, 0, 0x20000, 0, 4, &pixels),
         "a DDS of luminance (grey) pixels", ddss},
        {"png.bmp", BmpHoldingAPng(), "a BMP holding a PNG",
         "BMPs of 1 to 32 bits, plain, RLE or of bit fields"},
        {"grey.tga", TgaOf(3, 8, 0, 0), "a grey TGA", tgas},
        {"placed.tga", TgaOf(2, 24, 3, 5), "a TGA placed at 3, 5", tgas},
        {"fifteen.tga", TgaOf(2, 15, 0, 0), "a TGA of 15-bit colors", tgas},
    };
    Bytes plainPng = testimg::WriteFlatPng(64, 48, 2);
    const std::string plain = (dir_ / "plain.png").string();
    ASSERT_TRUE(movie_files::WriteAll(plain, plainPng));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = (dir_ / row.name).string();
        ASSERT_TRUE(movie_files::WriteAll(path, row.file));
        const size_t from = ReadLog().size();
        EXPECT_EQ(::LoadGraphFile(path.c_str()), -1);
        const std::string why = ::GetGraphLoadFailure();
        EXPECT_EQ(why, "it is " + row.kind +
                           ", a kind of picture the engine does not read (it reads " + row.reads +
                           ")");
        ExpectSaidThenForgotten(path, why, from, plain);
    }
    EXPECT_EQ(tessra::GetMovieTable().liveCount, 0);
    EXPECT_EQ(::ShutdownEngine(), 0);
}

// A BMP of the older 12-byte header loads as a picture of its sides, through the public layer as
// through the decoder.
TEST_F(PictureRefusalTest, ABmpOfTheOlderHeaderLoadsAsAPicture) {
    ASSERT_EQ(::StartEngine(), 0);
    for (int bits : {1, 4, 8, 24}) {
        SCOPED_TRACE(bits);
        tessra::testimg::Picture want;
        const std::string path = (dir_ / ("core" + std::to_string(bits) + ".bmp")).string();
        ASSERT_TRUE(
            movie_files::WriteAll(path, tessra::testimg::WriteCoreBmp(37, 21, bits, 5, &want)));
        const int graph = ::LoadGraphFile(path.c_str());
        ASSERT_GT(graph, 0);
        int width = 0, height = 0;
        EXPECT_EQ(::GetGraphExtent(graph, &width, &height), 0);
        EXPECT_EQ(width, 37);
        EXPECT_EQ(height, 21);
        EXPECT_EQ(::IsMovieGraph(graph), 0);
        EXPECT_STREQ(::GetGraphLoadFailure(), "");
        ::DeleteGraphHandle(graph, 0);
    }
    EXPECT_EQ(::ShutdownEngine(), 0);
}

// A picture inside an archive that cannot be read out of it (its compressed data's head states
// another size) is logged as such, not as missing; a name the archive does not hold is missing.
TEST_F(PictureRefusalTest, APictureThatCannotBeReadOutOfItsArchiveIsLoggedSoNotAsMissing) {
    namespace fs = std::filesystem;
    fs::create_directories(dir_ / "pics");
    ASSERT_TRUE(movie_files::WriteAll((dir_ / "pics" / "pic.png").string(),
                                      tessra::testimg::WriteFlatPng(64, 48, 2)));
    packer::PackOptions options;
    options.useKey = false;
    options.method = packer::Method::Lz;
    const std::string archive = (dir_ / "pics.dat").string();
    std::string error;
    ASSERT_TRUE(packer::PackDirectory((dir_ / "pics").string(), archive, options, &error)) << error;
    fs::remove_all(dir_ / "pics");
    uint64_t head = 0;
    {
        tessra::ArchiveHandle a{};
        ASSERT_EQ(tessra::OpenArchive(&a, archive.c_str(), nullptr), 0);
        const int64_t entry = tessra::FindArchiveFile(&a, "pic.png");
        ASSERT_GE(entry, 0);
        head = uint64_t{a.header.dataOffset} + tessra::ReadLe32(a.block + entry + 32);
        tessra::CloseArchive(&a);
    }
    {
        std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(static_cast<std::streamoff>(head));
        const char byte = static_cast<char>(file.get() ^ 0x55);
        file.seekp(static_cast<std::streamoff>(head));
        file.put(byte);
    }
    ASSERT_EQ(::StartEngine(), 0);
    ::SetArchiveExtension("dat");
    ::SetArchiveKey(nullptr);
    EXPECT_EQ(::LoadGraphFile("pics\\pic.png"), -1);
    EXPECT_STREQ(::GetGraphLoadFailure(), "");
    EXPECT_EQ(::LoadGraphFile("pics\\gone.png"), -1);
    const std::string log = ReadLog();
    EXPECT_NE(log.find("グラフィックファイル pics\\pic.png をアーカイブから読み出せません"_sjis),
              std::string::npos)
        << plat::SjisToUtf8(log);
    EXPECT_EQ(log.find("グラフィックファイル pics\\pic.png がありません"_sjis), std::string::npos);
    EXPECT_NE(log.find("グラフィックファイル pics\\gone.png がありません"_sjis), std::string::npos);
    EXPECT_EQ(::ShutdownEngine(), 0);
    // The file layer's settings outlive the engine.
    ::SetArchiveExtension(nullptr);
}

}  // namespace
