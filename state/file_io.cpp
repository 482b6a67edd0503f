#include "state/file_io.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kestova {

bool nothing_at(const std::string& path) {
    std::error_code ec;
    return !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool holds_a_file_at(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

namespace {

constexpr std::string_view kTempMark = ".tmp-";

NativeChar fold(NativeChar c) {
#ifdef _WIN32
    if (c >= L'A' && c <= L'Z') return static_cast<NativeChar>(c - L'A' + L'a');
#endif
    return c;
}

bool starts_with_name(NativeView name, NativeView start) {
    return name.size() >= start.size() &&
           std::equal(start.begin(), start.end(), name.begin(),
                      [](NativeChar a, NativeChar b) { return fold(a) == fold(b); });
}

}  // namespace

// What follows the file name and the mark must be 1 to 16 lowercase hex digits: for "a.pkl",
// "a.pkl.tmp-3f" matches, while "a.pkl.tmp-" and "a.pkl.tmp-3G" do not.
bool is_temp_file_of(NativeView name, NativeView file_name) {
    if (!starts_with_name(name, file_name)) return false;
    name.remove_prefix(file_name.size());
    const NativeString mark(kTempMark.begin(), kTempMark.end());
    if (!starts_with_name(name, mark)) return false;
    name.remove_prefix(mark.size());
    if (name.empty() || name.size() > 16) return false;
    return std::all_of(name.begin(), name.end(),
                       [](NativeChar c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

OwnNames::OwnNames(const std::vector<std::string>& data_files, bool ignore_case) : ignore_case_(ignore_case) {
    for (const std::string& file : data_files) {
        const NativeString name = std::filesystem::path(native_from_utf8(file)).filename().native();
        names_.push_back(ignore_case ? folded_name(name) : name);
    }
}

bool OwnNames::operator()(NativeView name) const {
    // Declared outside the if because name may become a view into it and is used until the return.
    NativeString folded;
    if (ignore_case_) {
        folded = folded_name(name);
        name = folded;
    }
    // Equal sizes turn the prefix test into a test of the whole name.
    return std::any_of(names_.begin(), names_.end(), [name](const NativeString& own) {
        return (name.size() == own.size() && starts_with_name(name, own)) || is_temp_file_of(name, own);
    });
}

std::optional<std::string> read_data_file(const std::string& path, std::uint64_t max_bytes,
                                          std::string& error) {
    const auto file = DataFileStream::open(path, max_bytes, error);
    if (!file) return std::nullopt;
    // What the file held when it was looked at; a writer adding to it meanwhile
    // leaves a cut record, which the decoder rejects like any damaged one.
    std::string content(static_cast<std::size_t>(file->size()), '\0');
    std::size_t got = 0;
    while (got < content.size()) {
        const std::int64_t n = file->read_at(got, content.data() + got, content.size() - got, error);
        if (n < 0) return std::nullopt;
        // The file shrank after it was opened; the resize below drops the unread zero bytes.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    content.resize(got);
    return content;
}

void remove_data_file(const std::string& path) {
    std::error_code ec;
    // The link itself is looked at, so a dangling link, or one to a folder, is removed and its
    // target stays.
    const auto status = std::filesystem::symlink_status(path, ec);
    // A folder of that name is no file of ours.
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status))
        std::filesystem::remove(path, ec);
}

bool DataFileStream::read_all_at(std::uint64_t offset, char* out, std::size_t n, std::string& error) const {
    for (std::size_t have = 0; have < n;) {
        const std::int64_t got = read_at(offset + have, out + have, n - have, error);
        if (got < 0) return false;
        if (got == 0) {
            error = "文件在读取过程中变短了";
            return false;
        }
        have += static_cast<std::size_t>(got);
    }
    return true;
}

void HeldRoom::release() {
    if (file_.empty()) return;
    std::error_code ec;
    std::filesystem::remove(file_, ec);
    file_.clear();
}

Saved replace_file(const std::string& path, std::string_view content, Flush flush) {
    // The lambda holds only a view, so content must stay alive until this call returns.
    return replace_file_with(
        path, [content](const PieceWriter& write) { return write(content); }, flush);
}

}  // namespace kestova
