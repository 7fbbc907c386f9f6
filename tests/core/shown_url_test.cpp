#include "core/shown_url.h"

#include <gtest/gtest.h>

#include <string>

namespace vidorra {
namespace {

struct Row {
    const char* text;
    const char* shown;
};

TEST(ShownUrl, HasNoPassword) {
    const Row rows[] = {
        {"rtsp://user:word@host:554/live", "rtsp://user:***@host:554/live"},
        {"rtsp://user:word@host", "rtsp://user:***@host"},
        {"rtsp://user:@host/live", "rtsp://user:***@host/live"},
        {"rtsp://:word@host/live", "rtsp://:***@host/live"},
        // For FFmpeg everything up to the last "@" is the user part, and everything after its first ":" the
        // password.
        {"rtsp://user:w@o:r@d@host/live", "rtsp://user:***@host/live"},
        {"rtsp://user:two words@host/live", "rtsp://user:***@host/live"},
        // The user part ends where the path begins.
        {"http://host:80/a@b", "http://host:80/a@b"},
        {"http://host:80?user=a@b", "http://host:80?user=a@b"},
        {"http://host:80#a@b", "http://host:80#a@b"},
        {"http://user:word@host?url=http://b:c@d", "http://user:***@host?url=http://b:***@d"},
        {"http://user@host:80/", "http://user@host:80/"},
        {"udp://@239.0.0.1:1234", "udp://@239.0.0.1:1234"},
        {"concat:http://a:b@c/d|http://e:f@g/h", "concat:http://a:***@c/d|http://e:***@g/h"},
        {"/tmp/a:b@c.mp4", "/tmp/a:b@c.mp4"},
        {"://", "://"},
        {"", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(shownUrl(row.text), row.shown);
    }
}

TEST(ShownUrl, OfDataEndsAfter100Characters) {
    const std::string data = "data:" + std::string(95, 'x');
    EXPECT_EQ(shownUrl(data), data);
    EXPECT_EQ(shownUrl(data + "y"), data);
    EXPECT_EQ(shownUrl("/data:" + data + "y"), "/data:" + data + "y");
}

TEST(WithoutPasswords, LooksAtEveryUrlOfAText) {
    EXPECT_EQ(withoutPasswords("from rtsp://a:b@c/d to 'http://e:f@g', data:" + std::string(200, 'x')),
              "from rtsp://a:***@c/d to 'http://e:***@g', data:" + std::string(200, 'x'));
}

}  // namespace
}  // namespace vidorra
