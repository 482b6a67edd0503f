#include "state/settings.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

#include "state/file_io.hpp"
#include "state/line_end.hpp"

namespace kestova {

namespace {

// The members in the order the file holds them.
template <typename SettingsT>
auto members(SettingsT& s) {
    using Text = std::conditional_t<std::is_const_v<SettingsT>, const std::string, std::string>;
    return std::array<std::pair<const char*, Text*>, 3>{
        {{"folder", &s.folder}, {"connector", &s.connector}, {"custom_connector", &s.custom_connector}}};
}

}  // namespace

std::string encode_settings(const Settings& settings) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, value] : members(settings)) object[key] = *value;
    // Text that is not UTF-8 cannot come from the window; replace rather than fail.
    const std::string dumped = object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const std::string_view line_end = text_line_end();
    if (line_end == "\n") return dumped;
    std::string out;
    for (char c : dumped) {
        if (c == '\n')
            out += line_end;  // inside values a line feed is always escaped
        else
            out += c;
    }
    return out;
}

std::optional<Settings> decode_settings(std::string_view content, std::string& error) {
    // The JSON library would skip a byte-order mark silently; the file must not have one.
    if (content.starts_with("\xEF\xBB\xBF")) {
        error = "UTF-8 byte-order mark at the start of the file";
        return std::nullopt;
    }
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(content);
    } catch (const nlohmann::json::exception& e) {  // also a number out of range
        error = e.what();
        return std::nullopt;
    }
    if (!parsed.is_object()) {
        error = std::string("the top-level value is ") + parsed.type_name() + ", not an object";
        return std::nullopt;
    }
    Settings settings;
    for (const auto& [key, value] : members(settings)) {
        const auto found = parsed.find(key);
        if (found == parsed.end()) continue;
        if (!found->is_string()) {
            error = std::string("the value of \"") + key + "\" is " + found->type_name() + ", not a string";
            return std::nullopt;
        }
        *value = found->get<std::string>();
    }
    return settings;
}

SettingsLoad load_settings(const std::string& path) {
    SettingsLoad result;
    if (nothing_at(path)) return result;
    // Every failure, running out of memory included, ends here as the error.
    std::string error;
    try {
        const auto content = read_data_file(path, kMaxSettingsBytes, error);
        if (auto settings = content ? decode_settings(*content, error) : std::nullopt) {
            result.settings = std::move(*settings);
            return result;
        }
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    result.error = error;
    return result;
}

bool save_settings(const std::string& path, const Settings& settings) {
    return static_cast<bool>(replace_file(path, encode_settings(settings), Flush::skip));
}

}  // namespace kestova
