#include "vidorra/core/ffmpeg_log.h"

#include <array>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "support/log_capture.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

namespace vidorra {
namespace {

using Line = test::LogCapture::Line;

// An object of FFmpeg's kind, with a parent of that kind if wanted.
struct Context {
    const AVClass* avClass;
    void* parent = nullptr;
};

AVClass makeClass(const char* name) {
    AVClass result{};
    result.class_name = name;
    result.item_name = av_default_item_name;
    result.version = LIBAVUTIL_VERSION_INT;
    result.parent_log_context_offset = offsetof(Context, parent);
    return result;
}

const AVClass kWidgetClass = makeClass("Widget");

std::string prefixOf(const char* name, const void* object) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "[%s @ %p] ", name, object);
    return text.data();
}

class FFmpegLog : public testing::Test {
protected:
    void SetUp() override { ffmpeg_enable_logging(); }
    void TearDown() override {
        av_log_set_callback(av_log_default_callback);
        av_log_set_level(AV_LOG_INFO);
    }

    test::LogCapture mLog{6};
    Context mWidget{&kWidgetClass};
};

TEST_F(FFmpegLog, LineArrivesWithThePrefixOfItsContext) {
    av_log(&mWidget, AV_LOG_WARNING, "opened %d of %s\n", 3, "parts");
    EXPECT_THAT(mLog.lines(),
                testing::ElementsAre(Line{2, prefixOf("Widget", &mWidget) + "opened 3 of parts"}));
}

TEST_F(FFmpegLog, PrefixNamesTheParentToo) {
    Context child{&kWidgetClass, &mWidget};
    av_log(&child, AV_LOG_ERROR, "no input\n");
    EXPECT_THAT(mLog.texts(),
                testing::ElementsAre(prefixOf("Widget", &mWidget) + prefixOf("Widget", &child) + "no input"));
}

TEST_F(FFmpegLog, LineWithoutAContextHasNoPrefix) {
    av_log(nullptr, AV_LOG_INFO, "plain\n");
    EXPECT_THAT(mLog.lines(), testing::ElementsAre(Line{4, "plain"}));
}

// The level of the logger for one of FFmpeg, nothing for a line that is dropped.
std::optional<int> mapped(int level) {
    if (level <= AV_LOG_ERROR) {
        return 1;
    }
    if (level <= AV_LOG_WARNING) {
        return 2;
    }
    if (level <= AV_LOG_INFO) {
        return 4;
    }
    return level <= AV_LOG_DEBUG ? std::optional(5) : std::nullopt;
}

TEST_F(FFmpegLog, NamedLevelsAreMapped) {
    for (const int level : {AV_LOG_PANIC, AV_LOG_FATAL, AV_LOG_ERROR, AV_LOG_WARNING, AV_LOG_INFO,
                            AV_LOG_VERBOSE, AV_LOG_DEBUG}) {
        av_log(nullptr, level, "level %d\n", level);
    }
    EXPECT_THAT(
        mLog.lines(),
        testing::ElementsAre(Line{1, "level 0"}, Line{1, "level 8"}, Line{1, "level 16"}, Line{2, "level 24"},
                             Line{4, "level 32"}, Line{5, "level 40"}, Line{5, "level 48"}));
}

TEST_F(FFmpegLog, EveryLevelIsMappedByItsLowEightBits) {
    std::vector<Line> expected;
    for (const int colour : {0, 0x100, 0x4200, 0xff00, 0x7fff00}) {
        for (int level = 0; level < 256; ++level) {
            const std::string text = "level " + std::to_string(colour + level);
            av_log(nullptr, colour + level, "%s\n", text.c_str());
            if (const std::optional<int> target = mapped(level)) {
                expected.push_back({*target, text});
            }
        }
    }
    EXPECT_EQ(mLog.lines(), expected);
}

TEST_F(FFmpegLog, ColourDoesNotShowInTheLine) {
    av_log(&mWidget, AV_LOG_ERROR | AV_LOG_C(134), "tinted\n");
    EXPECT_THAT(mLog.lines(), testing::ElementsAre(Line{1, prefixOf("Widget", &mWidget) + "tinted"}));
}

TEST_F(FFmpegLog, TraceLinesAreDropped) {
    av_log(&mWidget, AV_LOG_TRACE, "every byte\n");
    av_log(&mWidget, AV_LOG_DEBUG + 1, "every byte\n");
    EXPECT_THAT(mLog.lines(), testing::IsEmpty());
}

