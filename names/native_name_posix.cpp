// POSIX: names are bytes, and the window's text is UTF-8, so nothing converts.
#include "names/native_name.hpp"
#include "names/utf8.hpp"

namespace kestova {

NativeString native_from_utf8(std::string_view utf8) { return NativeString(utf8); }

std::size_t last_separator(NativeView path) { return path.find_last_of('/'); }

bool holds_separator(NativeView name) { return name.find('/') != NativeView::npos; }

bool holds_drive_or_stream(NativeView) { return false; }

std::string display_text(NativeView name) { return repair_utf8(name); }

}  // namespace kestova
