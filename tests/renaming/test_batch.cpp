#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#ifdef __linux__  // mount namespaces and the raw renameat2 call
#include <linux/fs.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "renaming/batch.hpp"
#include "renaming/name_rules.hpp"
#include "renaming/naming_rule.hpp"
#include "renaming/no_replace_rename.hpp"
#include "renaming/preview.hpp"
#include "state/undo_store.hpp"
#include "support/card.hpp"
#include "support/loopback_share.hpp"
#include "support/system_text.hpp"
#include "support/temp_dir.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::system_text;
using test::TempDir;
using Names = std::vector<NativeString>;

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder
// and leftovers of one cannot take a name in another.
class BatchTest : public ::testing::Test {
protected:
    // With the defaults the new name is "a_" plus the old one, so b becomes a_b. The plan always
    // points at this fixture's folder; tests that use another folder build theirs by hand.
    PreviewPlan plan(Names files, std::string prefix = "a", std::string connector = "_") const {
        return {dir.str(), std::move(prefix), std::move(connector), std::move(files)};
    }
    fs::path at(const std::string& name) const { return dir.path() / name; }
    TempDir dir;
};

// The plan lists the names against alphabetical order, so a batch that sorted them would record
// the pairs the other way round. The byte 0xFF is not valid UTF-8 and must reach both the disk and
// the record unchanged.
TEST_F(BatchTest, RenamesInPlanOrderAndRecordsFullPaths) {
    dir.write("b", "B");
    dir.write("bad\xff", "X");
    const BatchResult result = rename_batch(plan({"bad\xff", "b"}, "trip"));
    ASSERT_TRUE(result.failed_files.empty());
    EXPECT_EQ(result.rename_operations, (PathPairs{{dir.str() + "/bad\xff", dir.str() + "/trip_bad\xff"},
                                                   {dir.str() + "/b", dir.str() + "/trip_b"}}));
    EXPECT_EQ(read_file(at("trip_bad\xff")), "X");
    EXPECT_EQ(read_file(at("trip_b")), "B");
    EXPECT_FALSE(fs::exists(at("b")));
}

// A batch's pairs, as the batch records them and as its stored record reads
// back, keep their long folder once, not once a pair: a million files would
// otherwise cost their folder a million times over.
TEST_F(BatchTest, TheRecordedPairsKeepTheirFolderOnce) {
    const fs::path deep = dir.path() / std::string(200, 'f');
    fs::create_directory(deep);
    Names files;
    std::size_t names = 0;
    for (int i = 0; i < 10000; ++i) {
        files.push_back("IMG_" + std::to_string(i) + ".jpg");
        std::ofstream(deep / files.back());
        names += files.back().size() + 1;
    }
    const BatchResult result = rename_batch({deep.string(), "trip", "_", files});
    ASSERT_EQ(result.rename_operations.size(), files.size());
    const std::string record = (dir.path() / "record").string();
    ASSERT_TRUE(save_undo_record(record, {result.rename_operations, deep.string(), 10000}));
    const UndoLoad loaded = load_undo_record(record);
    ASSERT_TRUE(loaded.record);
    // The names with their prefix, an offset or two and a few bytes a pair, and the folder a few times.
    const std::size_t bound =
        names + files.size() * (5 + 2 * sizeof(std::size_t)) + 4 * deep.string().size() + 4096;
    EXPECT_LT(result.rename_operations.held_bytes(), bound);
    EXPECT_LT(loaded.record->operations.held_bytes(), bound);
}

TEST_F(BatchTest, NeverOverwritesAndTheOrderDecides) {
    // b first: its target a_b exists, so it fails; a_b then becomes a_a_b.
    dir.write("b", "b");
    dir.write("a_b", "a_b");
    // The batch makes one pass and does not retry: a_b is a free name by the end, yet b stays
    // failed because it was taken when its turn came.
    BatchResult result = rename_batch(plan({"b", "a_b"}));
    ASSERT_EQ(result.failed_files.size(), 1u);
    EXPECT_EQ(result.failed_files[0].name, "b");
    EXPECT_EQ(result.failed_files[0].reason, system_text(EEXIST));
    EXPECT_EQ(read_file(at("b")), "b");
    EXPECT_EQ(read_file(at("a_a_b")), "a_b");

    // a_b first: it becomes a_a_b, then b becomes a_b.
    TempDir other;
    other.write("b", "b");
    other.write("a_b", "a_b");
    // The same two files in a fresh folder, with just the order turned round; now a_b has moved
    // away before b needs its name.
    result = rename_batch({other.str(), "a", "_", {"a_b", "b"}});
    EXPECT_TRUE(result.failed_files.empty());
    EXPECT_EQ(read_file(other.path() / "a_a_b"), "a_b");
    EXPECT_EQ(read_file(other.path() / "a_b"), "b");
}

