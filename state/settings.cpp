#include "state/settings.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>
#include <type_traits>
#include <utility>

#include "names/system_text.hpp"
#include "state/file_io.hpp"
#include "state/line_end.hpp"

namespace kestova {

namespace {

// The members in the order the file holds them.
template <typename SettingsT>
auto members(SettingsT& s) {
    using Text = std::conditional_t<std::is_const_v<SettingsT>, const std::string, std::string>;
    return std::array<std::pair<const char*, Text*>, 4>{{{"folder", &s.folder},
                                                         {"connector", &s.connector},
                                                         {"custom_connector", &s.custom_connector},
                                                         {"include_hidden", &s.include_hidden}}};
}

// A key added later: a value it cannot use costs none of the others.
constexpr std::string_view kForgivingKey = "include_hidden";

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

// A JSON value's kind as the user reads it.
static const char* kind_of(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "空值";
        case nlohmann::json::value_t::object:
            return "对象";
        case nlohmann::json::value_t::array:
            return "数组";
        case nlohmann::json::value_t::string:
            return "字符串";
        case nlohmann::json::value_t::boolean:
            return "布尔值";
        default:
            return "数字";
    }
}

std::optional<Settings> decode_settings(std::string_view content, std::string& error) {
    // The JSON library would skip a byte-order mark silently; the file must not have one.
    if (content.starts_with("\xEF\xBB\xBF")) {
        error = "文件开头有 UTF-8 字节顺序标记";
        return std::nullopt;
    }
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(content);
    } catch (const nlohmann::json::parse_error& e) {
        error = "不是有效的 JSON（第 " + std::to_string(e.byte) + " 字节）";
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {  // a number out of range
        error = "数值超出范围";
        return std::nullopt;
    }
    if (!parsed.is_object()) {
        error = std::string("最外层的值是") + kind_of(parsed) + "，不是对象";
        return std::nullopt;
    }
    Settings settings;
    for (const auto& [key, value] : members(settings)) {
        const auto found = parsed.find(key);
        if (found == parsed.end()) continue;
        if (key == kForgivingKey) {
            *value = found->is_string() && found->get<std::string>() == "1" ? "1" : "0";
            continue;
        }
        if (!found->is_string()) {
            error = std::string("“") + key + "” 的值是" + kind_of(*found) + "，不是字符串";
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
        error = reason_of(failure);
    }
    result.error = error;
    return result;
}

bool save_settings(const std::string& path, const Settings& settings) {
    return static_cast<bool>(replace_file(path, encode_settings(settings), Flush::skip));
}

}  // namespace kestova
