#include "desktop/hand_over.hpp"

#include <cstdint>
#include <string_view>

namespace kestova {

namespace {

constexpr std::string_view kMark = "KESTOVA-HAND-1\n";

void put(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put_text(std::string& out, const NativeString& text) {
    const std::size_t unit = sizeof(NativeChar);
    put(out, static_cast<std::uint32_t>(text.size()));
    out.append(reinterpret_cast<const char*>(text.data()), text.size() * unit);
}

bool take(std::string_view& in, std::uint32_t& value) {
    if (in.size() < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<std::uint8_t>(in[i])} << (8 * i);
    in.remove_prefix(4);
    return true;
}

bool take_text(std::string_view& in, NativeString& text) {
    std::uint32_t size = 0;
    if (!take(in, size) || in.size() / sizeof(NativeChar) < size) return false;
    text.assign(reinterpret_cast<const NativeChar*>(in.data()), size);
    in.remove_prefix(size * sizeof(NativeChar));
    return true;
}

}  // namespace

std::string hand_over_bytes(const StartRequest& request) {
    std::string out(kMark);
    out.push_back(request.kind == StartRequest::Kind::files ? 'f' : 'd');
    put_text(out, request.folder);
    put(out, static_cast<std::uint32_t>(request.files.size()));
    for (const NativeString& name : request.files) put_text(out, name);
    return out;
}

std::optional<StartRequest> request_from_bytes(const std::string& bytes) {
    std::string_view in(bytes);
    if (bytes.size() > kHandOverMostBytes || !in.starts_with(kMark) || in.size() < kMark.size() + 1)
        return std::nullopt;
    in.remove_prefix(kMark.size());
    StartRequest request;
    const char kind = in.front();
    in.remove_prefix(1);
    if (kind != 'f' && kind != 'd') return std::nullopt;
    request.kind = kind == 'f' ? StartRequest::Kind::files : StartRequest::Kind::folder;
    std::uint32_t count = 0;
    if (!take_text(in, request.folder) || request.folder.empty() || holds_nul(request.folder) ||
        !take(in, count))
        return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        NativeString name;
        if (!take_text(in, name) || name.empty() || holds_nul(name) || holds_separator(name))
            return std::nullopt;
        request.files.push_back(std::move(name));
    }
    if (!in.empty() || (request.kind == StartRequest::Kind::files) != !request.files.empty())
        return std::nullopt;
    return request;
}

}  // namespace kestova