TEST_F(BatchTest, EachFailureIsALineWithItsReasonAndTheBatchGoesOn) {
    dir.write("gone_later");
    dir.write("long");
    dir.write("ok");
    dir.write("taken");
    dir.write("a_taken", "keep");
    // A folder under the new name must count as taken just as a file does, with the same reason.
    fs::create_directory(at("a_dir_target"));
    dir.write("dir_target");
    // Written and then removed, as a file that disappears between preview and batch would be.
    fs::remove(at("gone_later"));
    // 254 bytes is still a legal name, so the file itself can be created; 2 + 254 = 256 is one
    // byte too many.
    const std::string too_long(254, 'x');  // with "a_" the new name passes 255 bytes
    dir.write(too_long);
    // ok comes last on purpose: its success shows that the four failures before it did not stop
    // the batch.
    const BatchResult result = rename_batch(plan({"gone_later", "taken", too_long, "dir_target", "ok"}));
    std::vector<std::pair<NativeString, std::string>> failures;
    for (const auto& f : result.failed_files) failures.emplace_back(f.name, f.reason);
    // Failures keep the order of the plan. A missing file and a long name get the program's own
    // wording, a taken name the system's text for the error code.
    EXPECT_EQ(failures,
              (std::vector<std::pair<NativeString, std::string>>{{"gone_later", "文件不存在"},
                                                                 {"taken", system_text(EEXIST)},
                                                                 {too_long, "名称过长 (256 字节，最多 255)"},
                                                                 {"dir_target", system_text(EEXIST)}}));
    EXPECT_EQ(result.success_count(), 1u);
    EXPECT_EQ(read_file(at("a_taken")), "keep");
    EXPECT_TRUE(fs::is_directory(at("a_dir_target")));
}

// "2024/" would have moved every file into the subfolder 2024, "../" into the parent.
TEST_F(BatchTest, ASeparatorInTheNewNameFailsThatFileAndNothingLeavesTheFolder) {
    // A parent of its own, holding nothing but photos, so that a file escaping through "../" would
    // show up as a second entry there.
    TempDir parent;
    const fs::path folder = parent.path() / "photos";
    // The subfolder has to exist: without it a rename to 2024/f would fail in the system anyway,
    // and the test would prove nothing.
    fs::create_directories(folder / "2024");
    struct Case {
        const char* prefix;
        const char* connector;
    };
    // "/x_f" would be an absolute path: the root of the file system.
    for (const Case& c : {Case{"2024/", ""}, Case{"..", "/"}, Case{"a", "/"}, Case{"/x", "_"}}) {
        // The new names tried for f are 2024/f, ../f, a/f and /x_f, one per round. Both files are
        // written again so that a failed round does not spoil the next.
        parent.write("photos/f", "F");
        parent.write("photos/g", "G");
        const BatchResult result = rename_batch({folder.string(), c.prefix, c.connector, {"f", "g"}});
        ASSERT_EQ(result.failed_files.size(), 2u) << c.prefix << c.connector;
        EXPECT_EQ(result.failed_files[0].reason, kSeparatorInNameReason);
        EXPECT_EQ(result.failed_files[1].name, "g");
        EXPECT_TRUE(result.rename_operations.empty());
        EXPECT_EQ(read_file(folder / "f"), "F");
        EXPECT_EQ(read_file(folder / "g"), "G");
        EXPECT_TRUE(fs::is_empty(folder / "2024"));
        // One entry in the parent, photos itself, means nothing was moved up.
        EXPECT_EQ(std::distance(fs::directory_iterator(parent.path()), fs::directory_iterator()), 1);
        EXPECT_FALSE(fs::exists("/x_f"));
    }
}

