// JPEG through libjpeg, fed from the stream by our own source manager.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "engine/image/image_decode.h"
#include "engine/image/image_stream.h"

namespace tessra {

namespace {

constexpr size_t kJpegBufferSize = 4096;

// A progressive picture is read whole once for each of its scans, however few bytes a scan has: a
// 64 kB file of thousands of scans took seconds. Encoders write 6 to 10 (a few more where they
// tune the progression); past this many the picture is refused as it is read.
constexpr int kJpegMostScans = 100;

struct JpegErrorJump {
    jpeg_error_mgr pub;
    jmp_buf jump;
    jpeg_progress_mgr progress;
    bool tooManyScans;
};

struct JpegStreamSource {
    jpeg_source_mgr pub;
    StreamIo* stream;
    int64_t left;
    JOCTET* buffer;
    boolean startOfFile;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
constexpr uint8_t kStartOfImage = 0xD8;  // the marker's second byte

constexpr const char* kJpegReads = "grey and color JPEGs of 8-bit samples";

// What a JPEG whose header libjpeg read is, where the reader does not take it: its pixels are
// given as one grey or three color channels, nothing else. "" for one it takes.
std::string JpegHeaderKind(const jpeg_decompress_struct& cinfo) {
    // libjpeg names every four-channel file CMYK, or YCCK (CMYK coded as the color files are).
    if (cinfo.num_components == 4) return "a CMYK JPEG";
    if (cinfo.num_components != 1 && cinfo.num_components != 3)
        return "a JPEG of " + std::to_string(cinfo.num_components) + " channels";
    return "";
}

// What a JPEG that libjpeg refused as it read the header is, where that error names a kind
// (the samples' precision, a coding process it does not decode). "" otherwise.
std::string JpegErrorKind(const jpeg_error_mgr& err) {
    if (err.msg_code == JERR_BAD_PRECISION)
        return "a JPEG of " + std::to_string(err.msg_parm.i[0]) + "-bit samples";
    if (err.msg_code == JERR_SOF_UNSUPPORTED) {
        // The frame marker's low bits: 3 lossless, 5 to 7 hierarchical (7 also lossless).
        const int process = err.msg_parm.i[0] & 0x3;
        const bool hierarchical = (err.msg_parm.i[0] & 0x4) != 0;
        if (hierarchical) return "a hierarchical JPEG";
        if (process == 3) return "a lossless JPEG";
    }
    return "";
}

}  // namespace

void JpegErrorExitJump(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    longjmp(reinterpret_cast<JpegErrorJump*>(cinfo->err)->jump, 1);
}

// Called as the file is read, at each row of blocks of every scan.
void StopJpegPastItsScans(j_common_ptr common) {
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    if (cinfo->input_scan_number <= kJpegMostScans) return;
    auto* err = reinterpret_cast<JpegErrorJump*>(common->err);
    err->tooManyScans = true;
    longjmp(err->jump, 1);
}

void InitJpegStreamSource(j_decompress_ptr cinfo) {
    reinterpret_cast<JpegStreamSource*>(cinfo->src)->startOfFile = TRUE;
}

boolean FillJpegStreamBuffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
    size_t want = kJpegBufferSize;
    if (src->left < static_cast<int64_t>(want))
        want = static_cast<size_t>(src->left > 0 ? src->left : 0);
    const size_t got = StreamReadSome(src->stream, src->buffer, want);
    if (got == 0) {
        if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // An end-of-image marker lets a cut file finish with what it has.
        src->pub.next_input_byte = kEndOfImage;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    src->left -= static_cast<int64_t>(got);
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = got;
    src->startOfFile = FALSE;
    return TRUE;
}

void SkipJpegStreamData(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
    if (count <= 0) return;
    while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
        count -= static_cast<long>(src->pub.bytes_in_buffer);
        FillJpegStreamBuffer(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void TermJpegStreamSource(j_decompress_ptr) {}

void SetJpegStreamSource(j_decompress_ptr cinfo, StreamIo* stream) {
    if (cinfo->src == nullptr) {
        auto* src = static_cast<JpegStreamSource*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegStreamSource)));
        src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kJpegBufferSize));
        cinfo->src = &src->pub;
    }
    auto* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
    src->pub.init_source = InitJpegStreamSource;
    src->pub.fill_input_buffer = FillJpegStreamBuffer;
    src->pub.skip_input_data = SkipJpegStreamData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermJpegStreamSource;
    src->stream = stream;
    src->left = StreamRemaining(stream);
    if (src->left < 0) src->left = 0;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
}

bool HasJpegSignature(const uint8_t* head, size_t size) {
    // libjpeg's own first test: the file opens with the start-of-image marker.
    return size >= 2 && head[0] == 0xFF && head[1] == kStartOfImage;
}

