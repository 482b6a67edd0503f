// POSIX: names are bytes; a byte that is not part of valid UTF-8 is escaped.
#include "names/stored_text.hpp"
#include "names/utf8.hpp"

namespace kestova {

std::string_view stored_view(std::string_view name, std::string& scratch) {
    if (is_strict_utf8(name)) return name;
    scratch = escape_bytes(name);
    return scratch;
}

bool native_view(std::string_view stored, NativeString& scratch, std::string_view& name) {
    if (ascii_prefix(stored) == stored.size()) {
        name = stored;
        return true;
    }
    if (!unescape_bytes(stored, scratch)) return false;
    name = scratch;
    return true;
}

}  // namespace kestova
