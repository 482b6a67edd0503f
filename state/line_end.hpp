#pragma once

#include <string_view>

namespace kestova {

// The platform's line end in text files: LF, or CR LF on Windows.
std::string_view text_line_end();

}  // namespace kestova