#ifdef __linux__
// A read-only view of the folder, in a mount namespace of this test's own.
bool make_read_only(const fs::path& folder) {
    // The order matters. The process first gets its own mount namespace, then makes its mounts
    // private so that nothing spreads back to the system. The folder is bound onto itself to
    // become a mount, and a second call makes it read-only, since a plain bind ignores that flag.
    // The first step that fails, for want of privileges for instance, ends the chain with false.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

TEST_F(BatchTest, ReadOnlyFolderFailsEveryFileWithTheSystemsReason) {
    // The files must be written before the folder turns read-only.
    dir.write("a", "A");
    dir.write("b", "B");
    if (!make_read_only(dir.path())) GTEST_SKIP() << "no mount namespace here";
    const BatchResult result = rename_batch(plan({"a", "b"}));
    // A failure that concerns the whole folder is still reported once per file, so the counts add
    // up to the size of the plan.
    ASSERT_EQ(result.failed_files.size(), 2u);
    EXPECT_EQ(result.failed_files[0].reason, system_text(EROFS));
    EXPECT_EQ(read_file(at("a")), "A");
    EXPECT_EQ(read_file(at("b")), "B");
    ::umount2(dir.path().c_str(), MNT_DETACH);
}
#endif

// The system would see a name with a NUL cut short: "trip\0x_photo.jpg" would
// make photo.jpg "trip", a name the preview never showed.
TEST_F(BatchTest, ANulInTheNewNameOrFolderFailsEveryFileAndRenamesNothing) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        PreviewPlan plan;
    };
    // The s suffix keeps the bytes after the NUL; a plain literal would end there and the case
    // would test an ordinary name. The folder case, cut at its NUL, would be the existing folder
    // with photo.jpg in it, so an unchecked rename would succeed.
    const Case cases[] = {
        {"prefix", plan({"photo.jpg"}, "trip\0x"s)},
        {"connector", plan({"photo.jpg"}, "trip", "\0"s)},
        {"folder", {dir.str() + "\0elsewhere"s, "trip", "_", {"photo.jpg"}}},
    };
    for (const Case& c : cases) {
        dir.write("photo.jpg", "P");
        const BatchResult result = rename_batch(c.plan);
        ASSERT_EQ(result.failed_files.size(), 1u) << c.name;
        EXPECT_EQ(result.failed_files[0].reason, kNulInNameReason) << c.name;
        EXPECT_TRUE(result.rename_operations.empty()) << c.name;
        // A single entry left, together with the contents below, shows that no shortened name such
        // as "trip" was made.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.name;
        EXPECT_EQ(read_file(at("photo.jpg")), "P") << c.name;
    }
}

// Following the link would have renamed target instead; is_symlink does not follow either, so it
// proves that a_link is the link itself.
TEST_F(BatchTest, LinksAreRenamedThemselves) {
    dir.write("target", "t");
    fs::create_symlink(at("target"), at("link"));
    const BatchResult result = rename_batch(plan({"link"}));
    EXPECT_TRUE(result.failed_files.empty());
    EXPECT_TRUE(fs::is_symlink(at("a_link")));
    EXPECT_EQ(read_file(at("target")), "t");
}

// A missing folder is no special error: each planned file fails as not found. An empty plan counts
// as a success with zero files.
TEST_F(BatchTest, GoneFolderAndEmptyPlan) {
    const BatchResult gone = rename_batch({dir.str() + "/nowhere", "a", "_", {"x", "y"}});
    EXPECT_EQ(gone.failed_files.size(), 2u);
    EXPECT_EQ(gone.failed_files[1].reason, "文件不存在");
    const BatchResult empty = rename_batch(plan({}));
    EXPECT_EQ(empty.success_count(), 0u);
    EXPECT_TRUE(empty.failed_files.empty());
    EXPECT_EQ(batch_status_text(empty), "✓ 成功重命名 0 个文件");
}

TEST_F(BatchTest, RelativeFolderGivesRelativePaths) {
    dir.write("photos/p.jpg");
    // The relative folder resolves against the working directory, so it has to change before the
    // batch runs and stay until the last check.
    test::WorkingDirectory cwd(dir.path());
    const BatchResult result = rename_batch({"photos", "t", "-", {"p.jpg"}});
    // Recorded paths start with the folder as the plan gave it; they are not made absolute.
    EXPECT_EQ(result.rename_operations, (PathPairs{{"photos/p.jpg", "photos/t-p.jpg"}}));
    EXPECT_TRUE(fs::exists("photos/t-p.jpg"));
}

