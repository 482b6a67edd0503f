#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef __linux__  // mount namespaces
#include <sched.h>
#include <sys/mount.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "state/file_io.hpp"
#include "state/settings.hpp"
#include "state/undo_codec.hpp"
#include "state/undo_store.hpp"
#include "support/system_text.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;

// The error a loader gives for what lies at the path; empty when it loaded.
using Loader = std::function<std::string(const std::string& path)>;

std::string settings_error(const std::string& path) {
    const SettingsLoad loaded = load_settings(path);
    if (loaded.error) {
        EXPECT_EQ(loaded.settings, Settings{}) << "defaults after an error";
    }
    return loaded.error.value_or("");
}

std::string undo_error(const std::string& path) {
    const UndoLoad loaded = load_undo_record(path);
    if (loaded.error) {
        EXPECT_FALSE(loaded.record) << "no record after an error";
    }
    return loaded.error.value_or("");
}

void make_sparse(const fs::path& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// Neither loader blocks, aborts or reads without bound, whatever the name holds;
// a hang here is caught by the test's time limit.
TEST(DataFiles, SpecialAndOversizedFilesAreDamagedFiles) {
    struct LoaderCase {
        const char* name;
        Loader load;
        std::uint64_t limit;
    };
    const LoaderCase loaders[] = {{"settings", settings_error, kMaxSettingsBytes},
                                  {"undo record", undo_error, undo_record_limit()}};
    struct FileCase {
        const char* name;
        std::function<void(const fs::path& at, std::uint64_t limit)> make;
        std::string error_part;
    };
    const FileCase files[] = {
        {"FIFO", [](const fs::path& at, auto) { ::mkfifo(at.c_str(), 0644); }, "命名管道"},
        {"link to a FIFO",
         [](const fs::path& at, auto) {
             ::mkfifo((at.string() + ".fifo").c_str(), 0644);
             fs::create_symlink(at.filename().string() + ".fifo", at);
         },
         "命名管道"},
        {"endless device", [](const fs::path& at, auto) { fs::create_symlink("/dev/zero", at); }, "字符设备"},
        {"folder", [](const fs::path& at, auto) { fs::create_directory(at); },
         std::generic_category().message(EISDIR)},
        {"link to a folder", [](const fs::path& at, auto) { fs::create_directory_symlink("/", at); },
         std::generic_category().message(EISDIR)},
        {"dangling link", [](const fs::path& at, auto) { fs::create_symlink("gone", at); },
         std::generic_category().message(ENOENT)},
        {"one byte over the limit",
         [](const fs::path& at, std::uint64_t limit) { make_sparse(at, limit + 1); }, " 字节"},
        {"many times the limit", [](const fs::path& at, std::uint64_t limit) { make_sparse(at, 4 * limit); },
         " 字节"},
    };
    for (const LoaderCase& loader : loaders) {
        for (const FileCase& file : files) {
            test::TempDir dir;
            const fs::path at = dir.path() / "data";
            file.make(at, loader.limit);
            const std::string error = loader.load(at.string());
            EXPECT_NE(error.find(file.error_part), std::string::npos)
                << loader.name << ", " << file.name << ": " << error;
        }
    }
}

TEST(DataFiles, FilesBuiltToRecurseOrAllocateAreRejected) {
    test::TempDir dir;
    const std::string path = (dir.path() / "data").string();
    const std::string deep(kMaxSettingsBytes / 2, '[');
    for (const std::string& content : {deep, deep + std::string(deep.size(), ']')}) {
        dir.write("data", content);
        EXPECT_FALSE(settings_error(path).empty());
    }
    // A long text that claims four gigabytes in a file of a few bytes.
    dir.write("data", std::string("\x80\x04\x7d\x94\x28\x58\xff\xff\xff\xff", 10));
    EXPECT_FALSE(undo_error(path).empty());
}

class SaveTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string settings_path = (dir.path() / "kestova_config.json").string();
    std::string undo_path = (dir.path() / "kestova_undo.pkl").string();
    Settings settings{"/photos", "~", " ~ "};
    UndoRecord record{{{"/d/a", "/d/x_a"}}, "/d", 1};
};

