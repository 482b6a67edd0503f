#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "state/file_io.hpp"
#include "state/undo_codec.hpp"
#include "state/undo_store.hpp"
#include "support/system_text.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;

class UndoStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = (dir.path() / "kestova_undo.pkl").string();
    UndoRecord record{{{"/d/a", "/d/x_a"}, {"/d/\xff", "/d/x_\xff"}}, "/d", 3};
};

TEST_F(UndoStoreTest, SavedRecordLoadsBack) {
    EXPECT_TRUE(save_undo_record(path, record));
    const UndoLoad loaded = load_undo_record(path);
    EXPECT_FALSE(loaded.error);
    EXPECT_EQ(loaded.record, record);
}

TEST_F(UndoStoreTest, NoFileIsNoRecordAndNoError) {
    const UndoLoad loaded = load_undo_record(path);
    EXPECT_FALSE(loaded.record);
    EXPECT_FALSE(loaded.error);
}

// Damaged is what was read and found wrong; what could not be read now is
// told apart, so that its owner keeps it for a start that can.
TEST_F(UndoStoreTest, DamagedOrUnreadableFileIsAnErrorAndStays) {
    for (const std::string& content :
         {std::string(), std::string("\x80\x03"), encode_undo_record(record) + "x"}) {
        dir.write("kestova_undo.pkl", content);
        const UndoLoad loaded = load_undo_record(path);
        EXPECT_FALSE(loaded.record);
        EXPECT_TRUE(loaded.error);
        EXPECT_EQ(loaded.fault, UndoLoad::Fault::damaged);
        EXPECT_EQ(test::read_file(path), content);
    }
    const std::string whole = encode_undo_record(record);
    dir.write("kestova_undo.pkl", whole);
    EXPECT_EQ(load_undo_record(path, whole.size() - 1).fault, UndoLoad::Fault::unreadable);
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_TRUE(load_undo_record(path).error);
    EXPECT_EQ(load_undo_record(path).fault, UndoLoad::Fault::unreadable);
}

// Six gibibytes whose first frame claims them all and whose rest is zeros:
// refused at the first byte that cannot belong to a record, having read one
// block of it.
TEST_F(UndoStoreTest, AHugeFileIsRefusedAtItsFirstWrongByteWithoutBeingHeld) {
    const std::uint64_t size = std::uint64_t{6} << 30;
    std::string head = "\x80\x04\x95";
    for (int i = 0; i < 8; ++i) head.push_back(static_cast<char>(((size - 11) >> (8 * i)) & 0xFF));
    dir.write("kestova_undo.pkl", head);
    fs::resize_file(path, size);  // sparse: no disk taken
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const UndoLoad loaded = load_undo_record(path, size);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(loaded.error, "应为空映射（位于第 2 字节）");
    EXPECT_EQ(loaded.fault, UndoLoad::Fault::damaged);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes more at the peak";
}

