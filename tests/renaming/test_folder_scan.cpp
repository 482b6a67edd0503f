#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "renaming/folder_scan.hpp"
#include "support/temp_dir.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Names = std::vector<NativeString>;

// The listing order as the system gives it, to compare against.
Names raw_listing(const fs::path& folder) {
    Names names;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

Names sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FolderScan, KeepsRegularFilesAndLinksToThemOnly) {
    TempDir dir;
    dir.write("photo.jpg");
    dir.write(".hidden");
    dir.write("bad\xff\xfe.txt");
    dir.write("sub/inner.txt");
    fs::create_symlink(dir.path() / "photo.jpg", dir.path() / "link_to_file");
    fs::create_symlink(dir.path() / "sub", dir.path() / "link_to_folder");
    fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");

    std::error_code error;
    const auto names = list_regular_files(dir.str(), error);
    ASSERT_TRUE(names.has_value()) << error.message();
    EXPECT_EQ(sorted(*names), sorted({"photo.jpg", ".hidden", "bad\xff\xfe.txt", "link_to_file"}));
}

TEST(FolderScan, KeepsTheListingOrder) {
    TempDir dir;
    for (const char* name : {"m", "b", "z", "a", "k", "c", "y", "d"}) dir.write(name);
    std::error_code error;
    EXPECT_EQ(list_regular_files(dir.str(), error), raw_listing(dir.path()));
}

TEST(FolderScan, FailsOnWhatCannotBeListed) {
    TempDir dir;
    const fs::path file = dir.write("file.txt");
    for (const fs::path& target : {file, dir.path() / "missing", fs::path()}) {
        std::error_code error;
        EXPECT_FALSE(list_regular_files(target.native(), error).has_value()) << target;
        EXPECT_TRUE(error) << target;
    }
}

TEST(ExistenceCheck, SplitsNamesInOrderAndFollowsLinks) {
    TempDir dir;
    dir.write("a");
    dir.write("c");
    fs::create_directory(dir.path() / "folder");
    fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
    const auto result =
        check_file_existence(dir.str(), {"x", "c", "folder", "dangling", "a", "y", "bad\xff"});
    EXPECT_EQ(result.existing_files, (Names{"c", "folder", "a"}));
    EXPECT_EQ(result.missing_files, (Names{"x", "dangling", "y", "bad\xff"}));
}

TEST(ExistenceCheck, EverythingIsMissingWhenTheFolderCannotBeUsed) {
    TempDir dir;
    const fs::path file = dir.write("file.txt");
    for (const fs::path& folder : {file, dir.path() / "missing"}) {
        const auto result = check_file_existence(folder.native(), {"a", "file.txt"});
        EXPECT_TRUE(result.existing_files.empty()) << folder;
        EXPECT_EQ(result.missing_files, (Names{"a", "file.txt"}));
    }
}

TEST(ExistenceCheck, ResolvesARelativeFolderAgainstTheWorkingDirectory) {
    TempDir dir;
    dir.write("photos/a");
    test::WorkingDirectory cwd(dir.path());
    const auto result = check_file_existence("photos", {"a", "b"});
    EXPECT_EQ(result.existing_files, Names{"a"});
    EXPECT_EQ(result.missing_files, Names{"b"});
}

}  // namespace
}  // namespace kestova