TEST(BatchTexts, QuestionsStatusAndFailureList) {
    EXPECT_EQ(moved_question_text(2), "有 2 个文件不存在，可能已被移动或删除。\n\n是否重新生成预览？");
    // The question names its folder in full; out of date, its first line says what differs.
    const PreviewPlan plan{"/media/卡/DCIM/100NIKON", "trip", "", {"a", "b", "c"}};
    const std::string asked =
        "确认要将 3 个文件重命名吗？\n文件夹: /media/卡/DCIM/100NIKON\n\n格式: trip原文件名";
    const std::pair<PreviewAge, std::string> questions[] = {
        {PreviewAge::current, asked},
        {PreviewAge::other_folder,
         "预览已过期：将重命名预览时的文件夹 /media/卡/DCIM/100NIKON，而不是现在输入的文件夹\n" + asked},
        {PreviewAge::other_format, "预览已过期：将使用预览时的格式 trip原文件名，而不是现在输入的\n" + asked},
        {PreviewAge::other_choice,
         "预览已过期：将重命名预览时列出的文件（不包括隐藏文件），而不是按现在的选择\n" + asked},
    };
    for (const auto& [age, text] : questions) EXPECT_EQ(confirm_question_text(plan, age), text);

    BatchResult result;
    result.rename_operations.push_back("/d/a", "/d/x_a");
    for (int i = 0; i < 100; ++i)
        result.failed_files.push_back({"f" + std::to_string(i), "File exists", "x_f" + std::to_string(i)});
    result.failed_files.push_back({"bad\xff", "文件不存在", "x_bad\xff"});
    EXPECT_EQ(batch_status_text(result), "重命名完成: 1 成功, 101 失败");
    EXPECT_EQ(batch_failure_title(result), "部分文件重命名失败");
    const std::string text = batch_failure_text(result);
    EXPECT_TRUE(text.starts_with(
        "成功重命名 1 个文件，失败 101 个文件:\n\nf0 → x_f0: File exists\nf1 → x_f1: File exists\n"));
    EXPECT_TRUE(text.ends_with("f99 → x_f99: File exists\nbad\uFFFD → x_bad\uFFFD: 文件不存在\n"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 103);
    // Every file failed for one reason: said once. Two reasons: listed.
    BatchResult alike;
    for (int i = 0; i < 70; ++i) alike.failed_files.push_back({"f" + std::to_string(i), "只读文件系统", "x"});
    EXPECT_EQ(batch_failure_title(alike), "文件重命名失败");
    EXPECT_EQ(batch_failure_text(alike), "全部 70 个文件重命名失败: 只读文件系统");
    alike.failed_files.back().reason = "文件不存在";
    EXPECT_EQ(batch_failure_title(alike), "部分文件重命名失败");
}

TEST(NoReplaceRename, RefusesAnExistingTargetAlsoThroughTheLinkWay) {
    TempDir dir;
    dir.write("from", "from");
    dir.write("to", "to");
    const DirHandle cwd{};
    const std::string from = (dir.path() / "from").string(), to = (dir.path() / "to").string();
    EXPECT_EQ(rename_no_replace(cwd, from.c_str(), cwd, to.c_str()), std::errc::file_exists);
    EXPECT_EQ(rename_by_link(cwd, from.c_str(), cwd, to.c_str()), std::errc::file_exists);
    EXPECT_EQ(read_file(to), "to");
    EXPECT_EQ(read_file(from), "from");
    const std::string free = (dir.path() / "free").string();
    EXPECT_FALSE(rename_by_link(cwd, from.c_str(), cwd, free.c_str()));
    EXPECT_EQ(read_file(free), "from");
    EXPECT_FALSE(fs::exists(from));
}

#ifdef __linux__
// exFAT through FUSE offers neither the no-replace flag nor hard links, so the
// rename rests on its last way, a test and a rename: it still refuses a taken
// name when nothing else writes there meanwhile.
TEST(NoReplaceRename, OnExfatThroughFuseTheLastWayStillRefusesATakenNameAndItsCharacters) {
    const test::CardReader card_reader;
    TempDir dir;
    const fs::path image = dir.path() / "stick.img", mounted = dir.path() / "stick";
    fs::create_directory(mounted);
    if (!test::make_image(image, "exfat")) GTEST_SKIP() << "no exFAT tools here";
    test::Card card(image, mounted, "exfat");
    if (!card.in()) GTEST_SKIP() << "no loop devices or FUSE here";
    const std::string from = (mounted / "photo.jpg").string(), to = (mounted / "trip_photo.jpg").string();
    std::ofstream(from) << "photo";
    std::ofstream(to) << "someone else's";
    // Neither the flag nor a link: the last way is the one taken.
    const std::string free = (mounted / "free").string();
    EXPECT_NE(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, free.c_str(), RENAME_NOREPLACE), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(::link(from.c_str(), free.c_str()), 0);
    const DirHandle cwd{};
    EXPECT_EQ(rename_by_link(cwd, from.c_str(), cwd, to.c_str()), std::errc::file_exists);
    EXPECT_EQ(rename_no_replace(cwd, from.c_str(), cwd, to.c_str()), std::errc::file_exists);
    EXPECT_EQ(read_file(to), "someone else's");
    BatchResult result = rename_batch({mounted.string(), "trip", "_", {"photo.jpg"}});
    ASSERT_EQ(result.failed_files.size(), 1u);
    EXPECT_EQ(result.failed_files[0].reason, system_text(EEXIST));
    result = rename_batch({mounted.string(), "x", "_", {"photo.jpg", "trip_photo.jpg"}});
    EXPECT_TRUE(result.failed_files.empty());
    EXPECT_EQ(read_file(mounted / "x_photo.jpg"), "photo");
    EXPECT_EQ(read_file(mounted / "x_trip_photo.jpg"), "someone else's");
    // The stick refuses these characters: the preview says so first, and the
    // batch gives the same reason, not the system's untrue "no such file".
    const PreviewOutcome preview = prepare_preview(mounted.string(), "婚礼:2024?", "_");
    ASSERT_EQ(preview.kind, PreviewOutcome::Kind::ready);
    EXPECT_EQ(preview.status, "预览生成完成，共 2 个文件，2 个新文件名不能使用");
    result = rename_batch(preview.plan);
    ASSERT_EQ(result.failed_files.size(), 2u);
    EXPECT_EQ(result.failed_files[0].reason, "含有不能用于文件名的字符 : ?");
    EXPECT_TRUE(fs::exists(mounted / "x_photo.jpg"));
}
// A share of a folder on an exFAT disk (a router's USB disk): the server
// refuses the flag and links, and sshfs says EACCES for the link. That is no
// refused file: the last way renames there, asked for once per batch (no
// renames nothing), and still refuses a taken name. The preview names both
// drives as ones that cannot refuse a taken name themselves.
TEST(NoReplaceRename, OnAShareOfAnExfatDiskARefusedLinkTakesTheLastWayAfterTheQuestion) {
    const test::CardReader card_reader;
    TempDir dir;
    const fs::path image = dir.path() / "disk.img", disk = dir.path() / "disk",
                   share_at = dir.path() / "share";
    fs::create_directory(disk);
    if (!test::make_image(image, "exfat")) GTEST_SKIP() << "no exFAT tools here";
    const test::Card card(image, disk, "exfat");
    if (!card.in()) GTEST_SKIP() << "no loop devices or FUSE here";
    test::LoopbackShare share(disk);
    if (!share.up() || !share.mount_at(share_at)) GTEST_SKIP() << "no sshd or sshfs here";
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "trip_c.jpg"}) std::ofstream(disk / name) << name;
    errno = 0;
    EXPECT_NE(::link((share_at / "a.jpg").c_str(), (share_at / "linked").c_str()), 0);
    EXPECT_EQ(errno, EACCES) << "sshfs's answer for a server that takes no links";
    EXPECT_EQ(name_rules_of(share_at.string()).unguarded_drive, "sshfs");
    EXPECT_EQ(name_rules_of(disk.string()).unguarded_drive, "FUSE 驱动的 exFAT");
    EXPECT_EQ(name_rules_of(dir.str()).unguarded_drive, "");
    const PreviewOutcome preview = prepare_preview(share_at.string(), "trip", "_");
    ASSERT_EQ(preview.kind, PreviewOutcome::Kind::ready);
    std::string shown;
    for (const TextSegment& segment : preview.segments) shown += segment.text;
    EXPECT_NE(
        shown.find("警告: 这个驱动器（sshfs）不能自己拒绝已被占用的文件名；其他程序同时写入时可能被覆盖"),
        std::string::npos)
        << shown;
    const PreviewPlan plan{share_at.string(), "trip", "_", {"a.jpg", "b.jpg", "c.jpg"}};
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        int asked = 0;
        const BatchResult result = rename_batch(plan, nullptr, {}, {}, {}, [&] {
            ++asked;
            return yes;
        });
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(result.cancelled, !yes);
        EXPECT_EQ(result.success_count(), yes ? 2u : 0u);
        EXPECT_EQ(result.untouched, yes ? 0u : 3u);
        if (yes) {
            ASSERT_EQ(result.failed_files.size(), 1u);
            EXPECT_EQ(result.failed_files[0].reason, system_text(EEXIST));
            EXPECT_EQ(read_file(disk / "trip_a.jpg"), "a.jpg");
            EXPECT_EQ(read_file(disk / "trip_c.jpg"), "trip_c.jpg");
        } else {
            EXPECT_TRUE(fs::exists(disk / "a.jpg"));
        }
    }
}
#endif

}  // namespace
}  // namespace kestova
