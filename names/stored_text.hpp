#pragma once

#include <string>
#include <string_view>

#include "names/native_name.hpp"

namespace kestova {

// Texts in the undo record file are UTF-8 in which a surrogate code point may
// stand in its three-byte form. A byte of a name that is not part of valid UTF-8
// is stored as U+DC00 + byte, so any name comes back as the same bytes.

// Bytes to stored text: valid UTF-8 is kept, every other byte escaped.
std::string escape_bytes(std::string_view bytes);
// Stored text back to bytes: U+DC80..U+DCFF become their byte again. False,
// with `out` unspecified, when the text is not UTF-8 (surrogate forms allowed).
bool unescape_bytes(std::string_view stored, std::string& out);

// The stored form of a name: a view of the name itself when it is valid UTF-8
// (nearly always), otherwise of `scratch`, filled with the escaped form.
std::string_view stored_view(std::basic_string_view<NativeString::value_type> name, std::string& scratch);

// The name a stored text denotes: a view of the text itself when it is plain
// ASCII (nearly always), otherwise of `scratch`. False when the text is not
// UTF-8 (surrogate forms allowed).
bool native_view(std::string_view stored, NativeString& scratch,
                 std::basic_string_view<NativeString::value_type>& name);

}  // namespace kestova
