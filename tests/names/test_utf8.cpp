#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "names/utf8.hpp"

namespace kestova {
namespace {

// The one decoder that names, typed text and stored text all go through.
TEST(Utf8, DecodesOnlyShortestFormsUpToTheLastCodePoint) {
    struct Case {
        const char* name;
        std::string bytes;
        char32_t code_point;  // meaningful when valid
        std::size_t length;   // 0: invalid
        std::size_t length_with_surrogates;
    };
    const Case cases[] = {
        {"ASCII", "a", U'a', 1, 1},
        {"NUL", std::string(1, '\0'), 0, 1, 1},
        {"two bytes", "\xC3\xA9", 0xE9, 2, 2},
        {"three bytes", "\xE4\xB8\xAD", 0x4E2D, 3, 3},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, 4},
        {"last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, 4},
        {"overlong space in two", "\xC0\xA0", 0, 0, 0},
        {"overlong space in three", "\xE0\x80\xA0", 0, 0, 0},
        {"overlong space in four", "\xF0\x80\x80\xA0", 0, 0, 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0, 0},
        {"surrogate", "\xED\xB2\x80", 0xDC80, 0, 3},
        {"first surrogate", "\xED\xA0\x80", 0xD800, 0, 3},
        {"last surrogate", "\xED\xBF\xBF", 0xDFFF, 0, 3},
        {"lone continuation", "\x80", 0, 0, 0},
        {"cut short", "\xE4\xB8", 0, 0, 0},
        {"bad continuation", "\xE4\x41\xAD", 0, 0, 0},
        {"never a lead byte", "\xFF", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Utf8Sequence strict = decode_utf8_at(c.bytes, 0);
        EXPECT_EQ(strict.length, c.length) << c.name;
        if (c.length != 0) {
            EXPECT_EQ(strict.code_point, c.code_point) << c.name;
        }
        const Utf8Sequence stored = decode_utf8_at(c.bytes, 0, true);
        EXPECT_EQ(stored.length, c.length_with_surrogates) << c.name;
        if (c.length_with_surrogates != 0) {
            EXPECT_EQ(stored.code_point, c.code_point) << c.name;
        }
        EXPECT_EQ(is_strict_utf8(c.bytes), c.length == c.bytes.size()) << c.name;
        if (c.length != 0) {
            std::string encoded;
            append_utf8(encoded, c.code_point);
            EXPECT_EQ(encoded, c.bytes) << c.name;
        }
    }
}

// A view cut from a longer buffer, ending inside a sequence, in memory that
// ends where the view does: a read past it is caught by AddressSanitizer
// instead of being hidden by a closing NUL or the rest of the buffer.
TEST(Utf8, NeverReadsPastAViewThatEndsInsideASequence) {
    const std::string whole = "photo-\xE4\xB8\xAD\xF0\x9F\x98\x80-long-enough-for-the-wide-loops";
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        const auto exact = std::make_unique<char[]>(cut);
        std::memcpy(exact.get(), whole.data(), cut);
        const std::string_view view(exact.get(), cut);
        const bool inside_a_sequence = (cut >= 7 && cut <= 8) || (cut >= 10 && cut <= 12);
        EXPECT_EQ(is_strict_utf8(view), !inside_a_sequence) << cut;
        EXPECT_EQ(repair_utf8(view).ends_with("\uFFFD"), inside_a_sequence) << cut;
    }
}

TEST(Utf8, RepairShowsWhatIsNoTextAndANul) {
    EXPECT_EQ(repair_utf8("photo.jpg"), "photo.jpg");
    EXPECT_EQ(repair_utf8("bad\xff\xfe.txt"), "bad\uFFFD\uFFFD.txt");
    EXPECT_EQ(repair_utf8("\xC0\xA0"), "\uFFFD\uFFFD");
    EXPECT_EQ(repair_utf8(std::string("a\0b", 3)), "a\u2400b");
    EXPECT_EQ(repair_utf8("中文"), "中文");
}

}  // namespace
}  // namespace kestova