TEST_F(FFmpegLog, QuietLinesAreDroppedSinceOnlyTheLowBitsCount) {
    av_log(&mWidget, AV_LOG_QUIET, "hush\n");
    EXPECT_THAT(mLog.lines(), testing::IsEmpty());
}

TEST_F(FFmpegLog, FFmpegsOwnLevelPlaysNoPart) {
    av_log_set_level(AV_LOG_QUIET);
    av_log(nullptr, AV_LOG_DEBUG, "still here\n");
    EXPECT_THAT(mLog.lines(), testing::ElementsAre(Line{5, "still here"}));
}

TEST_F(FFmpegLog, LevelOfTheLoggerDoes) {
    logger::setLevel(static_cast<logger::Level>(2));
    av_log(nullptr, AV_LOG_INFO, "too much\n");
    av_log(nullptr, AV_LOG_WARNING, "enough\n");
    EXPECT_THAT(mLog.lines(), testing::ElementsAre(Line{2, "enough"}));
}

TEST_F(FFmpegLog, LineIsCutAt1023Characters) {
    for (const std::size_t length : {1022U, 1023U, 1024U, 5000U}) {
        av_log(nullptr, AV_LOG_ERROR, "%s", std::string(length, 'x').c_str());
    }
    EXPECT_THAT(mLog.texts(), testing::ElementsAre(std::string(1022, 'x'), std::string(1023, 'x'),
                                                   std::string(1023, 'x'), std::string(1023, 'x')));
}

TEST_F(FFmpegLog, PrefixCountsInTheLengthOfALine) {
    av_log(&mWidget, AV_LOG_ERROR, "%s\n", std::string(5000, 'x').c_str());
    const std::string prefix = prefixOf("Widget", &mWidget);
    EXPECT_THAT(mLog.texts(), testing::ElementsAre(prefix + std::string(1023 - prefix.size(), 'x')));
}

TEST_F(FFmpegLog, EachPieceOfALineHasThePrefix) {
    av_log(&mWidget, AV_LOG_INFO, "one ");
    av_log(&mWidget, AV_LOG_INFO, "two");
    av_log(&mWidget, AV_LOG_INFO, "\n");
    const std::string prefix = prefixOf("Widget", &mWidget);
    EXPECT_THAT(mLog.texts(), testing::ElementsAre(prefix + "one ", prefix + "two", prefix));
}

TEST_F(FFmpegLog, PasswordsDoNotShowInALine) {
    av_log(&mWidget, AV_LOG_ERROR, "Opening '%s' for reading\n", "http://user:word@host/list.m3u8");
    EXPECT_THAT(mLog.texts(), testing::ElementsAre(prefixOf("Widget", &mWidget) +
                                                   "Opening 'http://user:***@host/list.m3u8' for reading"));
}

TEST_F(FFmpegLog, PercentSignsInALineAreOnlyCharacters) {
    av_log(nullptr, AV_LOG_ERROR, "%s\n", "100%s %n %d%%");
    EXPECT_THAT(mLog.texts(), testing::ElementsAre("100%s %n %d%%"));
}

TEST_F(FFmpegLog, ALineFromAnyThreadArrivesWhole) {
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([thread] {
            Context own{&kWidgetClass};
            for (int line = 0; line < kLines; ++line) {
                av_log(&own, AV_LOG_WARNING, "thread %d line %d\n", thread, line);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The texts after the prefix, in the order of each thread.
    std::array<int, kThreads> next{};
    const std::vector<Line> lines = mLog.lines();
    EXPECT_EQ(lines.size(), std::size_t{kThreads * kLines});
    for (const Line& line : lines) {
        int thread = -1;
        int number = -1;
        int length = 0;
        ASSERT_EQ(
            std::sscanf(line.text.c_str(), "[Widget @ 0x%*x] thread %d line %d%n", &thread, &number, &length),
            2)
            << line.text;
        EXPECT_EQ(static_cast<std::size_t>(length), line.text.size()) << line.text;
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << line.text;
        EXPECT_EQ(number, next[static_cast<std::size_t>(thread)]++);
        EXPECT_EQ(line.level, 2);
    }
}

TEST(FFmpegLogDefault, NothingArrivesUnlessItWasEnabled) {
    const test::LogCapture log(6);
    av_log_set_level(AV_LOG_QUIET);
    av_log(nullptr, AV_LOG_ERROR, "not for the logger\n");
    av_log_set_level(AV_LOG_INFO);
    EXPECT_THAT(log.lines(), testing::IsEmpty());
}

}  // namespace
}  // namespace vidorra
