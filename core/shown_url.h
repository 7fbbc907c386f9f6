#pragma once

#include <string>
#include <string_view>

namespace vidorra {

/// A text with the passwords in its URLs replaced, as in "rtsp://user:***@host". A password is what FFmpeg
/// takes for one: it may hold no "/", "?" or "#".
std::string withoutPasswords(std::string_view text);

/// A URL for exceptions and log lines: without its password, and cut to 100 characters if it is a "data:"
/// URL, which holds a whole file.
std::string shownUrl(std::string_view url);

}  // namespace vidorra
