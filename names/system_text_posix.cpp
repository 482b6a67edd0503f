/*
 * Returns the message that the error's own category gives, unchanged.
 */
#include "names/system_text.hpp"

namespace kestova {

std::string system_text(const std::error_code& error) { return error.message(); }

}  // namespace kestova
