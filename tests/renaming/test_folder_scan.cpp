#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "renaming/folder_scan.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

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
        // The entry belongs to the directory stream and the next readdir may overwrite it, so the
        // name is copied out at once.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Takes its argument by value, so the caller's names keep their order. For tests where the
// system's listing order is not the point.
Names sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FolderScan, KeepsRegularFilesAndLinksToThemOnly) {
    TempDir dir;
    dir.write("photo.jpg");
    dir.write(".hidden");
    // Neither 0xff nor 0xfe can occur in valid UTF-8, so this name survives only if names are
    // handled as raw bytes.
    dir.write("bad\xff\xfe.txt");
    // Its absence from the expected names shows that the scan does not descend into subfolders.
    dir.write("sub/inner.txt");
    fs::create_symlink(dir.path() / "photo.jpg", dir.path() / "link_to_file");
    fs::create_symlink(dir.path() / "sub", dir.path() / "link_to_folder");
    fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");

    std::error_code error;
    std::vector<bool> listed;
    // The fourth argument receives the flags, in the same order as the names, so that index i
    // means the same file in both.
    const auto names = list_regular_files(dir.str(), error, nullptr, &listed);
    ASSERT_TRUE(names.has_value()) << error.message();
    EXPECT_EQ(sorted(names->to_vector()),
              sorted({"photo.jpg", ".hidden", "bad\xff\xfe.txt", "link_to_file"}));
    // The listing gives the files' type itself; a link's target it does not.
    ASSERT_EQ(listed.size(), names->size());
    for (std::size_t i = 0; i < names->size(); ++i) EXPECT_EQ(listed[i], (*names)[i] != "link_to_file");
}

// The existence check takes the listing's word for what it gave as regular
// files and asks the file system only about the rest: a listed name is not
// asked about again, and a link is followed (here to a target now gone).
TEST(ExistenceCheck, TakesTheListingsWordAndTestsLinksOnly) {
    TempDir dir;
    dir.write("target");
    fs::create_symlink(dir.path() / "target", dir.path() / "link");
    std::error_code error;
    std::vector<bool> listed;
    auto names = list_regular_files(dir.str(), error, nullptr, &listed);
    ASSERT_EQ(sorted(names->to_vector()), sorted({"target", "link"}));
    // Removed only after the listing, so the flag for "target" is out of date on purpose: a check
    // that asked again would report it missing.
    fs::remove(dir.path() / "target");
    const ExistenceResult result = check_file_existence(dir.str(), *names, nullptr, &listed);
    EXPECT_EQ(result.existing_files, Names{"target"});
    EXPECT_EQ(result.missing_files, Names{"link"});
}

TEST(FolderScan, KeepsTheListingOrder) {
    TempDir dir;
    for (const char* name : {"m", "b", "z", "a", "k", "c", "y", "d"}) dir.write(name);
    std::error_code error;
    // Two separate reads of an unchanged folder are compared unsorted, so any sorting inside the
    // listing would show up here.
    EXPECT_EQ(list_regular_files(dir.str(), error), raw_listing(dir.path()));
}

TEST(FolderScan, FailsOnWhatCannotBeListed) {
    TempDir dir;
    const fs::path file = dir.write("file.txt");
    for (const fs::path& target : {file, dir.path() / "missing", fs::path()}) {
        std::error_code error;
        EXPECT_FALSE(list_regular_files(target.native(), error).has_value()) << target;
        // An absent result has to come with the error set, because callers take the message from
        // it.
        EXPECT_TRUE(error) << target;
    }
}

// Read without search permission, a folder lists its names but no test of
// them can be carried out: none of them is a regular file that a batch reaches.
TEST(FolderScan, AFolderThatCannotBeSearchedHasNoRegularFiles) {
    TempDir dir;
    dir.write("photos/a.jpg");
    dir.write("photos/b.jpg");
    const fs::path photos = dir.path() / "photos";
    const std::string outcome = test::as_unprivileged(dir.path(), [&] {
        ::chmod(photos.c_str(), 0444);
        std::error_code error;
        const auto names = list_regular_files(photos.native(), error);
        std::string result = !names ? "failed: " + error.message() : std::to_string(names->size()) + " files";
        result +=
            ", " + std::to_string(check_file_existence(photos.native(), {"a.jpg"}).missing_files.size()) +
            " missing, " +
            std::to_string(count_missing(photos.native(), {"a.jpg"}).value_or(MissingCount{99, {}}).missing) +
            " missing to the check before a batch";
        ::chmod(photos.c_str(), 0755);
        return result;
    });
    EXPECT_EQ(outcome, "0 files, 1 missing, 1 missing to the check before a batch");
}

