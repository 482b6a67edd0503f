// Every reason of ours that the window can show is Chinese; the system's own
// reasons are the platform's, Chinese in a Chinese session.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "names/system_text.hpp"
#include "state/file_io.hpp"
#include "state/settings.hpp"
#include "state/undo_codec.hpp"
#include "state/undo_store.hpp"
#include "support/temp_dir.hpp"

namespace kestova {
namespace {

// A word of Latin letters, apart from the names that stay as they are.
bool has_english(const std::string& text) {
    static const std::regex word("[A-Za-z]{2,}");
    static const std::vector<std::string> names = {"UTF", "JSON", "Windows", "Kestova", "folder"};
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        if (std::find(names.begin(), names.end(), it->str()) == names.end()) return true;
    return false;
}

TEST(OwnTexts, EveryReasonOfOursIsChinese) {
    test::TempDir dir;
    std::vector<std::string> reasons;
    // Records that are damaged, each in another way.
    const std::string good = encode_undo_record({{{"/d/a", "/d/p_a"}}, "/d", 1});
    std::string late_key = good;
    late_key[late_key.find("folder")] = 'g';
    for (const std::string& bytes :
         {std::string("x"), std::string("\x80\x09", 2), good.substr(0, good.size() - 3), good + "z",
          std::string("\x80\x04\x95\xff\xff\xff\x00\x00\x00\x00\x00", 11), late_key,
          std::string("\x80\x04\x7d", 3)}) {
        std::string error;
        EXPECT_FALSE(decode_undo_record(bytes, error));
        reasons.push_back(error);
    }
    // Files that are not records at all, and one that became shorter while read.
    ::mkfifo((dir.path() / "fifo").c_str(), 0644);
    for (const std::string& path : {(dir.path() / "fifo").string(), std::string("/dev/null")})
        reasons.push_back(load_undo_record(path).error.value_or("no error"));
    dir.write("short", "abc");
    std::string error;
    const auto file = DataFileStream::open((dir.path() / "short").string(), 100, error);
    char out[8];
    EXPECT_FALSE(file->read_all_at(0, out, sizeof out, error));
    reasons.push_back(error);
    dir.write("big", std::string(200, 'b'));
    EXPECT_FALSE(DataFileStream::open((dir.path() / "big").string(), 100, error));
    reasons.push_back(error);
    // Settings that cannot be used.
    for (const char* content : {"\xEF\xBB\xBF{}", "{", "[]", "{\"folder\": 1}", "{\"folder\": 1e999999}"}) {
        EXPECT_FALSE(decode_settings(content, error)) << content;
        reasons.push_back(error);
    }
    // What a failed run shows of an exception: never a library's English.
    reasons.push_back(reason_of(std::logic_error("vector::_M_range_check")));
    reasons.push_back(reason_of(std::runtime_error("文件夹 /x 现在无法访问")));
    for (const std::string& reason : reasons) {
        EXPECT_FALSE(reason.empty());
        EXPECT_FALSE(has_english(reason)) << reason;
    }
}

// In a Chinese session with glibc's translations, the system's reasons that
// the window shows beside ours are Chinese too. The locale is made here, as
// a user's system has it, without touching this machine's.
TEST(OwnTexts, TheSystemsReasonsAreChineseInAChineseSession) {
    test::TempDir locales;
    const std::string make =
        "localedef -i zh_CN -f UTF-8 '" + (locales.path() / "zh_CN.UTF-8").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "no zh_CN locale source (the locales package)";
    ::setenv("LOCPATH", locales.path().c_str(), 1);
    ASSERT_TRUE(std::setlocale(LC_ALL, "zh_CN.UTF-8"));
    std::vector<std::string> reasons;
    for (const int code : {ENOSPC, EIO, EACCES, EROFS, ENOENT, EEXIST, ENOTEMPTY, EXDEV, ENOMEM})
        reasons.push_back(system_text(std::error_code(code, std::generic_category())));
    reasons.push_back(reason_of(std::bad_alloc()));
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    for (const std::string& reason : reasons) EXPECT_FALSE(has_english(reason)) << reason;
}

}  // namespace
}  // namespace kestova
