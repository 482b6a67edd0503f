/*
 * Checks strip_white_space against single code points and whole texts. A local encoder turns each
 * code point into UTF-8, since the function works on bytes; the edge cases give raw bytes, so that
 * malformed sequences can be tried as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "renaming/whitespace.hpp"

namespace kestova {
namespace {

// Picks the sequence length by range, up to three bytes, so it must not be given anything above
// U+FFFF. U+2028 becomes E2 80 A8.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

TEST(WhiteSpace, StripsExactlyTheWhiteSpaceSetAtBothEnds) {
    std::u32string stripped = U"\t\n\v\f\r\x1C\x1D\x1E\x1F \x85\xA0\x1680\x2028\x2029\x202F\x205F\x3000";
    // U+2000 to U+200A are a run of eleven spaces, added here to complete the set.
    for (char32_t c = 0x2000; c <= 0x200A; ++c) stripped += c;
    for (char32_t c : stripped) {
        const std::string blank = utf8(c);
        // The blank between a and b has to survive: only the ends are stripped.
        EXPECT_EQ(strip_white_space(blank + "a" + blank + "b" + blank), "a" + blank + "b")
            << std::hex << static_cast<unsigned>(c);
    }
    // Near misses: U+200B directly follows the run above and U+0008 directly precedes the tab.
    for (char32_t c : {U'\x200B', U'\xFEFF', U'\x180E', U'a', U'\x08'}) {
        const std::string kept = utf8(c) + "x" + utf8(c);
        EXPECT_EQ(strip_white_space(kept), kept) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(WhiteSpace, EdgeTexts) {
    EXPECT_EQ(strip_white_space(""), "");
    EXPECT_EQ(strip_white_space("   "), "");
    EXPECT_EQ(strip_white_space("\xE3\x80\x80\xE3\x80\x80"), "");  // ideographic spaces only
    EXPECT_EQ(strip_white_space(" trip  2024 "), "trip  2024");
    EXPECT_EQ(strip_white_space(" \xff "), "\xff");         // invalid bytes are no white space
    // E3 80 are the first two bytes of an ideographic space; only the plain space after them goes.
    EXPECT_EQ(strip_white_space("\xe3\x80 "), "\xe3\x80");  // a cut sequence stays
    // Overlong forms of a space (two, three and four bytes) are no white space.
    for (const char* overlong : {"\xC0\xA0", "\xE0\x80\xA0", "\xF0\x80\x80\xA0"}) {
        const std::string text = std::string(overlong) + "a" + overlong;
        EXPECT_EQ(strip_white_space(text), text);
    }
    EXPECT_EQ(strip_white_space("\x80 a \x80"), "\x80 a \x80");  // a lone continuation byte stays
}

}  // namespace
}  // namespace kestova