// Where the folder takes no new file, the files themselves are still written.
TEST_F(SaveTest, FolderThatRefusesNewFilesGetsTheFilesWrittenInPlace) {
    dir.write("kestova_config.json", "{}");
    dir.write("kestova_undo.pkl", "old");
    const std::string outcome = test::as_unprivileged(dir.path(), [&] {
        ::chmod(dir.path().c_str(), 0555);
        std::string result = save_settings(settings_path, settings) ? "settings saved;" : "settings failed;";
        result += save_undo_record(undo_path, record) ? "record saved" : "record failed";
        ::chmod(dir.path().c_str(), 0755);
        return result;
    });
    EXPECT_EQ(outcome, "settings saved;record saved");
    EXPECT_EQ(load_settings(settings_path).settings, settings);
    EXPECT_EQ(load_undo_record(undo_path).record, record);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// A save in place killed at its first write, in a process of its own under a
// user without privileges: the file still holds its old content, whole.
TEST_F(SaveTest, ASaveInPlaceKilledAtItsFirstWriteLeavesTheOldContentWhole) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    const std::string old = encode_settings({std::string(300, 'o'), "_", ""});
    dir.write("kestova_config.json", old);
    // The user without privileges may not reach the build (a clone in a private
    // folder): the runner goes with the folder that user is given.
    const fs::path runner = dir.path() / "runner";
    fs::copy_file(KESTOVA_BATCH_RUNNER, runner);
    const std::string outcome = test::as_unprivileged(dir.path(), [&] {
        ::chmod(dir.path().c_str(), 0555);
        const std::string save = "'" + runner.string() + "' --save '" + settings_path + "' new";
        // exec: the status is the runner's own, so a kill is told by its signal.
        const int status =
            std::system(("exec strace -f -o /dev/null -e inject=pwrite64:signal=KILL " + save).c_str());
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        std::string result =
            std::string(killed ? "killed; " : "not killed; ") +
            (test::read_file(settings_path) == old ? "old content whole; " : "old content lost; ");
        // Unhindered, the same save does write the file in place.
        const int saved = std::system(save.c_str());
        result += saved == 0 && test::read_file(settings_path) == "new" ? "saved in place" : "not saved";
        ::chmod(dir.path().c_str(), 0755);
        return result;
    });
    EXPECT_EQ(outcome, "killed; old content whole; saved in place");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
              2);  // and the runner
}

// Rewritten in place, a shorter content leaves nothing of the longer one, and
// on a full disk the old content stays whole instead of being cut.
TEST_F(SaveTest, ASaveInPlaceLeavesNoOldTailAndNeverCutsTheFileOnAFullDisk) {
    const std::string longer = encode_settings({std::string(400, 'x'), "_", ""});
    dir.write("kestova_config.json", longer);
    std::string outcome = test::as_unprivileged(dir.path(), [&] {
        ::chmod(dir.path().c_str(), 0555);
        const bool saved = save_settings(settings_path, settings);
        ::chmod(dir.path().c_str(), 0755);
        return std::string(saved ? "saved" : "failed");
    });
    EXPECT_EQ(outcome, "saved");
    EXPECT_EQ(test::read_file(settings_path), encode_settings(settings));

#ifdef __linux__
    // A small file system of its own, filled up, in this test's mount namespace.
    const fs::path small = dir.path() / "small";
    fs::create_directory(small);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no mount namespace here";
    const std::string old_settings = encode_settings(settings);
    const std::string path = (small / "kestova_config.json").string();
    ASSERT_TRUE(replace_file(path, old_settings));
    {
        const int filler = ::open((small / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
        const std::string block(4096, 'f');
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        ::close(filler);
    }
    outcome = test::as_unprivileged(small, [&] {
        ::chmod(small.c_str(), 0555);
        const Saved saved = replace_file(path, encode_settings({std::string(20'000, 'y'), "_", ""}));
        ::chmod(small.c_str(), 0755);
        return saved ? std::string("saved") : saved.error.message();
    });
    EXPECT_EQ(outcome, test::system_text(ENOSPC));
    EXPECT_EQ(test::read_file(path), old_settings);
    ::umount2(small.c_str(), MNT_DETACH);
#endif
}

// The bound itself is a size a settings file may have.
TEST(DataFiles, ASettingsFileOfExactlyTheBoundIsRead) {
    test::TempDir dir;
    std::string content = R"({"folder": "f", "connector": "_", "custom_connector": ""})";
    content.resize(kMaxSettingsBytes, ' ');
    const fs::path path = dir.write("kestova_config.json", content);
    const SettingsLoad loaded = load_settings(path.string());
    EXPECT_FALSE(loaded.error) << *loaded.error;
    EXPECT_EQ(loaded.settings.folder, "f");
    dir.write("kestova_config.json", content + " ");
    EXPECT_TRUE(load_settings(path.string()).error);
}

TEST_F(SaveTest, ALinkIsFollowedAndStaysALink) {
    fs::create_directory(dir.path() / "real");
    dir.write("real/config.json", "{}");
    fs::create_symlink("real/config.json", settings_path);
    fs::create_symlink("real/missing.pkl", undo_path);  // a link to a file not made yet
    ASSERT_TRUE(save_settings(settings_path, settings));
    ASSERT_TRUE(save_undo_record(undo_path, record));
    EXPECT_TRUE(fs::is_symlink(settings_path));
    EXPECT_TRUE(fs::is_symlink(undo_path));
    EXPECT_EQ(test::read_file(dir.path() / "real/config.json"), encode_settings(settings));
    EXPECT_EQ(test::read_file(dir.path() / "real/missing.pkl"), encode_undo_record(record));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "real"), fs::directory_iterator()), 2);

    // A save through the link that fails leaves nothing beside the file it names.
    const std::string outcome = test::in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit nothing{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &nothing);
        return std::string(save_undo_record(undo_path, record) ? "saved" : "failed");
    });
    EXPECT_EQ(outcome, "failed");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "real"), fs::directory_iterator()), 2);
}