// The check before a batch goes by one fresh listing matched against the plan,
// and finds exactly what a test of each name finds: files removed, renamed,
// replaced by a link (to a file, to nothing) or by a folder, put back in
// another order, new files beside them.
TEST(CheckBeforeABatch, OneListingFindsWhatATestOfEachNameFinds) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&, const Names&)> change;
    };
    const auto remove = [](const fs::path& at, const Names& plan, std::size_t i) {
        fs::remove(at / plan[i]);
    };
    const Case cases[] = {
        {"unchanged", [](const fs::path&, const Names&) {}},
        {"removed",
         [&](const fs::path& at, const Names& plan) { remove(at, plan, 3), remove(at, plan, 30); }},
        {"renamed",
         [](const fs::path& at, const Names& plan) { fs::rename(at / plan[5], at / "elsewhere"); }},
        {"a link to a file",
         [&](const fs::path& at, const Names& plan) {
             remove(at, plan, 7);
             fs::create_symlink(at / plan[8], at / plan[7]);
         }},
        {"a link to nothing",
         [&](const fs::path& at, const Names& plan) {
             remove(at, plan, 9);
             fs::create_symlink(at / "gone", at / plan[9]);
         }},
        {"a folder",
         [&](const fs::path& at, const Names& plan) {
             remove(at, plan, 11);
             fs::create_directory(at / plan[11]);
         }},
        {"put back and new ones",
         [&](const fs::path& at, const Names& plan) {
             for (std::size_t i = 0; i < 20; ++i) remove(at, plan, i);
             for (std::size_t i = 20; i-- > 0;) std::ofstream(at / plan[i]) << "back";
             for (int i = 0; i < 5; ++i) std::ofstream(at / ("new" + std::to_string(i)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (int i = 0; i < 40; ++i) dir.write("f" + std::to_string(i));
        std::error_code error;
        const Names plan = list_regular_files(dir.str(), error)->to_vector();
        c.change(dir.path(), plan);
        std::size_t by_each_name = 0;
        for (const NativeString& name : plan) by_each_name += entry_exists(dir.str() + "/" + name) ? 0 : 1;
        EXPECT_EQ(count_missing(dir.str(), plan)->missing, by_each_name);
    }
}

TEST(ExistenceCheck, ANameOrFolderWithANulDoesNotExist) {
    using namespace std::string_literals;
    TempDir dir;
    dir.write("a");
    // The s suffix keeps the bytes after the NUL. Cut at the NUL, the path would name the file
    // "a", which exists, so a true result would reveal the cut.
    EXPECT_FALSE(entry_exists(dir.str() + "/a\0b"s));
    EXPECT_FALSE(entry_exists(dir.str() + "\0/elsewhere"s));
    EXPECT_EQ(check_file_existence(dir.str(), {"a\0b"s, "a"}).missing_files, (Names{"a\0b"s}));
    // Here the cut would leave the real folder, where "a" does exist.
    EXPECT_EQ(check_file_existence(dir.str() + "\0x"s, {"a"}).missing_files, (Names{"a"}));
}

TEST(ExistenceCheck, SplitsNamesInOrderAndFollowsLinks) {
    TempDir dir;
    dir.write("a");
    dir.write("c");
    fs::create_directory(dir.path() / "folder");
    fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
    const auto result =
        check_file_existence(dir.str(), {"x", "c", "folder", "dangling", "a", "y", "bad\xff"});
    // Both results keep the order of the request. A folder counts as existing here, although the
    // listing leaves folders out.
    EXPECT_EQ(result.existing_files, (Names{"c", "folder", "a"}));
    EXPECT_EQ(result.missing_files, (Names{"x", "dangling", "y", "bad\xff"}));
}

TEST(ExistenceCheck, EverythingIsMissingWhenTheFolderCannotBeUsed) {
    TempDir dir;
    const fs::path file = dir.write("file.txt");
    for (const fs::path& folder : {file, dir.path() / "missing"}) {
        const auto result = check_file_existence(folder.native(), {"a", "file.txt"});
        EXPECT_TRUE(result.existing_files.empty()) << folder;
        // No error is reported for an unusable folder. "file.txt" is real, but not below a path
        // that is itself that file.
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
