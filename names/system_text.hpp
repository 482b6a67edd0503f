#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kestova {

// The system's own text for an error, as UTF-8, in the system's language. On
// Windows a system error's text is taken as UTF-16 (FormatMessageW), without
// its trailing line break, since the ANSI text of a Chinese system (code page
// 936) is no UTF-8.
std::string system_text(const std::error_code& error);

// Why something failed, as the window says it: the system's text where the
// system refused, our own (Chinese) text where we threw one, and never a
// library's English.
inline std::string reason_of(const std::exception& failure) {
    if (const auto* refused = dynamic_cast<const std::system_error*>(&failure))
        return system_text(refused->code());
    if (dynamic_cast<const std::bad_alloc*>(&failure))
        return system_text(std::make_error_code(std::errc::not_enough_memory));
    if (dynamic_cast<const std::runtime_error*>(&failure)) return failure.what();
    return "程序内部错误";
}

}  // namespace kestova
