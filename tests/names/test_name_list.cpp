#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "names/name_list.hpp"

namespace kestova {
namespace {

// Names of every length (none too), bytes that are not UTF-8, a NUL inside:
// what is kept comes back exactly, in order, however the gaps fall.
TEST(NameList, KeepingSomeNamesMovesTheRestDownWhole) {
    const auto n = [](std::string_view utf8) { return native_from_utf8(utf8); };
    const std::vector<NativeString> names = {n("a.jpg"),        n(""),    n("IMG_20240712_083015.jpg"),
                                             n("bad\xff\xfe"),  n("x"),   n(std::string_view("n\0ul", 4)),
                                             n("海边日落.jpg"), n("last")};
    struct Case {
        const char* what;
        std::vector<bool> keep;
    };
    const Case cases[] = {
        {"all", {true, true, true, true, true, true, true, true}},
        {"none", {false, false, false, false, false, false, false, false}},
        {"the first gone", {false, true, true, true, true, true, true, true}},
        {"every other", {true, false, true, false, true, false, true, false}},
        {"a long one between short ones gone", {true, true, false, true, true, true, false, true}},
        {"only the last", {false, false, false, false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        NameList list(names);
        std::vector<NativeString> seen, expected;
        list.keep_where([&](std::size_t i, NativeView name) {
            seen.emplace_back(name);
            return c.keep[i];
        });
        for (std::size_t i = 0; i < names.size(); ++i)
            if (c.keep[i]) expected.push_back(names[i]);
        EXPECT_EQ(seen, names) << c.what;  // each name seen once, whole, before anything moved over it
        EXPECT_EQ(list.to_vector(), expected) << c.what;
        EXPECT_EQ(list.size(), expected.size()) << c.what;
        list.push_back(n("after"));
        EXPECT_EQ(NativeString(list.back()), n("after")) << c.what;
    }
}

}  // namespace
}  // namespace kestova