// A text is a path: a first text that declares three gibibytes (in a sparse
// file that takes none) is damage at its length, before a byte of it is read;
// the longest path any system takes still reads.
TEST_F(UndoStoreTest, ATextLongerThanAnyPathIsRefusedAtItsLength) {
    const std::string start = std::string("\x80\x04\x7d\x94\x28\x8c\x0aoperations\x94\x5d\x94", 20);
    const auto long_text = [](std::uint64_t length) {
        std::string op = "\x58";
        for (int i = 0; i < 4; ++i) op.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
        return op;
    };
    const std::uint64_t huge = std::uint64_t{3} << 30;
    dir.write("kestova_undo.pkl", start + long_text(huge));
    fs::resize_file(path, start.size() + 5 + huge + 40);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const UndoLoad loaded = load_undo_record(path, std::uint64_t{8} << 30);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(loaded.error, "文本比任何路径都长（位于第 20 字节）");
    EXPECT_EQ(loaded.fault, UndoLoad::Fault::damaged);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes more at the peak";
    // 32,767 UTF-16 units of Windows' longest path, three bytes each at most.
    for (const std::uint64_t length : {98'301u, 98'302u}) {
        const UndoRecord longest{{{std::string(length, 'a'), "b"}}, "/d", 1};
        const UndoLoad read = (save_undo_record(path, longest), load_undo_record(path));
        EXPECT_EQ(read.record.has_value(), length == 98'301u) << length;
    }
}

// Running out of memory while a whole record is read: the reason in words,
// and the file counts as unreadable now, not damaged.
// AddressSanitizer's operator new never throws, so the test command runs this
// one in a build of the core without sanitizers.
TEST_F(UndoStoreTest, RunningOutOfMemoryIsUnreadableWithAReason) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the process instead of throwing std::bad_alloc";
#endif
    UndoRecord large{{}, "/d", 0};
    for (int i = 0; i < 200'000; ++i)
        large.operations.push_back("/d/" + std::string(200, 'a') + std::to_string(i),
                                   "/d/x_" + std::to_string(i));
    ASSERT_TRUE(save_undo_record(path, large));
    const std::string outcome = test::in_child([&] {
        rlimit data{};
        ::getrlimit(RLIMIT_DATA, &data);
        data.rlim_cur = static_cast<rlim_t>(test::data_in_use() + (16 << 20));
        if (::setrlimit(RLIMIT_DATA, &data) != 0) return std::string("no limit");
        // Past the bound this limit gives, to meet the shortage itself.
        const UndoLoad loaded = load_undo_record(path, UINT64_MAX);
        return std::string(loaded.fault == UndoLoad::Fault::unreadable ? "unreadable: " : "other: ") +
               loaded.error.value_or("");
    });
    EXPECT_EQ(outcome, "unreadable: " + test::system_text(ENOMEM));
    EXPECT_TRUE(fs::exists(path));
}

// A container's memory limit, not the machine's memory, bounds what a record
// may take; so does the process's own limit, below.
TEST(UndoRecordLimit, IsHalfTheMemoryThisProcessMayReallyUse) {
    const std::string in_group = test::in_child([] {
        if (!test::join_memory_cgroup(400u << 20)) return std::string("no group");
        return std::to_string(undo_record_limit());
    });
    if (in_group == "no group") GTEST_SKIP() << "no memory control group can be made here";
    EXPECT_EQ(in_group, std::to_string(200u << 20));
}

// AddressSanitizer maps terabytes of shadow memory as data, past any real
// RLIMIT_DATA: the test command runs this one without sanitizers.
TEST(UndoRecordLimit, IsHalfTheDataLimitOfThisProcess) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own mappings pass any real data limit";
#endif
    const std::string with_rlimit = test::in_child([] {
        rlimit data{};
        ::getrlimit(RLIMIT_DATA, &data);
        data.rlim_cur = rlim_t{3} << 30;
        if (::setrlimit(RLIMIT_DATA, &data) != 0) return std::string("no limit");
        return std::to_string(undo_record_limit());
    });
    EXPECT_EQ(with_rlimit, std::to_string(std::min(std::uint64_t{3} << 29, physical_memory_bytes() / 2)));
}

// Every limit the process runs under counts, the least of them: a group
// above its own, the data limit beside a group's, the address space alone.
// Run without sanitizers, like the test above.
TEST(UndoRecordLimit, ParentGroupsTheDataLimitAndTheAddressSpaceCount) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own mappings pass any real data or address-space limit";
#endif
    const auto limit_with = [](const std::function<bool()>& set) {
        return test::in_child(
            [&] { return set() ? std::to_string(undo_record_limit()) : std::string("none"); });
    };
    const auto set_rlimit = [](int resource, std::uint64_t bytes) {
        rlimit limit{};
        ::getrlimit(resource, &limit);
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        return ::setrlimit(resource, &limit) == 0;
    };
    const std::uint64_t half_memory = physical_memory_bytes() / 2;
    const std::string below = limit_with([] { return test::join_memory_cgroup(400u << 20, true); });
    const std::string group_and_data = limit_with([&] {
        return test::join_memory_cgroup(400u << 20) && set_rlimit(RLIMIT_DATA, std::uint64_t{256} << 20);
    });
    if (below == "none" || group_and_data == "none")
        GTEST_SKIP() << "no memory control group can be made here";
    EXPECT_EQ(below, std::to_string(200u << 20));
    EXPECT_EQ(group_and_data, std::to_string(128u << 20));
    const std::string address_space =
        limit_with([&] { return set_rlimit(RLIMIT_AS, std::uint64_t{6} << 30); });
    EXPECT_EQ(address_space, std::to_string(std::min(std::uint64_t{3} << 30, half_memory)));
}

// A new batch's record that cannot be saved takes the old one with it; a
// shorter record of the same batch (after an undo) leaves it.
TEST_F(UndoStoreTest, FailedSaveRemovesTheOldFileSoNoStaleRecordIsOffered) {
    ASSERT_TRUE(save_undo_record(path, record));
    // A disk that refuses to take more: writes past 64 bytes fail.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit tight = previous;
    tight.rlim_cur = 64;
    ::setrlimit(RLIMIT_FSIZE, &tight);
    const UndoRecord larger{{{std::string(200, 'a'), "b"}}, "/d", 1};
    const bool kept = save_undo_record(path, larger, OnFailure::keep_old);
    const UndoLoad old_after_kept = load_undo_record(path);
    const bool saved = save_undo_record(path, larger);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_FALSE(kept);
    EXPECT_EQ(old_after_kept.record, record);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
}

TEST_F(UndoStoreTest, RemoveIsSilentWhenThereIsNothingAndSparesFolders) {
    remove_undo_record(path);
    ASSERT_TRUE(save_undo_record(path, record));
    remove_undo_record(path);
    EXPECT_FALSE(fs::exists(path));
    fs::create_directory(path);
    remove_undo_record(path);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_FALSE(save_undo_record(path, record));
}

}  // namespace
}  // namespace kestova
