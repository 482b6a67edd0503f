#pragma once

#include <string>
#include <string_view>

namespace kestova {

// True for the code points that Unicode classes as white space (not U+200B, not U+FEFF).
bool is_white_space(char32_t c);

// Removes white space from both ends of a UTF-8 text; inner characters stay.
std::string strip_white_space(std::string_view utf8);

}  // namespace kestova