TEST_F(SaveTest, SaveKeepsTheFilesPermissionsAndNeverReplacesASpecialFile) {
    dir.write("kestova_config.json", "{}");
    fs::permissions(settings_path, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(save_settings(settings_path, settings));
    EXPECT_EQ(fs::status(settings_path).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_EQ(::mkfifo(undo_path.c_str(), 0644), 0);
    EXPECT_FALSE(replace_file(undo_path, "x"));
    EXPECT_TRUE(fs::is_fifo(undo_path));
}

TEST(StaleTempFiles, OnlyOurOwnPatternIsRemoved) {
    test::TempDir dir;
    const std::string ours[] = {"kestova_config.json.tmp-123456789", "kestova_config.json.tmp-0123456789ab"};
    const std::string others[] = {"kestova_config.json.tmp-", "kestova_config.json.tmp-notours",
                                  "kestova_config.json.tmp-123.bak", "other.json.tmp-123",
                                  "kestova_config.json"};
    for (const auto& name : ours) dir.write(name, "half");
    for (const auto& name : others) dir.write(name, "keep");
    fs::create_directory(dir.path() / "kestova_config.json.tmp-1");  // a folder is never ours
    remove_stale_temp_files((dir.path() / "kestova_config.json").string());
    for (const auto& name : ours) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    for (const auto& name : others) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir.path() / "kestova_config.json.tmp-1"));
}

// Which names are ours: where the drive ignores case, also in other cases
// (the Kelvin sign and long s fold to k and s there too), never a name that
// only begins like one of ours.
TEST(OwnNames, AreComparedAsTheDriveComparesNames) {
    struct Case {
        const char* name;
        bool as_spelt;
        bool ignoring_case;
    };
    const Case cases[] = {
        {"kestova_undo.pkl", true, true},
        {"KESTOVA_undo.pkl", false, true},
        {"kestova.LOCK", false, true},
        {"\xE2\x84\xAA"
         "estova_config.json",
         false, true},
        {"kestova_undo.journal.tmp-3f09a1c2b7e4", true, true},
        {"Kestova_Undo.Journal.TMP-3F09A1C2B7E4", false, true},
        {"kestova_undo.pkl.bak", false, false},
        {"kestova_undo.pkl.tmp-xyz", false, false},
        {"kestova_undo.pk", false, false},
        {"photo.jpg", false, false},
    };
    const std::vector<std::string> files = {"kestova_config.json", "kestova_undo.pkl",
                                            "kestova_batch.journal", "kestova_undo.journal",
                                            "sub/kestova.lock"};
    const OwnNames as_spelt(files, false), ignoring_case(files, true);
    for (const Case& c : cases) {
        EXPECT_EQ(as_spelt(c.name), c.as_spelt) << c.name;
        EXPECT_EQ(ignoring_case(c.name), c.ignoring_case) << c.name;
    }
}

}  // namespace
}  // namespace kestova
