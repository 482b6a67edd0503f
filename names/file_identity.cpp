/*
 * Turns identities into bytes and back by shifts, so the machine's own byte order plays no part,
 * and compares paths by identity.
 */
#include "names/file_identity.hpp"

namespace kestova {

std::string FileIdentity::bytes() const {
    std::string out;
    for (const std::uint64_t value : {volume, index_high, index_low})
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

FileIdentity FileIdentity::from_bytes(std::string_view bytes) {
    std::array<std::uint64_t, 3> values{};
    for (std::size_t k = 0; k < values.size(); ++k)
        for (std::size_t i = 0; i < 8; ++i)
            values[k] |= std::uint64_t{static_cast<std::uint8_t>(bytes[8 * k + i])} << (8 * i);
    return {values[0], values[1], values[2]};
}

bool same_entry(const NativeString& a, const NativeString& b) {
    const auto first = identity_of(a);
    // Without the check on first, two paths that reach nothing would compare equal, as two empty
    // optionals do.
    return first && first == identity_of(b);
}

}  // namespace kestova
