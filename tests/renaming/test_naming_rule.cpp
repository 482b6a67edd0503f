/*
 * Pins down the text functions behind a rename: new_name puts prefix, connector and old name
 * together unchanged, join_path places a name under a folder, and last_component takes what
 * follows the final separator. No test here touches the disk.
 */
#include <gtest/gtest.h>

#include "renaming/naming_rule.hpp"

namespace kestova {
namespace {

TEST(NamingRule, PutsPrefixAndConnectorBeforeTheWholeName) {
    struct Case {
        const char* prefix;
        const char* connector;
        const char* old_name;
        const char* expected;
    };
    const Case cases[] = {
        {"trip", "_", "photo.jpg", "trip_photo.jpg"},
        {"trip", "_", "archive.tar.gz", "trip_archive.tar.gz"},
        {"trip", "_", ".profile", "trip_.profile"},
        {"trip", "_", "README", "trip_README"},
        {"trip", "", "photo.jpg", "tripphoto.jpg"},
        {"trip", "  ", "a..b.", "trip  a..b."},
        {"旅行", "～", "照片.jpg", "旅行～照片.jpg"},
        {"a/b", "_", "c", "a/b_c"},  // a separator is kept; the join then decides
    };
    for (const Case& c : cases)
        EXPECT_EQ(new_name(c.prefix, c.connector, c.old_name), c.expected) << c.old_name;
}

TEST(NamingRule, KeepsBytesThatAreNotUtf8) {
    EXPECT_EQ(new_name("x", "_", "bad\xff\xfe.txt"), "x_bad\xff\xfe.txt");
}

TEST(PathJoin, AddsOneSeparatorUnlessTheFolderEndsWithOne) {
    struct Case {
        const char* folder;
        const char* name;
        const char* expected;
    };
    // An absolute name replaces the folder altogether: prefix "/tmp/x", connector "_" and old name
    // "a" make "/tmp/x_a", and joined to "/data" that stays "/tmp/x_a".
    const Case cases[] = {
        {"/data/photos", "a.jpg", "/data/photos/a.jpg"},
        {"/data/photos/", "a.jpg", "/data/photos/a.jpg"},
        {"/", "a.jpg", "/a.jpg"},
        {"photos", "a.jpg", "photos/a.jpg"},
        {" /data", "a", " /data/a"},  // no trimming, no normalising
        {"/data/./x/..", "a", "/data/./x/../a"},
        {"/data", "/tmp/x_a", "/tmp/x_a"},  // an absolute right side wins
    };
    for (const Case& c : cases) EXPECT_EQ(join_path(c.folder, c.name), c.expected) << c.folder;
}

TEST(LastComponent, IsThePartAfterTheLastSeparator) {
    EXPECT_EQ(last_component("/data/photos"), "photos");
    // Nothing follows a trailing separator, so the result is empty rather than "photos". The
    // preview heading then shows an empty folder name between its quotes.
    EXPECT_EQ(last_component("/data/photos/"), "");
    EXPECT_EQ(last_component("/"), "");
    EXPECT_EQ(last_component("photos"), "photos");
    EXPECT_EQ(last_component("/d/x_a.txt"), "x_a.txt");
}

}  // namespace
}  // namespace kestova
