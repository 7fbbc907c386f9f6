#include "vidorra/image_file/picture_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/descriptors.h"
#include "support/log_capture.h"
#include "support/media.h"
#include "support/process.h"
#include "support/throw_text.h"
#include "vidorra/core/av_res.h"
#include "vidorra/core/bad_cast.h"
#include "vidorra/core/enum_text.h"
#include "vidorra/core/ffmpeg_error.h"
#include "vidorra/core/format.h"
#include "vidorra/process/color_space_converter.h"
#include "vidorra/process/picture_analysis.h"

namespace vidorra {
namespace {

namespace fs = std::filesystem;
using test::fileContent;
using test::mediaFile;
using test::openDescriptors;
using test::temporaryFile;
using test::temporaryFolder;

fs::path outputFile(const std::string& name) {
    const fs::path path = temporaryFolder() / name;
    fs::remove(path);
    return path;
}

// Gradients with a few sharp edges, different in every plane.
Picture picture(AVPixelFormat format, Size size, AVColorRange range) {
    Picture result(size, format, range, 32);
    for (std::size_t plane = 0; plane < 4; ++plane) {
        const bool halved =
            (plane == 1 || plane == 2) && format != AV_PIX_FMT_GBRP && format != AV_PIX_FMT_YUV444P;
        const int rows = halved ? (size.height + 1) / 2 : size.height;
        for (int y = 0; result.data()[plane] != nullptr && y < rows; ++y) {
            std::uint8_t* row = result.data()[plane] + y * result.linesize()[plane];
            for (int x = 0; x < result.linesize()[plane]; ++x) {
                row[x] = static_cast<std::uint8_t>(40 + x + 2 * y + 30 * static_cast<int>(plane));
            }
        }
    }
    return result;
}

// The pixels without padding, as the ffmpeg program decodes them.
std::string decodedByProgram(const fs::path& path, AVPixelFormat format) {
    return test::run({"ffmpeg", "-v", "error", "-i", path.string(), "-frames:v", "1", "-f", "rawvideo",
                      "-pix_fmt", to_string(format), "-"});
}

// Of packed formats and gray.
std::string rowsOf(const Picture& picture, int bytesOfPixel) {
    std::string result;
    for (int y = 0; y < picture.frameSize().height; ++y) {
        result.append(reinterpret_cast<const char*>(picture.data()[0]) + y * picture.linesize()[0],
                      static_cast<std::size_t>(picture.frameSize().width * bytesOfPixel));
    }
    return result;
}

TEST(LoadPicture, GivesThePixelsAndTheFormatOfTheDecoder) {
    struct Row {
        const char* name;
        const char* pixFmt;
        AVPixelFormat format;
        int bytesOfPixel;
    };
    for (const Row& row :
         {Row{"load.png", "rgb24", AV_PIX_FMT_RGB24, 3}, Row{"load-alpha.png", "rgba", AV_PIX_FMT_RGBA, 4},
          Row{"load-gray.png", "gray", AV_PIX_FMT_GRAY8, 1}, Row{"load.bmp", "bgr24", AV_PIX_FMT_BGR24, 3},
          Row{"load.tiff", "rgb24", AV_PIX_FMT_RGB24, 3}, Row{"load.ppm", "rgb24", AV_PIX_FMT_RGB24, 3},
          Row{"load.tga", "bgr24", AV_PIX_FMT_BGR24, 3}}) {
        const fs::path path = mediaFile(
            row.name, {"-f", "lavfi", "-i", "testsrc2=s=60x34", "-frames:v", "1", "-pix_fmt", row.pixFmt});
        const Picture loaded = loadPicture(path, AV_PIX_FMT_NONE, AVCOL_RANGE_MPEG);
        ASSERT_EQ(loaded.pixelFormat(), row.format) << row.name;
        EXPECT_EQ(loaded.frameSize(), (Size{60, 34})) << row.name;
        EXPECT_TRUE(loaded.editable()) << row.name;
        EXPECT_EQ(rowsOf(loaded, row.bytesOfPixel), decodedByProgram(path, row.format)) << row.name;
    }
}

TEST(LoadPicture, ReadsWebp) {
    const fs::path path = mediaFile("load.webp", {"-f", "lavfi", "-i", "testsrc2=s=60x34", "-frames:v", "1",
                                                  "-c:v", "libwebp", "-lossless", "1", "-pix_fmt", "bgra"});
    const Picture loaded = loadPicture(path, AV_PIX_FMT_BGRA, AVCOL_RANGE_UNSPECIFIED);
    EXPECT_EQ(rowsOf(loaded, 4), decodedByProgram(path, AV_PIX_FMT_BGRA));
}

TEST(LoadPicture, IgnoresTheRangeWhereNoFormatIsGiven) {
    const fs::path path = mediaFile(
        "load.jpg", {"-f", "lavfi", "-i", "testsrc2=s=64x32", "-frames:v", "1", "-pix_fmt", "yuvj420p"});
    EXPECT_EQ(loadPicture(path, AV_PIX_FMT_NONE, AVCOL_RANGE_MPEG).colorRange(), AVCOL_RANGE_JPEG);
}

TEST(LoadPicture, ConvertsToTheFormatAndRangeThatAreGiven) {
    const fs::path path = mediaFile(
        "load.jpg", {"-f", "lavfi", "-i", "testsrc2=s=64x32", "-frames:v", "1", "-pix_fmt", "yuvj420p"});
    const Picture plain = loadPicture(path, AV_PIX_FMT_NONE, AVCOL_RANGE_UNSPECIFIED);
    const Picture loaded = loadPicture(path, AV_PIX_FMT_RGBA, AVCOL_RANGE_JPEG);
    EXPECT_EQ(loaded.pixelFormat(), AV_PIX_FMT_RGBA);
    EXPECT_EQ(loaded.colorRange(), AVCOL_RANGE_JPEG);
    EXPECT_TRUE(comparePictures(
        loaded, ColorSpaceConverter::convertTo(plain, AV_PIX_FMT_RGBA, AVCOL_RANGE_JPEG), 0, false, nullptr));
}

TEST(LoadPicture, TakesTheFirstPictureOfAVideo) {
    const fs::path path = mediaFile(
        "load.avi", {"-f", "lavfi", "-i", "testsrc2=s=64x32:d=1", "-c:v", "ffv1", "-pix_fmt", "gray"});
    EXPECT_EQ(rowsOf(loadPicture(path, AV_PIX_FMT_NONE, AVCOL_RANGE_MPEG), 1),
              decodedByProgram(path, AV_PIX_FMT_GRAY8));
}

TEST(LoadPicture, ShowsNoPasswordOfAUrlInItsErrors) {
    EXPECT_THROW_TEXT(std::runtime_error, "Couldn't open file: nothing://user:***@host/a.png",
                      static_cast<void>(loadPicture("nothing://user:word@host/a.png", AV_PIX_FMT_RGB24,
                                                    AVCOL_RANGE_UNSPECIFIED)));
    const Picture picture(Size{16, 16}, AV_PIX_FMT_RGB24, AVCOL_RANGE_UNSPECIFIED, 1);
    EXPECT_THROW_TEXT(std::runtime_error, "Could not open output file nothing://user:***@host/a.png",
                      savePicture(picture, "nothing://user:word@host/a.png", AV_CODEC_ID_PNG));
}

TEST(LoadPicture, RefusesWhatGivesNoPictureAtOnce) {
    test::LogCapture log;
    const auto descriptors = openDescriptors();
    const std::string missing = (temporaryFolder() / "missing.png").string();
    EXPECT_THROW_TEXT(std::runtime_error, "Couldn't open file: " + missing,
                      (void)loadPicture(missing, AV_PIX_FMT_NONE, AVCOL_RANGE_MPEG));
    const std::string noise = temporaryFile("noise.bin", std::string(3000, '\x07')).string();
    EXPECT_THROW_TEXT(std::runtime_error, "Couldn't open file: " + noise,
                      (void)loadPicture(noise, AV_PIX_FMT_NONE, AVCOL_RANGE_MPEG));
    const std::string nothing = temporaryFile("nothing.png", "").string();
    EXPECT_THROW((void)loadPicture(nothing, AV_PIX_FMT_NONE, AVCOL_RANGE_MPEG), std::runtime_error);
    // Nothing follows the header.
    const std::string header =
        temporaryFile("header.y4m", "YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg\n").string();
    EXPECT_THROW_TEXT(std::runtime_error, "no ffmpeg packet while loading file: " + header,
                      (void)loadPicture(header, AV_PIX_FMT_NONE, AVCOL_RANGE_MPEG));
    const std::string sound = mediaFile("load.wav", {"-f", "lavfi", "-i", "sine=d=0.1"}).string();
    EXPECT_THROW_TEXT(std::runtime_error, "empty while loading file: " + sound,
                      (void)loadPicture(sound, AV_PIX_FMT_NONE, AVCOL_RANGE_MPEG));
    // Frames that are shown after later ones come later out of the decoder.
    const std::string reordered =
        mediaFile("load.mp4", {"-f", "lavfi", "-i", "testsrc2=s=64x32:d=1", "-c:v", "libx264", "-bf", "2"})
            .string();
    EXPECT_THROW_TEXT(std::runtime_error, "empty while loading file: " + reordered,
                      (void)loadPicture(reordered, AV_PIX_FMT_NONE, AVCOL_RANGE_MPEG));
    EXPECT_EQ(openDescriptors(), descriptors);
}

TEST(LoadPictureFromYuv420pFile, ReadsThePlanesOneAfterTheOther) {
    const fs::path path = mediaFile("load.yuv", {"-f", "lavfi", "-i", "testsrc2=s=22x14", "-frames:v", "1",
                                                 "-pix_fmt", "yuv420p", "-f", "rawvideo"});
    const Picture loaded = loadPictureFromYUV420PFile(path, Size{22, 14}, AVCOL_RANGE_JPEG);
    EXPECT_EQ(loaded.pixelFormat(), AV_PIX_FMT_YUV420P);
    EXPECT_EQ(loaded.colorRange(), AVCOL_RANGE_JPEG);
    EXPECT_EQ(loaded.linesize(), (Picture::Linesizes{22, 11, 11, 0}));
    const std::string content = fileContent(path);
    ASSERT_EQ(content.size(), 462U);
    EXPECT_EQ(std::memcmp(loaded.data()[0], content.data(), 308), 0);
    EXPECT_EQ(std::memcmp(loaded.data()[1], content.data() + 308, 77), 0);
    EXPECT_EQ(std::memcmp(loaded.data()[2], content.data() + 385, 77), 0);
}

TEST(LoadPictureFromYuv420pFile, RefusesOddAndSmallSizesWidthFirst) {
    const std::string path = temporaryFile("raw.yuv", std::string(24, 'x')).string();
    const auto load = [&path](Size size) { (void)loadPictureFromYUV420PFile(path, size, AVCOL_RANGE_MPEG); };
    for (const int width : {3, 1, 0, -2}) {
        EXPECT_THROW_TEXT(
            std::invalid_argument,
            fmt::format("Size width must be even and greater than zero, received width {}", width),
            load({width, 3}));
    }
    for (const int height : {3, 1, 0, -4}) {
        EXPECT_THROW_TEXT(
            std::invalid_argument,
            fmt::format("Size height must be even and greater than zero, received height {}", height),
            load({4, height}));
    }
    EXPECT_NO_THROW(load({4, 4}));
}

TEST(LoadPictureFromYuv420pFile, RefusesFilesOfAnotherLength) {
    const auto load = [](const std::string& path) {
        (void)loadPictureFromYUV420PFile(path, Size{4, 4}, AVCOL_RANGE_MPEG);
    };
    EXPECT_THROW_TEXT(std::invalid_argument, "Incorrect file size; expected 24, actual 25",
                      load(temporaryFile("long.yuv", std::string(25, 'x')).string()));
    EXPECT_THROW_TEXT(std::invalid_argument, "Incorrect file size; expected 24, actual 23",
                      load(temporaryFile("short.yuv", std::string(23, 'x')).string()));
    EXPECT_THROW_TEXT(std::invalid_argument, "Incorrect file size; expected 24, actual 0",
                      load((temporaryFolder() / "missing.yuv").string()));
}

TEST(SavePicture, LosslessFilesHoldTheSamePixels) {
    struct Row {
        const char* name;
        AVPixelFormat format;
        int bytesOfPixel;
    };
    for (const Row& row : {Row{"rgb.png", AV_PIX_FMT_RGB24, 3}, Row{"rgba.png", AV_PIX_FMT_RGBA, 4},
                           Row{"gray.png", AV_PIX_FMT_GRAY8, 1}, Row{"bgr.bmp", AV_PIX_FMT_BGR24, 3},
                           Row{"bgra.bmp", AV_PIX_FMT_BGRA, 4}, Row{"rgb.tiff", AV_PIX_FMT_RGB24, 3},
                           Row{"rgba.tiff", AV_PIX_FMT_RGBA, 4}, Row{"rgb.ppm", AV_PIX_FMT_RGB24, 3},
                           Row{"bgr.tga", AV_PIX_FMT_BGR24, 3}}) {
        const fs::path path = outputFile(row.name);
        const Picture original = picture(row.format, {50, 30}, AVCOL_RANGE_JPEG);
        savePicture(original, path, AV_CODEC_ID_NONE);
        EXPECT_EQ(decodedByProgram(path, row.format), rowsOf(original, row.bytesOfPixel)) << row.name;
        const Picture loaded = loadPicture(path, row.format, AVCOL_RANGE_JPEG);
        EXPECT_EQ(rowsOf(loaded, row.bytesOfPixel), rowsOf(original, row.bytesOfPixel)) << row.name;
    }
}

TEST(SavePicture, JpegIsNearThePicture) {
    const fs::path path = outputFile("near.jpg");
    Picture original(Size{64, 32}, AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, 32);
    for (std::size_t plane = 0; plane < 3; ++plane) {
        std::memset(original.data()[plane], 60 + 50 * static_cast<int>(plane),
                    static_cast<std::size_t>(original.linesize()[plane] * (plane == 0 ? 32 : 16)));
    }
    savePicture(original, path, AV_CODEC_ID_NONE);
    const Picture loaded = loadPicture(path, AV_PIX_FMT_NONE, AVCOL_RANGE_MPEG);
    EXPECT_EQ(loaded.colorRange(), AVCOL_RANGE_JPEG);
    for (std::size_t plane = 0; plane < 3; ++plane) {
        EXPECT_NEAR(loaded.data()[plane][5 * loaded.linesize()[plane] + 5], 60 + 50 * static_cast<int>(plane),
                    2)
            << plane;
    }
}

// Samples of limited range in a format that the codec takes stay unchanged.
TEST(SavePicture, KeepsTheRangeOfAPictureInTheFormatOfTheCodec) {
    const fs::path path = outputFile("limited.jpg");
    Picture original(Size{64, 32}, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 32);
    constexpr std::array<int, 3> kValues = {16, 240, 40};
    for (std::size_t plane = 0; plane < 3; ++plane) {
        std::memset(original.data()[plane], kValues[plane],
                    static_cast<std::size_t>(original.linesize()[plane] * (plane == 0 ? 32 : 16)));
    }
    savePicture(original, path, AV_CODEC_ID_NONE);
    const Picture loaded = loadPicture(path, AV_PIX_FMT_NONE, AVCOL_RANGE_MPEG);
    for (std::size_t plane = 0; plane < 3; ++plane) {
        EXPECT_NEAR(loaded.data()[plane][5 * loaded.linesize()[plane] + 5], kValues[plane], 2) << plane;
    }
}

TEST(SavePicture, ConvertsToTheNearestFormatOfTheCodec) {
    const fs::path path = outputFile("converted.png");
    const Picture original = picture(AV_PIX_FMT_NV12, {50, 30}, AVCOL_RANGE_MPEG);
    savePicture(original, path, AV_CODEC_ID_NONE);
    EXPECT_EQ(decodedByProgram(path, AV_PIX_FMT_RGB24),
              rowsOf(ColorSpaceConverter::convertTo(original, AV_PIX_FMT_RGB24, AVCOL_RANGE_UNSPECIFIED), 3));
}

TEST(SavePicture, LeavesTheCallersPictureAlone) {
    const Picture original = picture(AV_PIX_FMT_RGB24, {16, 8}, AVCOL_RANGE_JPEG);
    const std::string before = rowsOf(original, 3);
    savePicture(original, outputFile("mine.png"), AV_CODEC_ID_NONE);
    EXPECT_TRUE(original.editable());
    EXPECT_EQ(rowsOf(original, 3), before);
}

TEST(SavePicture, AnExplicitCodecNeedsNoExtension) {
    const fs::path path = outputFile("anything.goes");
    savePicture(picture(AV_PIX_FMT_RGB24, {16, 8}, AVCOL_RANGE_JPEG), path, AV_CODEC_ID_PNG);
    EXPECT_EQ(fileContent(path).substr(1, 3), "PNG");
    const fs::path other = outputFile("other.jpg");
    savePicture(picture(AV_PIX_FMT_RGB24, {16, 8}, AVCOL_RANGE_JPEG), other, AV_CODEC_ID_BMP);
    EXPECT_EQ(fileContent(other).substr(0, 2), "BM");
}

TEST(SavePicture, RefusesAnUnknownExtensionBeforeAnythingIsCreated) {
    const fs::path path = outputFile("picture.unknownextension");
    EXPECT_THROW_TEXT(
        std::runtime_error, "Could not find format for " + path.string(),
        savePicture(picture(AV_PIX_FMT_RGB24, {16, 8}, AVCOL_RANGE_JPEG), path, AV_CODEC_ID_NONE));
    EXPECT_FALSE(fs::exists(path));
}

TEST(SavePicture, RefusesACodecWithoutEncoderBeforeAnythingIsCreated) {
    const fs::path path = outputFile("picture.png");
    EXPECT_THROW_TEXT(
        std::runtime_error, "Could not find encoder \"vp7\"",
        savePicture(picture(AV_PIX_FMT_RGB24, {16, 8}, AVCOL_RANGE_JPEG), path, AV_CODEC_ID_VP7));
    EXPECT_FALSE(fs::exists(path));
}

TEST(SavePicture, RefusesAnEmptyPicture) {
    test::LogCapture log;
    const fs::path path = outputFile("empty.png");
    EXPECT_THROW(savePicture(Picture(), path, AV_CODEC_ID_NONE), BadCast);
    EXPECT_FALSE(fs::exists(path));
    Picture movedFrom = picture(AV_PIX_FMT_RGB24, {16, 8}, AVCOL_RANGE_JPEG);
    const Picture other = std::move(movedFrom);
    const Picture outside = other.crop({20, 20, 4, 4});
    for (const Picture& nothing :
         {Picture(), Picture({0, 0}, AV_PIX_FMT_RGB24, AVCOL_RANGE_JPEG, 1), movedFrom, outside}) {
        EXPECT_THROW_TEXT(BadCast, "savePicture: the picture for " + path.string() + " has no pixels",
                          savePicture(nothing, path, AV_CODEC_ID_NONE));
        EXPECT_THROW_TEXT(BadCast, "savePicture: the picture for " + path.string() + " has no pixels",
                          savePicture(nothing, path, AV_CODEC_ID_PNG));
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST(SavePicture, SaysWhichFileCannotBeCreatedOrWritten) {
    const auto descriptors = openDescriptors();
    const Picture original = picture(AV_PIX_FMT_RGB24, {16, 8}, AVCOL_RANGE_JPEG);
    EXPECT_THROW_TEXT(std::runtime_error, "Could not open output file /nonexistent/picture.png",
                      savePicture(original, "/nonexistent/picture.png", AV_CODEC_ID_NONE));
    EXPECT_THROW_TEXT(std::runtime_error, "Could not write output file /dev/full",
                      savePicture(original, "/dev/full", AV_CODEC_ID_PNG));
    EXPECT_EQ(openDescriptors(), descriptors);
}

TEST(SavePicture, CodecsThatKeepTheFirstFrameFailAndLeaveAnEmptyFile) {
    test::LogCapture log;
    const auto descriptors = openDescriptors();
    // FFmpeg's first encoder for it makes animations.
    const fs::path animation = outputFile("picture.webp");
    EXPECT_THROW_TEXT(
        std::runtime_error, fmt::format("Encoding failed: {}", AvRes(AvError::Again)),
        savePicture(picture(AV_PIX_FMT_RGBA, {64, 32}, AVCOL_RANGE_JPEG), animation, AV_CODEC_ID_NONE));
    EXPECT_EQ(fs::file_size(animation), 0U);
    const fs::path path = outputFile("video.h264");
    EXPECT_THROW_TEXT(
        std::runtime_error, fmt::format("Encoding failed: {}", AvRes(AvError::Again)),
        savePicture(picture(AV_PIX_FMT_YUV420P, {64, 32}, AVCOL_RANGE_JPEG), path, AV_CODEC_ID_H264));
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0U);
    EXPECT_EQ(openDescriptors(), descriptors);
}

}  // namespace
}  // namespace vidorra
