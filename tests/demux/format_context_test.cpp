#include "vidorra/demux/format_context.h"

#include <gmock/gmock.h>

#include <climits>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "demux/clips.h"
#include "demux/decoders.h"
#include "demux/literal_key_scan.h"
#include "support/log_capture.h"
#include "support/media.h"
#include "support/throw_text.h"
#include "vidorra/demux/audio_decoder.h"
#include "vidorra/demux/video_decoder.h"

namespace vidorra {
namespace {

using test::firstStream;
using test::joined;
using test::LogCapture;
using test::makePacket;
using test::mediaFile;
using test::movingPicture;
using test::opened;
using test::readAllPackets;
using testing::ElementsAre;
using testing::IsEmpty;
using Line = LogCapture::Line;

constexpr std::chrono::seconds kSecond(1);

static_assert(!std::is_copy_constructible_v<FormatContext> && !std::is_copy_assignable_v<FormatContext>);
static_assert(std::is_move_constructible_v<FormatContext> && std::is_move_assignable_v<FormatContext>);

// Two pictures, coded independently, in a file that says when it was made.
std::string fileWithTimeOrigin(const std::string& value, const std::string& extension = "nut") {
    return mediaFile(
               "origin." + extension,
               joined({movingPicture("16x16", 0.08),
                       {"-c:v", "ffv1", "-g", "1", "-threads", "1", "-metadata", "timeorigin=" + value}}))
        .string();
}

std::string fileWithoutTimeOrigin() {
    return mediaFile("plain.nut",
                     joined({movingPicture("16x16", 0.08), {"-c:v", "ffv1", "-g", "1", "-threads", "1"}}))
        .string();
}

// The presentation time of a source's first packet.
std::int64_t firstTime(FormatContext& source) {
    return source.readPacket().pts;
}

TEST(FormatContextClosed, HasNothing) {
    const FormatContext source;
    EXPECT_FALSE(source.isOpened());
    EXPECT_FALSE(source.isEOF());
    EXPECT_EQ(source.getAVFormatContext(), nullptr);
    EXPECT_EQ(source.tracksNumber(), 0U);
}

TEST(FormatContextClosed, CannotBeRead) {
    FormatContext source;
    EXPECT_THROW((void)source.readPacket(), std::logic_error);
}

TEST(FormatContextClosed, HasNoDecoders) {
    FormatContext source;
    EXPECT_THROW((void)source.getCodecContext(0), std::logic_error);
    EXPECT_THROW((void)source.decodeVideoPacket(makePacket(10)), std::logic_error);
}

TEST(FormatContextClosed, LeavesTheKeyFlagOfAPacketAlone) {
    const FormatContext source;
    Packet packet = makePacket(10);
    source.setKeyFrameFlag(packet);
    EXPECT_FALSE(packet.isKeyFrame());
    packet.setFlag(Packet::KeyFrame::Yes);
    source.setKeyFrameFlag(packet);
    EXPECT_TRUE(packet.isKeyFrame());
}

TEST(FormatContextClosed, CloseDoesNothing) {
    const LogCapture log(6);
    FormatContext source;
    source.close();
    EXPECT_FALSE(source.isOpened());
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST(FormatContextOpen, GivesTrueAndShowsTheStreams) {
    const std::string url = test::fileOf("Mpeg2InTransportStream").string();
    FormatContext source;
    source.setUrl(url);
    EXPECT_TRUE(source.open("", true, kSecond));
    EXPECT_TRUE(source.isOpened());
    EXPECT_FALSE(source.isEOF());
    ASSERT_NE(source.getAVFormatContext(), nullptr);
    ASSERT_EQ(source.tracksNumber(), 2U);
    EXPECT_EQ(source.trackAtIndex(0), source.getAVFormatContext()->streams[0]);
    EXPECT_EQ(source.trackAtIndex(1), source.getAVFormatContext()->streams[1]);
    EXPECT_EQ(source.trackAtIndex(0)->codecpar->codec_id, AV_CODEC_ID_MPEG2VIDEO);
    EXPECT_EQ(source.trackAtIndex(1)->codecpar->codec_id, AV_CODEC_ID_MP2);
}

TEST(FormatContextOpen, FindsTheFormatByTheContentWhenNoneIsNamed) {
    const FormatContext source = opened(test::fileOf("MotionJpegInAvi").string());
    EXPECT_STREQ(source.getAVFormatContext()->iformat->name, "avi");
}

TEST(FormatContextOpen, FindsTheFormatByTheContentWhenItDoesNotKnowTheNamedOne) {
    FormatContext source;
    source.setUrl(test::fileOf("MotionJpegInAvi").string());
    const LogCapture log;
    EXPECT_TRUE(source.open("no such format", true, kSecond));
    EXPECT_STREQ(source.getAVFormatContext()->iformat->name, "avi");
    EXPECT_THAT(log.lines(),
                ElementsAre(Line{2,
                                 "FormatContext::open(): FFmpeg has no demuxer \"no such format\" (\"ffmpeg "
                                 "-demuxers\" lists them), the format of " +
                                     test::fileOf("MotionJpegInAvi").string() + " is detected"}));
}

TEST(FormatContextUrl, ShowsNoPasswordAndLittleOfDataInExceptionsAndLines) {
    FormatContext source;
    const LogCapture log(6);
    source.setUrl("nothing://user:word@host/live");
    EXPECT_THROW_TEXT(std::runtime_error,
                      "can't open input file nothing://user:***@host/live (#-1330794744: Protocol not found)",
                      source.open("no such format", true, kSecond));
    EXPECT_THAT(log.texts(), ElementsAre(testing::HasSubstr("nothing://user:***@host/live")));
    source.setUrl("data:text/plain," + std::string(1000, 'x'));
    EXPECT_THROW_TEXT(std::runtime_error,
                      "can't open input file data:text/plain," + std::string(84, 'x') +
                          " (#-1094995529: Invalid data found when processing input)",
                      source.open("", true, kSecond));
}

TEST(FormatContextOpen, TakesTheNamedFormat) {
    FormatContext source;
    // This demuxer takes any bytes for samples.
    source.setUrl(test::fileOf("MotionJpegInAvi").string());
    EXPECT_TRUE(source.open("s16le", false, kSecond));
    EXPECT_STREQ(source.getAVFormatContext()->iformat->name, "s16le");
    EXPECT_EQ(source.trackAtIndex(0)->codecpar->codec_id, AV_CODEC_ID_PCM_S16LE);
}

TEST(FormatContextOpen, LooksIntoTheStreamsOnRequestOnly) {
    FormatContext source;
    source.setUrl(test::fileOf("H264InTransportStream").string());
    source.open("", false, kSecond);
    const int widthByHeader = source.tracksNumber() > 0 ? source.trackAtIndex(0)->codecpar->width : 0;
    EXPECT_EQ(widthByHeader, 0);
    source.open("", true, kSecond);
    ASSERT_GT(source.tracksNumber(), 0U);
    EXPECT_EQ(source.trackAtIndex(0)->codecpar->width, 160);
}

TEST(FormatContextOpen, AllowsTheAnalysisOfThatMuchMedia) {
    FormatContext source;
    source.setUrl(test::fileOf("H264InMp4").string());
    source.open("", true, std::chrono::microseconds(1234567));
    EXPECT_EQ(source.getAVFormatContext()->max_analyze_duration, 1234567);
}

TEST(FormatContextOpen, LogsTheUrlAndTheTimeOrigin) {
    FormatContext source;
    source.setUrl(fileWithTimeOrigin("-5000000"));
    const LogCapture log(6);
    source.open("", true, kSecond);
    EXPECT_THAT(log.lines(),
                ElementsAre(Line{5, fileWithTimeOrigin("-5000000") + " opened, time origin -5000000"}));
}

TEST(FormatContextClose, LogsTheUrlAndTheNumberOfPackets) {
    const std::string url = fileWithoutTimeOrigin();
    FormatContext source = opened(url);
    EXPECT_EQ(readAllPackets(source).size(), 2U);
    const LogCapture log(6);
    source.close();
    EXPECT_THAT(log.lines(), ElementsAre(Line{5, url + " closed, 2 packets read"}));
}

TEST(FormatContextClose, ReleasesTheSource) {
    FormatContext source = opened(fileWithoutTimeOrigin());
    source.close();
    EXPECT_FALSE(source.isOpened());
    EXPECT_EQ(source.getAVFormatContext(), nullptr);
    EXPECT_EQ(source.tracksNumber(), 0U);
    EXPECT_THROW((void)source.readPacket(), std::logic_error);
    EXPECT_THROW((void)source.getCodecContext(0), std::logic_error);
}

TEST(FormatContextClose, HappensInTheDestructor) {
    const LogCapture log(5);
    const std::string url = fileWithoutTimeOrigin();
    { const FormatContext source = opened(url); }
    EXPECT_THAT(log.lines(), ElementsAre(Line{5, url + " opened, time origin 0"},
                                         Line{5, url + " closed, 0 packets read"}));
}

TEST(FormatContextClose, SpeaksOfTheUrlThatIsSetThen) {
    FormatContext source = opened(fileWithoutTimeOrigin());
    source.setUrl("another");
    const LogCapture log(5);
    source.close();
    EXPECT_THAT(log.texts(), ElementsAre("another closed, 0 packets read"));
}

// Records its destruction, and whether the source still existed then.
class WitnessDecoder : public VideoDecoder {
public:
    WitnessDecoder(const FormatContext& source, std::string& report) : mSource(source), mReport(report) {}
    ~WitnessDecoder() override {
        mReport += mSource.isOpened() ? "decoder before source" : "decoder after source";
    }

private:
    const FormatContext& mSource;
    std::string& mReport;
};

TEST(FormatContextClose, TheDecodersGoBeforeTheSourceAndTheLineComesLast) {
    std::string report;
    FormatContext source = opened(fileWithoutTimeOrigin());
    auto witness = std::make_unique<WitnessDecoder>(source, report);
    (void)witness->prepareCodec(std::nullopt, *source.trackAtIndex(0)->codecpar);
    source.getCodecContext(0) = std::move(witness);
    const LogCapture log(5);
    source.close();
    EXPECT_EQ(report, "decoder before source");
    // A decoder that is not open cannot be drained: this line shows when it was destroyed.
    EXPECT_THAT(log.texts(), ElementsAre("ffv1 Decoder draining is failed: #-22: Invalid argument",
                                         fileWithoutTimeOrigin() + " closed, 0 packets read"));
}

TEST(FormatContextReopen, ReadsFromTheStartAgain) {
    const std::string url = fileWithoutTimeOrigin();
    FormatContext source = opened(url);
    const std::vector<Packet> first = readAllPackets(source);
    source.close();
    source.open("", true, kSecond);
    const std::vector<Packet> second = readAllPackets(source);
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(second[i].pts, first[i].pts);
    }
}

TEST(FormatContextReopen, TheCountOfPacketsBeginsAtZero) {
    const std::string url = fileWithoutTimeOrigin();
    FormatContext source = opened(url);
    (void)readAllPackets(source);
    source.close();
    source.open("", true, kSecond);
    (void)source.readPacket();
    const LogCapture log(5);
    source.close();
    EXPECT_THAT(log.texts(), ElementsAre(url + " closed, 1 packets read"));
}

TEST(FormatContextReopen, AnotherUrlIsOpenedWithNewDecoders) {
    FormatContext source = opened(test::fileOf("MotionJpegInAvi").string());
    EXPECT_EQ(source.getCodecContext(0)->codecContext()->codec_id, AV_CODEC_ID_MJPEG);
    source.close();
    source.setUrl(fileWithoutTimeOrigin());
    source.open("", true, kSecond);
    EXPECT_EQ(source.getCodecContext(0)->codecContext()->codec_id, AV_CODEC_ID_FFV1);
    EXPECT_FALSE(source.decodeVideoPacket(source.readPacket()).empty());
}

TEST(FormatContextReopen, OpenOfAnOpenSourceClosesItFirst) {
    const std::string url = fileWithoutTimeOrigin();
    FormatContext source = opened(url);
    (void)source.getCodecContext(0);
    const LogCapture log(5);
    EXPECT_TRUE(source.open("", true, kSecond));
    EXPECT_THAT(log.texts(), ElementsAre(url + " closed, 0 packets read", url + " opened, time origin 0"));
    EXPECT_EQ(readAllPackets(source).size(), 2U);
}

TEST(FormatContextEnd, APacketOfSizeZeroComesAndIsEofIsTrue) {
    FormatContext source = opened(fileWithoutTimeOrigin());
    EXPECT_GT(source.readPacket().size, 0);
    EXPECT_GT(source.readPacket().size, 0);
    EXPECT_FALSE(source.isEOF()) << "the last packet is not yet the end";
    const Packet end = source.readPacket();
    EXPECT_EQ(end.size, 0);
    EXPECT_EQ(end.data, nullptr);
    EXPECT_EQ(end.pts, AV_NOPTS_VALUE);
    EXPECT_EQ(end.dts, AV_NOPTS_VALUE);
    EXPECT_FALSE(end.isKeyFrame());
    EXPECT_TRUE(source.isEOF());
}

TEST(FormatContextEnd, ReadingOnGivesTheSameAgain) {
    FormatContext source = opened(fileWithoutTimeOrigin());
    (void)readAllPackets(source);
    EXPECT_EQ(source.readPacket().size, 0);
    EXPECT_TRUE(source.isEOF());
}

TEST(FormatContextEnd, IsNoPacketInTheCount) {
    const std::string url = fileWithoutTimeOrigin();
    FormatContext source = opened(url);
    (void)readAllPackets(source);
    (void)source.readPacket();
    const LogCapture log(5);
    source.close();
    EXPECT_THAT(log.texts(), ElementsAre(url + " closed, 2 packets read"));
}

TEST(FormatContextEnd, OpenForgetsIt) {
    FormatContext source = opened(fileWithoutTimeOrigin());
    (void)readAllPackets(source);
    source.close();
    EXPECT_TRUE(source.isEOF()) << "close() leaves it";
    source.open("", true, kSecond);
    EXPECT_FALSE(source.isEOF());
    EXPECT_EQ(readAllPackets(source).size(), 2U);
    EXPECT_TRUE(source.isEOF());
}

TEST(FormatContextTimeOrigin, IsAddedToBothTimesOfAPacketButNotToItsDuration) {
    FormatContext plain = opened(fileWithoutTimeOrigin());
    FormatContext moved = opened(fileWithTimeOrigin("5000000"));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Packet expected = plain.readPacket();
        const Packet packet = moved.readPacket();
        EXPECT_EQ(packet.pts, expected.pts + 5000000);
        EXPECT_EQ(packet.dts, expected.dts + 5000000);
        EXPECT_EQ(packet.duration, expected.duration);
        EXPECT_EQ(packet.duration, 40000);
    }
}

TEST(FormatContextTimeOrigin, IsInTheTimesOfFrames) {
    FormatContext source = opened(fileWithTimeOrigin("5000000"));
    const Packet packet = source.readPacket();
    EXPECT_EQ(source.decodeVideoPacket(packet).timestamp().value, 5000000);
}

TEST(FormatContextTimeOrigin, IsFoundUnderAKeyInCapitals) {
    // This container has no other letters.
    FormatContext source = opened(fileWithTimeOrigin("7000000", "mkv"));
    ASSERT_NE(av_dict_get(source.getAVFormatContext()->metadata, "TIMEORIGIN", nullptr, AV_DICT_MATCH_CASE),
              nullptr);
    EXPECT_EQ(firstTime(source), 7000000);
}

struct Origin {
    const char* name;
    const char* text;
    std::int64_t value;
};

class FormatContextTimeOriginText : public testing::TestWithParam<Origin> {};

TEST_P(FormatContextTimeOriginText, IsReadAsADecimalNumber) {
    const LogCapture log(5);
    FormatContext source = opened(fileWithTimeOrigin(GetParam().text));
    EXPECT_THAT(log.texts(), ElementsAre(fileWithTimeOrigin(GetParam().text) + " opened, time origin " +
                                         std::to_string(GetParam().value)));
    EXPECT_EQ(firstTime(source), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    , FormatContextTimeOriginText,
    testing::Values(Origin{.name = "Negative", .text = "-3600000000", .value = -3600000000},
                    Origin{.name = "LargerThan32Bits", .text = "1700000000000000", .value = 1700000000000000},
                    Origin{.name = "WithTextBehind", .text = "12 o'clock", .value = 12},
                    Origin{.name = "WithBlanksInFront", .text = "  77", .value = 77},
                    Origin{.name = "NoNumber", .text = "noon", .value = 0},
                    Origin{.name = "NotHexadecimal", .text = "0x10", .value = 0},
                    Origin{.name = "NotOctal", .text = "010", .value = 10},
                    Origin{.name = "TooLarge", .text = "99999999999999999999", .value = LLONG_MAX}),
    [](const auto& row) { return row.param.name; });

TEST(FormatContextTimeOrigin, StaysWhenTheNextSourceHasNone) {
    FormatContext source = opened(fileWithTimeOrigin("5000000"));
    source.close();
    source.setUrl(fileWithoutTimeOrigin());
    const LogCapture log(5);
    source.open("", true, kSecond);
    EXPECT_THAT(log.texts(), ElementsAre(fileWithoutTimeOrigin() + " opened, time origin 5000000"));
    EXPECT_EQ(firstTime(source), 5000000);
}

TEST(FormatContextTimeOrigin, GivesWayToThatOfTheNextSource) {
    FormatContext source = opened(fileWithTimeOrigin("5000000"));
    source.close();
    source.setUrl(fileWithTimeOrigin("-3"));
    source.open("", true, kSecond);
    EXPECT_EQ(firstTime(source), -3);
}

TEST(FormatContextTimeOrigin, IsNotAddedToTimesThatAreUnset) {
    const std::string url = test::fileOf("H264InFortySlicesInAnnexB").string();
    FormatContext source = opened(fileWithTimeOrigin("5000000"));
    source.close();
    source.setUrl(url);
    source.open("", true, kSecond);
    const Packet packet = source.readPacket();
    EXPECT_EQ(packet.pts, AV_NOPTS_VALUE);
    EXPECT_EQ(packet.dts, AV_NOPTS_VALUE);
}

TEST(FormatContextTimeOrigin, IsInATimeThatTookTheValueOfTheOther) {
    FormatContext plain = opened(test::fileOf("Mpeg4InAvi").string());
    FormatContext source = opened(fileWithTimeOrigin("5000000"));
    source.close();
    source.setUrl(test::fileOf("Mpeg4InAvi").string());
    source.open("", true, std::chrono::seconds(5));
    const Packet expected = plain.readPacket();
    const Packet packet = source.readPacket();
    EXPECT_EQ(packet.dts, expected.dts + 5000000);
    EXPECT_EQ(packet.pts, packet.dts);
}

TEST(FormatContextMove, TakesTheOpenSource) {
    FormatContext source = opened(fileWithTimeOrigin("5000000"));
    const AVFormatContext* const context = source.getAVFormatContext();
    const DecoderBase* const decoder = source.getCodecContext(0).get();
    (void)source.readPacket();
    FormatContext target(std::move(source));
    EXPECT_EQ(target.getAVFormatContext(), context);
    EXPECT_EQ(target.getCodecContext(0).get(), decoder);
    const Packet packet = target.readPacket();
    EXPECT_EQ(packet.pts, 5040000);
    EXPECT_FALSE(target.decodeVideoPacket(packet).empty());
    const LogCapture log(5);
    target.close();
    EXPECT_THAT(log.texts(), ElementsAre(fileWithTimeOrigin("5000000") + " closed, 2 packets read"));
}

TEST(FormatContextMove, TakesTheEnd) {
    FormatContext source = opened(fileWithoutTimeOrigin());
    (void)readAllPackets(source);
    const FormatContext target(std::move(source));
    EXPECT_TRUE(target.isEOF());
}

TEST(FormatContextMove, LeavesTheOtherOneClosed) {
    FormatContext source = opened(fileWithoutTimeOrigin());
    const FormatContext target(std::move(source));
    const LogCapture log(6);
    EXPECT_FALSE(source.isOpened());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(source.getAVFormatContext(), nullptr);
    EXPECT_EQ(source.tracksNumber(), 0U);
    EXPECT_THROW((void)source.readPacket(), std::logic_error);
    source.close();
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST(FormatContextMove, TakesTheWishForAnInterruptCallbackAlong) {
    FormatContext source;
    source.setUrl(fileWithoutTimeOrigin());
    source.setInterruptCallback();
    FormatContext target(std::move(source));
    target.open("", true, kSecond);
    EXPECT_NE(target.getAVFormatContext()->interrupt_callback.callback, nullptr);
}

TEST(FormatContextMove, TheOtherOneIsAsIfNew) {
    FormatContext source;
    source.setUrl(fileWithTimeOrigin("5000000"));
    source.setInterruptCallback();
    source.open("", true, kSecond);
    ASSERT_NE(source.getCodecContext(0), nullptr);
    (void)readAllPackets(source);
    const FormatContext target(std::move(source));
    EXPECT_FALSE(source.isEOF());  // NOLINT(bugprone-use-after-move)
    EXPECT_THROW_TEXT(std::runtime_error, "can't open input file  (#-2: No such file or directory)",
                      source.open("", true, kSecond));
    source.setUrl(fileWithoutTimeOrigin());
    source.open("", true, kSecond);
    EXPECT_EQ(source.getAVFormatContext()->interrupt_callback.callback, nullptr);
    EXPECT_NE(source.getCodecContext(0), nullptr);
    EXPECT_EQ(firstTime(source), 0);
}

TEST(FormatContextMove, TheOtherOneCanBeOpenedAgain) {
    FormatContext source = opened(fileWithoutTimeOrigin());
    FormatContext target(std::move(source));
    source.setUrl(fileWithoutTimeOrigin());  // NOLINT(bugprone-use-after-move)
    source.open("", true, kSecond);
    EXPECT_EQ(readAllPackets(source).size(), 2U);
    EXPECT_EQ(readAllPackets(target).size(), 2U);
}

TEST(FormatContextMove, AssignmentClosesTheTarget) {
    const std::string old = test::fileOf("MotionJpegInAvi").string();
    FormatContext source = opened(fileWithoutTimeOrigin());
    FormatContext target = opened(old);
    const LogCapture log(5);
    target = std::move(source);
    EXPECT_THAT(log.texts(), ElementsAre(old + " closed, 0 packets read"));
    EXPECT_EQ(readAllPackets(target).size(), 2U);
}

TEST(FormatContextMove, AssignmentToItselfKeepsTheSourceOpen) {
    FormatContext source = opened(fileWithoutTimeOrigin());
    FormatContext& same = source;
    source = std::move(same);
    EXPECT_EQ(readAllPackets(source).size(), 2U);
}

TEST(FormatContextMove, AClosedOneTakesItsUrlAlong) {
    FormatContext source;
    source.setUrl(fileWithoutTimeOrigin());
    FormatContext target(std::move(source));
    target.open("", true, kSecond);
    EXPECT_EQ(readAllPackets(target).size(), 2U);
}

using Callback = int (*)(void*);

TEST(FormatContextInterrupt, HasNoCallbackUnlessOneIsSet) {
    FormatContext source = opened(fileWithoutTimeOrigin());
    EXPECT_EQ(source.getAVFormatContext()->interrupt_callback.callback, nullptr);
    source.interrupt();
    EXPECT_EQ(readAllPackets(source).size(), 2U);
}

TEST(FormatContextInterrupt, TheCallbackIsSetFromTheNextOpenOn) {
    FormatContext source = opened(fileWithoutTimeOrigin());
    source.setInterruptCallback();
    EXPECT_EQ(source.getAVFormatContext()->interrupt_callback.callback, nullptr);
    source.open("", true, kSecond);
    EXPECT_NE(source.getAVFormatContext()->interrupt_callback.callback, nullptr);
    source.open("", true, kSecond);
    EXPECT_NE(source.getAVFormatContext()->interrupt_callback.callback, nullptr) << "it stays set";
}

TEST(FormatContextInterrupt, TheCallbackTellsWhetherInterruptWasCalled) {
    FormatContext source;
    source.setUrl(fileWithoutTimeOrigin());
    source.setInterruptCallback();
    source.open("", true, kSecond);
    const AVIOInterruptCB callback = source.getAVFormatContext()->interrupt_callback;
    EXPECT_EQ(callback.callback(callback.opaque), 0);
    source.interrupt();
    EXPECT_EQ(callback.callback(callback.opaque), 1);
}

TEST(FormatContextInterrupt, TheCallbackWithoutAnObjectStopsFfmpeg) {
    FormatContext source;
    source.setUrl(fileWithoutTimeOrigin());
    source.setInterruptCallback();
    source.open("", true, kSecond);
    EXPECT_EQ(source.getAVFormatContext()->interrupt_callback.callback(nullptr), 1);
}

TEST(FormatContextInterrupt, HoldsUntilTheNextOpen) {
    FormatContext source;
    source.setUrl(fileWithoutTimeOrigin());
    source.setInterruptCallback();
    source.interrupt();
    source.open("", true, kSecond);
    const AVIOInterruptCB callback = source.getAVFormatContext()->interrupt_callback;
    EXPECT_EQ(callback.callback(callback.opaque), 0);
    EXPECT_EQ(readAllPackets(source).size(), 2U);
}

TEST(FormatContextInterrupt, GoesToTheOneThatTookTheSource) {
    FormatContext source;
    source.setUrl(fileWithoutTimeOrigin());
    source.setInterruptCallback();
    source.open("", true, kSecond);
    FormatContext target(std::move(source));
    const AVIOInterruptCB callback = target.getAVFormatContext()->interrupt_callback;
    source.interrupt();  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(callback.callback(callback.opaque), 0) << "the source is not its any more";
    target.interrupt();
    EXPECT_EQ(callback.callback(callback.opaque), 1);
}

std::string annexB(std::initializer_list<int> unitTypes) {
    std::string result;
    for (int type : unitTypes) {
        result += std::string("\0\0\1", 3) + static_cast<char>(0x60 | type) + "payload";
    }
    return result;
}

struct KeyRow {
    const char* name;
    std::string bytes;
    bool key;
};

class FormatContextH264Key : public testing::TestWithParam<KeyRow> {};

TEST_P(FormatContextH264Key, IsSetByTheContentWhateverTheDemuxerSaid) {
    static const FormatContext source = opened(test::fileOf("H264InMp4").string());
    const std::string& bytes = GetParam().bytes;
    ASSERT_EQ(test::literalKeyScan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              GetParam().key)
        << "the row is wrong";
    for (Packet::KeyFrame demuxed : {Packet::KeyFrame::Yes, Packet::KeyFrame::No}) {
        Packet packet = makePacket(bytes);
        packet.setFlag(demuxed);
        packet.flags |= AV_PKT_FLAG_CORRUPT;
        source.setKeyFrameFlag(packet);
        EXPECT_EQ(packet.isKeyFrame(), GetParam().key);
        EXPECT_NE(packet.flags & AV_PKT_FLAG_CORRUPT, 0);
    }
}

const std::string kThreeBytes("\0\0\1", 3);

INSTANTIATE_TEST_SUITE_P(
    , FormatContextH264Key,
    testing::Values(KeyRow{.name = "SetsAndIdr", .bytes = annexB({7, 8, 5}), .key = true},
                    KeyRow{.name = "OthersBetween", .bytes = annexB({9, 7, 6, 8, 6, 5}), .key = true},
                    KeyRow{.name = "RepeatedSets", .bytes = annexB({7, 7, 8, 8, 5}), .key = true},
                    KeyRow{.name = "IdrOnly", .bytes = annexB({5}), .key = false},
                    KeyRow{.name = "SetsOnly", .bytes = annexB({7, 8}), .key = false},
                    KeyRow{.name = "NoPictureSet", .bytes = annexB({7, 5}), .key = false},
                    KeyRow{.name = "NoSequenceSet", .bytes = annexB({8, 5}), .key = false},
                    KeyRow{.name = "SetsInTheWrongOrder", .bytes = annexB({8, 7, 5}), .key = false},
                    KeyRow{
                        .name = "SetsInTheWrongOrderThenRight", .bytes = annexB({8, 7, 8, 5}), .key = true},
                    KeyRow{.name = "IdrFirst", .bytes = annexB({5, 7, 8}), .key = false},
                    KeyRow{.name = "IdrBetweenTheSets", .bytes = annexB({7, 5, 8}), .key = false},
                    KeyRow{.name = "IdrBetweenAndBehind", .bytes = annexB({7, 5, 8, 5}), .key = true},
                    KeyRow{.name = "NonIdrSlice", .bytes = annexB({7, 8, 1}), .key = false},
                    KeyRow{.name = "IdrBehindASlice", .bytes = annexB({7, 8, 1, 5}), .key = true},
                    KeyRow{.name = "StartCodesOfFourBytes",
                           .bytes = std::string("\0\0\0\1\x67\0\0\0\1\x68\0\0\0\1\x65", 15),
                           .key = true},
                    KeyRow{.name = "NothingButStartCodes",
                           .bytes = std::string("\0\0\1\7\0\0\1\x8\0\0\1\5", 12),
                           .key = true},
                    KeyRow{.name = "TypeOfTheLastUnitIsMissing",
                           .bytes = std::string("\0\0\1\7\0\0\1\x8\0\0\1", 11),
                           .key = false},
                    KeyRow{.name = "UpperBitsOfTheTypeDoNotCount",
                           .bytes = std::string("\0\0\1\xe7\0\0\1\x28\0\0\1\x85", 12),
                           .key = true},
                    // The byte after a start code does not begin the next one.
                    KeyRow{.name = "TypeZeroHidesAStartCode",
                           .bytes = std::string("\0\0\1\7\0\0\1\x8\0\0\1\0\0\1\5padding", 22),
                           .key = false},
                    KeyRow{.name = "LengthsInsteadOfStartCodes",
                           .bytes = std::string("\0\0\0\2\x67z\0\0\0\2\x68z\0\0\0\2\x65z", 18),
                           .key = false},
                    KeyRow{.name = "ThreeBytes", .bytes = kThreeBytes, .key = false},
                    KeyRow{.name = "FourBytes", .bytes = std::string("\0\0\1\5", 4), .key = false},
                    KeyRow{.name = "OneByte", .bytes = std::string("\0", 1), .key = false},
                    // More start codes than FFmpeg keeps zero bytes after a packet.
                    KeyRow{.name = "ManySlices",
                           .bytes = annexB({7, 8, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                            1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}) +
                                    annexB({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5}),
                           .key = true}),
    [](const auto& row) { return row.param.name; });

TEST(FormatContextKey, AnEmptyH264PacketIsNone) {
    const FormatContext source = opened(test::fileOf("H264InMp4").string());
    Packet packet;
    packet.setFlag(Packet::KeyFrame::Yes);
    source.setKeyFrameFlag(packet);
    EXPECT_FALSE(packet.isKeyFrame());
}

TEST(FormatContextKey, EveryPacketOfAnotherVideoCodecIsOne) {
    FormatContext source = opened(test::fileOf("Mpeg2InTransportStream").string());
    Packet crafted = makePacket(std::string("\1"));
    source.setKeyFrameFlag(crafted);
    EXPECT_TRUE(crafted.isKeyFrame());
    Packet empty;
    source.setKeyFrameFlag(empty);
    EXPECT_TRUE(empty.isKeyFrame());
}

TEST(FormatContextKey, PacketsOfSoundAreLeftAlone) {
    const FormatContext source = opened(test::fileOf("Mpeg2InTransportStream").string());
    const int sound = firstStream(source, AVMEDIA_TYPE_AUDIO);
    Packet packet = makePacket(annexB({7, 8, 5}), sound);
    source.setKeyFrameFlag(packet);
    EXPECT_FALSE(packet.isKeyFrame());
    packet.setFlag(Packet::KeyFrame::Yes);
    source.setKeyFrameFlag(packet);
    EXPECT_TRUE(packet.isKeyFrame());
}

TEST(FormatContextKey, PacketsOfAStreamThatDoesNotExistAreLeftAlone) {
    const FormatContext source = opened(test::fileOf("Mpeg2InTransportStream").string());
    for (int index : {-1, 2, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(index);
        Packet packet = makePacket(10, 0, index);
        source.setKeyFrameFlag(packet);
        EXPECT_FALSE(packet.isKeyFrame());
        packet.setFlag(Packet::KeyFrame::Yes);
        source.setKeyFrameFlag(packet);
        EXPECT_TRUE(packet.isKeyFrame());
    }
}

TEST(FormatContextDecoders, AreMadeAtTheFirstRequestAndKept) {
    FormatContext source = opened(fileWithoutTimeOrigin());
    const LogCapture log(6);
    std::unique_ptr<DecoderBase>& slot = source.getCodecContext(0);
    ASSERT_NE(slot, nullptr);
    EXPECT_THAT(log.lines(),
                ElementsAre(Line{6, "ffv1 opening codec: \"ffv1\""}, Line{6, "ffv1 codec \"ffv1\" opened"}));
    EXPECT_EQ(&source.getCodecContext(0), &slot);
    EXPECT_EQ(log.lines().size(), 2U);
}

TEST(FormatContextDecoders, AreOfTheTypeOfTheirStream) {
    FormatContext source = opened(test::fileOf("Mpeg2InTransportStream").string());
    EXPECT_NE(dynamic_cast<VideoDecoder*>(source.getCodecContext(0).get()), nullptr);
    EXPECT_NE(dynamic_cast<AudioDecoder*>(source.getCodecContext(1).get()), nullptr);
    EXPECT_EQ(source.getCodecContext(1)->codecContext()->codec_type, AVMEDIA_TYPE_AUDIO);
}

class FormatContextThreads : public testing::TestWithParam<const char*> {};

TEST_P(FormatContextThreads, ADecoderHasOneThread) {
    FormatContext source = opened(test::fileOf(GetParam()).string());
    for (unsigned i = 0; i < source.tracksNumber(); ++i) {
        SCOPED_TRACE(i);
        const AVCodecContext* context = source.getCodecContext(i)->codecContext();
        EXPECT_EQ(context->thread_count, 1);
        EXPECT_EQ(context->thread_type, 0);
        EXPECT_EQ(context->active_thread_type, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(, FormatContextThreads,
                         testing::Values("H264InTransportStream", "HevcInMp4", "Mpeg2InTransportStream",
                                         "Vp9InWebm", "Ffv1WithTenBitsInMatroska", "PngSequence"),
                         [](const auto& row) { return std::string(row.param); });

TEST(FormatContextDecoders, ThereIsNoneForAStreamThatDoesNotExist) {
    FormatContext source = opened(fileWithoutTimeOrigin());
    EXPECT_THROW((void)source.getCodecContext(1), std::out_of_range);
    EXPECT_THROW((void)source.decodeVideoPacket(makePacket(10, 0, 1)), std::out_of_range);
    EXPECT_THROW((void)source.decodeVideoPacket(makePacket(10, 0, -1)), std::out_of_range);
}

// One subtitle from 0 to 80 ms: "Hello".
constexpr const char* kSubtitles =
    "data:text/plain;base64,MQowMDowMDowMCwwMDAgLS0+IDAwOjAwOjAwLDA4MApIZWxsbwoK";

TEST(FormatContextDecoders, ASubtitleStreamHasANullSlotAndNoLine) {
    FormatContext source = opened(mediaFile("subtitles.mkv", joined({movingPicture("16x16", 0.08),
                                                                     {"-i", kSubtitles, "-map", "0", "-map",
                                                                      "1", "-c:v", "ffv1", "-c:s", "srt"}}))
                                      .string());
    const int index = firstStream(source, AVMEDIA_TYPE_SUBTITLE);
    ASSERT_GE(index, 0);
    const LogCapture log(6);
    EXPECT_EQ(source.getCodecContext(static_cast<unsigned>(index)), nullptr);
    EXPECT_TRUE(source.decodeVideoPacket(makePacket(10, 0, index)).empty());
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST(FormatContextDecoders, ADataStreamHasANullSlotAndNoLine) {
    FormatContext source = opened(
        mediaFile("timecode.mov",
                  joined({movingPicture("16x16", 0.08), {"-c:v", "mjpeg", "-timecode", "00:00:00:00"}}))
            .string());
    const int index = firstStream(source, AVMEDIA_TYPE_DATA);
    ASSERT_GE(index, 0);
    const LogCapture log(6);
    EXPECT_EQ(source.getCodecContext(static_cast<unsigned>(index)), nullptr);
    EXPECT_TRUE(source.decodeVideoPacket(makePacket(10, 0, index)).empty());
    EXPECT_THAT(log.lines(), IsEmpty());
}

}  // namespace
}  // namespace vidorra