int DecodeJpegImage(StreamIo* stream, GraphImage* image) {
    // Every picture of the loader chain passes here: one that does not open as a JPEG does is
    // left before libjpeg is set up for it.
    uint8_t head[2];
    const int64_t start = stream->Tell(stream->handle);
    if (start < 0 || !StreamReadExact(stream, head, sizeof head) ||
        !HasJpegSignature(head, sizeof head) || !StreamSeekTo(stream, start)) {
        return -1;
    }
    jpeg_decompress_struct cinfo{};
    JpegErrorJump err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExitJump;
    // libjpeg's own messages would go to stderr; a file that is not a JPEG is no news.
    err.pub.output_message = [](j_common_ptr) {};
    uint8_t* volatile pixels = nullptr;
    const int64_t fileBytes = StreamRemaining(stream);
    if (setjmp(err.jump)) {
        // Past its scans, of a kind libjpeg does not decode, or refused by libjpeg's memory
        // manager for what would pass the rest of the bound: said as such. Anything else is a
        // damaged file.
        const std::string kind = JpegErrorKind(err.pub);
        if (err.tooManyScans) {
            NotePictureRefusal("it is coded in more than " + std::to_string(kJpegMostScans) +
                               " scans");
        } else if (!kind.empty()) {
            NotePictureKind(kind, kJpegReads);
        } else if (err.pub.msg_code == JERR_OUT_OF_MEMORY ||
                   err.pub.msg_code == JERR_NO_BACKING_STORE) {
            PictureCost(fileBytes).Refuse(0);
        }
        FreeTagged(pixels);
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    jpeg_create_decompress(&cinfo);
    SetJpegStreamSource(&cinfo, stream);
    jpeg_read_header(&cinfo, TRUE);
    {
        // Gone before libjpeg is called again: a jump back past it would skip its destructor.
        const std::string kind = JpegHeaderKind(cinfo);
        if (!kind.empty()) {
            NotePictureKind(kind, kJpegReads);
            jpeg_destroy_decompress(&cinfo);
            return -1;
        }
    }
    // Sides and cost are judged from the header, before jpeg_start_decompress sets up the frame:
    // the pixels it gives (a byte a pixel for grey, three for color) with their copy, and beside
    // the pixels libjpeg's own working memory (a progressive or multi-scan file's coefficients of
    // the whole frame above all), which its memory manager holds to what is left.
    PictureCost cost(fileBytes);
    const uint64_t givenBytes =
        uint64_t{cinfo.image_width} * cinfo.image_height * (cinfo.num_components == 1 ? 1 : 3);
    if (cinfo.image_width == 0 || cinfo.image_width > static_cast<JDIMENSION>(kGraphImageMaxSide) ||
        cinfo.image_height == 0 ||
        cinfo.image_height > static_cast<JDIMENSION>(kGraphImageMaxSide) ||
        !cost.FitsWithCopy(givenBytes, cinfo.image_width, cinfo.image_height) ||
        !cost.Take(givenBytes)) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    cinfo.mem->max_memory_to_use = static_cast<long>(cost.Left());
    err.progress.progress_monitor = StopJpegPastItsScans;
    cinfo.progress = &err.progress;
    jpeg_start_decompress(&cinfo);
    const int components = cinfo.output_components;
    if ((components != 1 && components != 3) || cinfo.output_width == 0 ||
        cinfo.output_width > static_cast<JDIMENSION>(kGraphImageMaxSide) ||
        cinfo.output_height == 0 ||
        cinfo.output_height > static_cast<JDIMENSION>(kGraphImageMaxSide)) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    const size_t rowBytes =
        static_cast<size_t>(cinfo.output_width) * static_cast<size_t>(components);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(rowBytes), 1);
    pixels = static_cast<uint8_t*>(
        AllocTaggedZeroed(rowBytes * cinfo.output_height, __FILE__, __LINE__));
    if (pixels == nullptr) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION y = cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1) break;
        uint8_t* d = pixels + static_cast<size_t>(y) * rowBytes;
        if (components == 1) {
            std::memcpy(d, row[0], rowBytes);
        } else {
            for (size_t x = 0; x < rowBytes; x += 3) {
                d[x] = row[0][x + 2];
                d[x + 1] = row[0][x + 1];
                d[x + 2] = row[0][x];
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    std::memset(image, 0, sizeof *image);
    if (components == 3) {
        SetRgb24Format(&image->format);
    } else {
        SetGreyPaletteFormat(&image->format);
    }
    image->width = static_cast<int32_t>(cinfo.output_width);
    image->height = static_cast<int32_t>(cinfo.output_height);
    image->pitch = static_cast<int32_t>(rowBytes);
    image->pixels = pixels;
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

}  // namespace tessra
