#pragma once

#include <string>
#include <system_error>

namespace kestova {

// The system's own text for an error, as UTF-8, in the system's language. On
// Windows a system error's text is taken as UTF-16 (FormatMessageW), without
// its trailing line break, since the ANSI text of a Chinese system (code page
// 936) is no UTF-8.
std::string system_text(const std::error_code& error);

}  // namespace kestova
