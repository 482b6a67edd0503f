#pragma once

#include <string>
#include <string_view>

#include "renaming/native_name.hpp"

namespace kestova {

// Texts in the undo record file are UTF-8 in which a surrogate code point may
// stand in its three-byte form. A byte of a name that is not part of valid UTF-8
// is stored as U+DC00 + byte, so any name comes back as the same bytes.

// Bytes to stored text: valid UTF-8 is kept, every other byte escaped.
std::string escape_bytes(std::string_view bytes);
// Stored text back to bytes: U+DC80..U+DCFF become their byte again.
std::string unescape_bytes(std::string_view stored);

// A path in the file system's own form to stored text, and back.
std::string stored_from_native(const NativeString& name);
NativeString native_from_stored(std::string_view stored);

// Whether the bytes are UTF-8, three-byte surrogate forms allowed.
bool is_stored_text(std::string_view bytes);

}  // namespace kestova
