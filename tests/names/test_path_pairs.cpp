#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "names/path_pairs.hpp"

namespace kestova {
namespace {

NativeString n(const char* utf8) { return native_from_utf8(utf8); }

// Paths come back exactly as given, cut at the last separator, each name
// followed by a zero so that it can go to the system as it is.
TEST(PathPairs, KeepsEveryPathExactlyAsGiven) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/tmp/a/photo.jpg", "/tmp/a/", "photo.jpg"},
        {"/a", "/", "a"},
        {"a", "", "a"},
        {"dir/", "dir/", ""},
        {"", "", ""},
        {"//twice//x", "//twice//", "x"},
        {"/照片/海边 日落.png", "/照片/", "海边 日落.png"},
    };
    PathPairs pairs;
    for (const Case& c : cases) pairs.push_back(n(c.path), n("/other/") + n(c.path));
    ASSERT_EQ(pairs.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const PathPairs::Path old_path = pairs.old_path(i);
        EXPECT_EQ(old_path.joined(), n(cases[i].path)) << cases[i].path;
        EXPECT_EQ(NativeString(old_path.folder), n(cases[i].folder)) << cases[i].path;
        EXPECT_EQ(NativeString(old_path.name), n(cases[i].name)) << cases[i].path;
        EXPECT_EQ(old_path.name.data()[old_path.name.size()], NativeChar{}) << cases[i].path;
        EXPECT_EQ(pairs.new_path(i).joined(), n("/other/") + n(cases[i].path)) << cases[i].path;
    }
}

// A batch's new name ends with its old one and is kept alone; pairs whose new
// name does not (an old name longer, another name, a different addition) sit
// between them. Each reads back whole, each name followed by a zero.
TEST(PathPairs, NewNamesThatEndWithTheOldOnesReadBackWhole) {
    const std::vector<std::pair<NativeString, NativeString>> given = {
        {n("/p/a.jpg"), n("/p/trip_a.jpg")},
        {n("/p/b.jpg"), n("/p/trip_b.jpg")},
        {n("/p/long_name.jpg"), n("/p/x.jpg")},  // shorter than the old name
        {n("/p/c.jpg"), n("/p/trip_c.jpg")},
        {n("/p/d.jpg"), n("/p/海_d.jpg")},     // another addition, of another length
        {n("/p/e.jpg"), n("/p/trip_e.jpeg")},  // the end differs
        {n("/p/f.jpg"), n("/p/f.jpg")},        // nothing added
        {n("/p/bad\xff"), n("/p/trip_bad\xff")},
        {n("/p/g"), n("/q/trip_g")},  // another folder
        {n("/p/h.jpg"), n("/p/trip_h.jpg")},
    };
    PathPairs pairs;
    for (const auto& [old_path, new_path] : given) pairs.push_back(old_path, new_path);
    ASSERT_EQ(pairs.size(), given.size());
    for (std::size_t i = given.size(); i-- > 0;) {
        const PathPairs::Path old_path = pairs.old_path(i), new_path = pairs.new_path(i);
        EXPECT_EQ(old_path.joined(), given[i].first) << i;
        EXPECT_EQ(new_path.joined(), given[i].second) << i;
        EXPECT_EQ(old_path.name.data()[old_path.name.size()], NativeChar{}) << i;
        EXPECT_EQ(new_path.name.data()[new_path.name.size()], NativeChar{}) << i;
    }
    PathPairs copy;
    for (std::size_t i = 0; i < pairs.size(); ++i) copy.push_back(pairs.old_path(i), pairs.new_path(i));
    EXPECT_EQ(copy, pairs);
}

// Folders change from pair to pair, come back, and differ between the two
// sides of a pair; every pair still reads back as given, in any order, and
// copies compare equal.
TEST(PathPairs, PairsInManyFoldersReadBackInAnyOrder) {
    const std::vector<std::pair<NativeString, NativeString>> given = {
        {n("/a/1"), n("/a/x1")}, {n("/a/2"), n("/b/x2")}, {n("/b/3"), n("/b/x3")}, {n("/a/4"), n("/a/x4")},
        {n("5"), n("x5")},       {n("/a/6"), n("/a/x6")}, {n("/a/7"), n("/a/x7")}, {n("/c/8"), n("/a/x8")},
    };
    PathPairs pairs;
    for (const auto& [old_path, new_path] : given) pairs.push_back(old_path, new_path);
    for (std::size_t i = given.size(); i-- > 0;) {
        EXPECT_EQ(pairs.old_path(i).joined(), given[i].first) << i;
        EXPECT_EQ(pairs.new_path(i).joined(), given[i].second) << i;
    }
    std::size_t bytes = 0;
    for (const auto& [old_path, new_path] : given) bytes += old_path.size() + new_path.size();
    EXPECT_EQ(pairs.path_bytes(), bytes);

    PathPairs copy;
    for (std::size_t i = 0; i < pairs.size(); ++i) copy.push_back(pairs.old_path(i), pairs.new_path(i));
    EXPECT_EQ(copy, pairs);
    copy.push_back(n("/a/9"), n("/a/x9"));
    EXPECT_NE(copy, pairs);
    PathPairs other;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        other.push_back(pairs.old_path(i).joined(), i == 3 ? n("/a/y4") : pairs.new_path(i).joined());
    EXPECT_NE(other, pairs);

    // Folders taken in turn, pair after pair.
    PathPairs turns;
    const char* const folders[] = {"/x/", "/y/", "/z/"};
    for (int i = 0; i < 1000; ++i)
        turns.push_back(n(folders[i % 3]) + n(std::to_string(i).c_str()), n(folders[(i + 1) % 3]) + n("p"));
    for (int i = 999; i >= 0; i -= 7) {
        EXPECT_EQ(turns.old_path(i).joined(), n(folders[i % 3]) + n(std::to_string(i).c_str())) << i;
        EXPECT_EQ(turns.new_path(i).joined(), n(folders[(i + 1) % 3]) + n("p")) << i;
    }
}

}  // namespace
}  // namespace kestova
