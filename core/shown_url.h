#pragma once

#include <string>
#include <string_view>

namespace vidorra {

/// A text with the passwords in its URLs replaced, as in "rtsp://user:***@host". As in FFmpeg, a password
/// cannot contain "/", "?" or "#".
std::string withoutPasswords(std::string_view text);

/// A URL for exceptions and log lines: without its password. A "data:" URL, which contains a whole file, is
/// cut to 100 characters.
std::string shownUrl(std::string_view url);

}  // namespace vidorra
