#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <vidorra/vidorra.h>

#include "clips.h"
#include "support/log_capture.h"

namespace vidorra::test {
namespace {

using Mode = MediaFileReader::PlaybackMode;
using State = MediaFileReader::State;

struct Seen {
    std::vector<std::int64_t> audio;
    std::vector<std::int64_t> video;
    std::vector<int> widths;
};

// The frames of a file, at most `limit`.
Seen read(MediaFileReader& reader, std::size_t limit = 10000) {
    Seen seen;
    while (seen.audio.size() + seen.video.size() < limit) {
        const auto frame = reader.read();
        if (const auto* audio = std::get_if<AudioFrame>(&frame)) {
            seen.audio.push_back(audio->timestamp().value);
        } else if (const auto* video = std::get_if<VideoFrame>(&frame)) {
            seen.video.push_back(video->timestamp().value);
            seen.widths.push_back(video->picture().frameSize().width);
        } else {
            break;
        }
    }
    return seen;
}

Seen readOnce(const std::string& path) {
    MediaFileReader reader(path, Mode::Once, nullptr);
    reader.open();
    Seen seen = read(reader);
    EXPECT_EQ(reader.getState(), State::Eof);
    return seen;
}

TEST(ReaderBadInput, AudioAlone) {
    const Seen seen = readOnce(audioOnly());
    EXPECT_TRUE(seen.video.empty());
    EXPECT_FALSE(seen.audio.empty());
}

TEST(ReaderBadInput, VideoAlone) {
    const Seen seen = readOnce(videoOnly());
    EXPECT_TRUE(seen.audio.empty());
    EXPECT_EQ(seen.video.size(), 25U);
}

TEST(ReaderBadInput, NeitherAudioNorVideoGivesNothingAndReadsNothing) {
    const std::string path = temporaryFile("words.srt", "1\n00:00:00,000 --> 00:00:01,000\nwords\n");
    for (const Mode mode : {Mode::Once, Mode::Loop}) {
        MediaFileReader reader(path, mode, nullptr);
        reader.open();
        EXPECT_EQ(reader.read().index(), 0U);
        EXPECT_EQ(reader.getState(), State::Opened);
    }
}

TEST(ReaderBadInput, AStartFarFromZeroIsKept) {
    const std::string path = mediaFile(
        "late.mkv", pictures("0.4") + std::vector<std::string>{"-output_ts_offset", "3600", "-c:v", "mjpeg"});
    EXPECT_EQ(readOnce(path).video.front(), 3600000000);
    MediaFileReader loop(path, Mode::Loop, nullptr);
    loop.open();
    const Seen seen = read(loop, 20);
    // The second pass is measured from the file's own zero.
    EXPECT_EQ(seen.video[10], 3600400000 + 3600000000);
}

TEST(ReaderBadInput, RawVideoHasNoTimeStamps) {
    const std::string path =
        mediaFile("raw.h264", pictures("0.4") + std::vector<std::string>{"-c:v", "libx264", "-bf", "0"});
    const Seen seen = readOnce(path);
    ASSERT_FALSE(seen.video.empty());
    MediaFileReader loop(path, Mode::Loop, nullptr);
    loop.open();
    EXPECT_THROW(read(loop, 30), std::runtime_error) << "it cannot go back";
}

TEST(ReaderBadInput, AnAviWithoutTimeStampsIsRead) {
    const std::string path =
        mediaFile("plain.avi", pictures("0.4") + std::vector<std::string>{"-c:v", "mpeg4", "-bf", "0"});
    EXPECT_EQ(readOnce(path).video.size(), 10U);
}

TEST(ReaderBadInput, AFileCutInTheMiddleGivesWhatThereIs) {
    for (const char* name : {"cut.mkv", "cut.ts", "cut.avi"}) {
        SCOPED_TRACE(name);
        const std::string whole = fileContent(
            mediaFile(std::string("whole-") + name,
                      pictures("1") + tone("1") +
                          std::vector<std::string>{"-c:v", "mpeg2video", "-bf", "0", "-c:a", "mp2"}));
        const LogCapture log;
        const Seen seen = readOnce(temporaryFile(name, whole.substr(0, whole.size() / 2)));
        EXPECT_GT(seen.video.size(), 5U);
        EXPECT_LT(seen.video.size(), 25U);
    }
}

TEST(ReaderBadInput, PacketsThatCannotBeDecodedAreLoggedAndPassedOver) {
    std::string content = fileContent(
        mediaFile("broken.mp4", pictures("1") + std::vector<std::string>{"-c:v", "libx264", "-bf", "0", "-g",
                                                                         "1", "-movflags", "faststart"}));
    // The pictures in the middle; the tables are at the front.
    const std::size_t data = content.find("mdat");
    ASSERT_NE(data, std::string::npos);
    const std::size_t length = content.size() - data;
    std::fill_n(content.begin() + static_cast<std::ptrdiff_t>(data + length * 2 / 5), length / 5, '\xff');
    const LogCapture log;
    const Seen seen = readOnce(temporaryFile("broken.mp4", content));
    EXPECT_GT(seen.video.size(), 10U);
    EXPECT_LT(seen.video.size(), 25U);
    EXPECT_EQ(seen.video.back(), 960000) << "it goes on to the end";
    EXPECT_FALSE(log.texts().empty());
    for (const std::string& text : log.texts()) {
        EXPECT_THAT(text, testing::AnyOf(testing::StartsWith("Could not send video packet from "),
                                         testing::StartsWith("Could not decode Video from ")));
    }
}

// A file whose video has a codec that nobody knows.
std::string unknownVideo(const std::vector<std::string>& more, const std::string& name) {
    std::string content = fileContent(mediaFile("known-" + name, more));
    const std::string known = "FFV1";
    const std::string unknown = "ZZZ1";
    for (std::size_t at = content.find(known); at != std::string::npos; at = content.find(known, at)) {
        content.replace(at, known.size(), unknown);
    }
    return temporaryFile(name, content);
}

TEST(ReaderBadInput, AnUnknownCodecIsSaidOnceAndALoopOfItEnds) {
    const std::string path =
        unknownVideo(pictures("0.4") + std::vector<std::string>{"-c:v", "ffv1"}, "unknown.avi");
    for (const Mode mode : {Mode::Once, Mode::Loop}) {
        const LogCapture log;
        MediaFileReader reader(path, mode, nullptr);
        reader.open();
        EXPECT_EQ(reader.read().index(), 0U);
        EXPECT_EQ(reader.getState(), State::Eof);
        EXPECT_THAT(log.texts(), testing::ElementsAre("Codec none not found"));
    }
}

TEST(ReaderBadInput, AnUnknownCodecBesideAGoodOneLeavesTheGoodOne) {
    const std::string path = unknownVideo(
        pictures("0.4") + tone("0.4") + std::vector<std::string>{"-c:v", "ffv1", "-c:a", "pcm_s16le"},
        "half.avi");
    const LogCapture log;
    MediaFileReader reader(path, Mode::Loop, nullptr);
    reader.open();
    const Seen seen = read(reader, 50);
    EXPECT_EQ(seen.audio.size(), 50U);
    EXPECT_THAT(log.texts(), testing::ElementsAre("Codec none not found"));
}

TEST(ReaderBadInput, TheSizeOfThePicturesMayChange) {
    std::string content;
    for (const char* size : {"64x48", "96x64"}) {
        content += fileContent(
            mediaFile(std::string("size-") + size + ".m2v",
                      {"-f", "lavfi", "-i", std::string("testsrc2=rate=25:duration=0.4:size=") + size, "-c:v",
                       "mpeg2video", "-bf", "0", "-f", "mpeg2video"}));
    }
    const Seen seen = readOnce(temporaryFile("sizes.m2v", content));
    EXPECT_THAT(seen.widths, testing::Contains(64));
    EXPECT_THAT(seen.widths, testing::Contains(96));
}

TEST(ReaderBadInput, AStillPictureLoops) {
    for (const char* name : {"still.png", "still.bmp", "still.gif", "still.tiff"}) {
        SCOPED_TRACE(name);
        MediaFileReader reader(mediaFile(name, pictures("0.04") + std::vector<std::string>{"-frames:v", "1"}),
                               Mode::Loop, nullptr);
        reader.open();
        const Seen seen = read(reader, 5);
        ASSERT_EQ(seen.video.size(), 5U);
        for (std::size_t i = 1; i < seen.video.size(); ++i) {
            EXPECT_GT(seen.video[i], seen.video[i - 1]);
        }
    }
}

TEST(ReaderBadInput, AStillPictureWhoseDemuxerGivesNoSecondPassEnds) {
    MediaFileReader reader(
        mediaFile("still.tga", pictures("0.04") + std::vector<std::string>{"-frames:v", "1", "-update", "1"}),
        Mode::Loop, nullptr);
    reader.open();
    EXPECT_EQ(read(reader).video.size(), 1U);
    EXPECT_EQ(reader.getState(), State::Eof);
}

TEST(ReaderBadInput, SamplesWithoutALayoutGetTheUsualOne) {
    MediaFileReader reader(audioOnly(), Mode::Once, nullptr);
    reader.open();
    const auto frame = reader.read();
    ASSERT_TRUE(std::holds_alternative<AudioFrame>(frame));
    constexpr unsigned long kMono = 4;
    EXPECT_EQ(std::get<AudioFrame>(frame).audioBuffer().channelLayout(), kMono);
}

// A silent WAV file that gives the number of its channels but not their positions.
std::string silentWav(const std::string& name, int channels) {
    const auto number = [](unsigned value, int bytes) {
        std::string text;
        for (int i = 0; i < bytes; ++i) {
            text += static_cast<char>(value >> (8 * i) & 0xff);
        }
        return text;
    };
    constexpr unsigned kRate = 48000;
    const unsigned frame = 2 * static_cast<unsigned>(channels);
    const std::string samples(frame * 4800, '\0');
    const std::string format = number(1, 2) + number(static_cast<unsigned>(channels), 2) + number(kRate, 4) +
                               number(kRate * frame, 4) + number(frame, 2) + number(16, 2);
    const auto size = static_cast<unsigned>(samples.size());
    return temporaryFile(name, "RIFF" + number(size + 36, 4) + "WAVEfmt " + number(16, 4) + format + "data" +
                                   number(size, 4) + samples);
}

TEST(ReaderBadInput, MoreChannelsThanHaveAUsualLayoutAreSaidOnceAndALoopOfThemEnds) {
    MediaFileReader six(silentWav("six.wav", 6), Mode::Once, nullptr);
    six.open();
    EXPECT_EQ(std::get<AudioFrame>(six.read()).audioBuffer().numberOfChannels(), 6);
    const std::string path = silentWav("ten.wav", 10);
    for (const Mode mode : {Mode::Once, Mode::Loop}) {
        const LogCapture log;
        MediaFileReader ten(path, mode, nullptr);
        ten.open();
        EXPECT_EQ(ten.read().index(), 0U);
        EXPECT_EQ(ten.getState(), State::Eof);
        EXPECT_THAT(log.texts(),
                    testing::ElementsAre("Sound of " + path +
                                         ":0 gives no frames: 10 channels have no channel mask"));
    }
}

TEST(ReaderBadInput, AmbisonicSoundGetsTheUsualLayoutForItsNumberOfChannels) {
    MediaFileReader reader(
        mediaFile("ambisonic.mkv",
                  {"-f", "lavfi", "-i", "aevalsrc=0|0|0|0:s=48000:d=0.2:c=4.0", "-af",
                   "channelmap=channel_layout=ambisonic 1", "-c:a", "libopus", "-mapping_family", "2"}),
        Mode::Once, nullptr);
    reader.open();
    const auto frame = reader.read();
    ASSERT_TRUE(std::holds_alternative<AudioFrame>(frame));
    EXPECT_EQ(std::get<AudioFrame>(frame).audioBuffer().channelLayout(), 0x107U);
}

TEST(ReaderBadInput, SoundWhoseLastSampleIsCutOffLoops) {
    const auto cut = [](const std::string& name, const std::string& codec) {
        const std::string whole =
            fileContent(mediaFile("whole-" + name, tone("0.2") + std::vector<std::string>{"-c:a", codec}));
        return temporaryFile("cut-" + name, whole.substr(0, whole.size() - 1));
    };
    struct Row {
        const char* name;
        const char* codec;
    };
    for (const Row& row :
         {Row{"pcm.wav", "pcm_s16le"}, Row{"pcm.aiff", "pcm_s16be"}, Row{"pcm.au", "pcm_s16be"},
          Row{"pcm.caf", "pcm_s16be"}, Row{"pcm.w64", "pcm_s24le"}}) {
        SCOPED_TRACE(row.name);
        const LogCapture log;
        const std::string path = cut(row.name, row.codec);
        const std::size_t once = readOnce(path).audio.size();
        ASSERT_GT(once, 0U);
        MediaFileReader reader(path, Mode::Loop, nullptr);
        reader.open();
        const Seen seen = read(reader, 3 * once);
        EXPECT_EQ(seen.audio.size(), 3 * once);
        EXPECT_TRUE(std::is_sorted(seen.audio.begin(), seen.audio.end()));
    }
}

TEST(ReaderBadInput, PasswordsAreNotInTheNamesOfWarnings) {
    const auto store = std::make_shared<vx::vdr::utils::WarningsStoreAsync>();
    MediaFileReader reader("rtsp://user:word@host", Mode::Once, store);
    const LogCapture log;
    Packet packet;
    packet.duration = 0;
    reader.checkZeroDurationWarning(packet);
    const std::string text = fmt::format("Duration of video packets cannot be retrieved from {}",
                                         std::filesystem::path("user:***@host"));
    EXPECT_THAT(store->texts(), testing::ElementsAre(text));
    EXPECT_THAT(log.texts(), testing::ElementsAre("MediaFileReader: " + text));
}

TEST(ReaderBadInput, SeveralFramesInOnePacketLoseSome) {
    const LogCapture log;
    const Seen seen =
        readOnce(mediaFile("adpcm.wav", tone("2") + std::vector<std::string>{"-c:a", "adpcm_ms"}));
    EXPECT_FALSE(seen.audio.empty());
    EXPECT_THAT(log.texts(), testing::Contains(testing::StartsWith("Could not send audio packet from ")));
}

TEST(ReaderBadInput, PacketsWithoutADurationAreToldOfAndRead) {
    class Store : public vx::vdr::utils::WarningsStoreAsync {
    public:
        vx::vdr::utils::Warning add(const std::string& text) override {
            raised.push_back(text);
            return WarningsStoreAsync::add(text);
        }
        std::vector<std::string> raised;
    };
    // FLV has no durations for video packets.
    const std::string path =
        mediaFile("durations.flv", pictures("1") + tone("1", "44100") +
                                       std::vector<std::string>{"-c:v", "flv", "-c:a", "mp3"});
    const auto store = std::make_shared<Store>();
    const LogCapture log;
    MediaFileReader reader(path, Mode::Once, store);
    reader.open();
    EXPECT_EQ(read(reader).video.size(), 25U);
    EXPECT_THAT(store->raised,
                testing::Each(fmt::format("Duration of video packets cannot be retrieved from {}",
                                          std::filesystem::path("durations.flv"))));
    EXPECT_GT(store->raised.size(), 1U) << "it goes with each audio packet and comes back";
    EXPECT_EQ(log.lines().size(), store->raised.size());
}

}  // namespace
}  // namespace vidorra::test
