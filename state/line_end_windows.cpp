/*
 * Supplies the CR LF that encode_settings puts between lines on Windows.
 */
#include "state/line_end.hpp"

namespace kestova {

std::string_view text_line_end() { return "\r\n"; }

}  // namespace kestova
