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

namespace {

// A serial's kind and its bytes: "fat:" and "exfat:" are read alike (by-uuid
// names do not tell the two apart).
std::pair<std::string_view, std::string_view> kind_and_bytes(std::string_view serial) {
    const auto colon = serial.find(':');
    if (colon == std::string_view::npos) return {{}, serial};
    std::string_view kind = serial.substr(0, colon);
    if (kind == "exfat") kind = "fat";
    return {kind, serial.substr(colon + 1)};
}

// statfs's f_fsid of ext2/3/4: the UUID's two 64-bit halves xored.
std::string folded_uuid(std::string_view uuid) {
    std::string out(8, '\0');
    for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<char>(uuid[i] ^ uuid[i + 8]);
    return out;
}

}  // namespace

bool same_volume_serial(std::string_view a, std::string_view b) {
    const auto [kind_a, bytes_a] = kind_and_bytes(a);
    const auto [kind_b, bytes_b] = kind_and_bytes(b);
    if (kind_a == kind_b) return bytes_a == bytes_b;
    if (kind_a == "ext" && kind_b == "ext-fsid" && bytes_a.size() == 16)
        return folded_uuid(bytes_a) == bytes_b;
    if (kind_b == "ext" && kind_a == "ext-fsid" && bytes_b.size() == 16)
        return folded_uuid(bytes_b) == bytes_a;
    return false;
}

bool same_entry(const NativeString& a, const NativeString& b) {
    const auto first = identity_of(a);
    // Without the check on first, two paths that reach nothing would compare equal, as two empty
    // optionals do.
    return first && first == identity_of(b);
}

}  // namespace kestova
