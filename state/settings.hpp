#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestova {

// What is remembered between runs; the prefix is not.
struct Settings {
    std::string folder;
    std::string connector = "_";
    std::string custom_connector;
    // "1": hidden files are planned too; anything else read as "0".
    std::string include_hidden = "0";

    bool operator==(const Settings&) const = default;
};

// The settings file's exact bytes: a two-space indented object of the three
// members in order, UTF-8 unescaped where JSON allows, no line end after "}".
std::string encode_settings(const Settings& settings);

// The settings of a file's content; absent keys keep their defaults. Anything
// else than an object of strings is an error, described in `error`.
std::optional<Settings> decode_settings(std::string_view content, std::string& error);

// Far more than three texts a person types; a larger file is a damaged one.
constexpr std::uint64_t kMaxSettingsBytes = 1 << 20;

struct SettingsLoad {
    Settings settings;                 // the defaults unless the file was read whole
    std::optional<std::string> error;  // set when a file was there but could not be used
};

// No file is no error: the defaults stand.
SettingsLoad load_settings(const std::string& path);

// Rewrites the whole file; false when that failed (the old file stays whole).
bool save_settings(const std::string& path, const Settings& settings);

}  // namespace kestova
