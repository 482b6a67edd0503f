#pragma once

#include <string>
#include <system_error>

namespace kestova::test {

// The system's own text for an error, in the language of the user's locale,
// as the program shows it.
inline std::string system_text(int code) { return std::generic_category().message(code); }

}  // namespace kestova::test
