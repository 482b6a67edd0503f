// The core's Windows branches, run under Wine: paths with drive letters and
// backslashes, UTF-16 names with unpaired surrogates in the undo record, the
// no-replace move and a whole batch and undo on real files.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/file_manager.hpp"
#include "desktop/hand_over.hpp"
#include "journal/batch_journal.hpp"
#include "journal/undo_history.hpp"
#include "names/file_identity.hpp"
#include "names/stored_text.hpp"
#include "names/system_text.hpp"
#include "renaming/batch.hpp"
#include "renaming/folder_handle.hpp"
#include "renaming/folder_scan.hpp"
#include "renaming/name_rules.hpp"
#include "renaming/naming_rule.hpp"
#include "renaming/no_replace_rename.hpp"
#include "renaming/preview.hpp"
#include "renaming/progress.hpp"
#include "renaming/undo.hpp"
#include "state/file_io.hpp"
#include "state/instance_lock.hpp"
#include "state/settings.hpp"
#include "state/undo_codec.hpp"
#include "state/undo_store.hpp"
#include "support/temp_dir.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

TEST(WindowsPaths, JoinAndLastComponentKnowDrivesAndBothSeparators) {
    struct Case {
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* joined;
        const wchar_t* last;  // of the folder
    };
    const Case cases[] = {
        {L"C:\\photos", L"a.jpg", L"C:\\photos\\a.jpg", L"photos"},
        {L"C:\\photos\\", L"a.jpg", L"C:\\photos\\a.jpg", L""},
        {L"C:/photos/trip", L"a.jpg", L"C:/photos/trip\\a.jpg", L"trip"},
        {L"C:/photos/", L"a.jpg", L"C:/photos/a.jpg", L""},
        {L"C:\\", L"a.jpg", L"C:\\a.jpg", L""},
        {L"D:", L"a.jpg", L"D:a.jpg", L"D:"},
        {L"\\\\server\\share", L"a.jpg", L"\\\\server\\share\\a.jpg", L"share"},
        {L"photos", L"照片.jpg", L"photos\\照片.jpg", L"photos"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(join_path(c.folder, c.name), c.joined) << fs::path(c.folder).string();
        EXPECT_EQ(last_component(c.folder), c.last) << fs::path(c.folder).string();
    }
}

TEST(WindowsRename, TheMoveNeverReplacesAndHandlesAreFullPaths) {
    test::TempDir dir;
    write(dir.path() / "a.txt", "A");
    write(dir.path() / "b.txt", "B");
    const NativeString a = (dir.path() / "a.txt").native(), b = (dir.path() / "b.txt").native(),
                       c = (dir.path() / L"中文.txt").native();
    EXPECT_TRUE(rename_no_replace({}, a.c_str(), {}, b.c_str()));
    EXPECT_EQ(test::read_file(dir.path() / "a.txt"), "A");
    EXPECT_EQ(test::read_file(dir.path() / "b.txt"), "B");
    EXPECT_FALSE(rename_no_replace({}, a.c_str(), {}, c.c_str()));
    EXPECT_EQ(test::read_file(dir.path() / L"中文.txt"), "A");

    const FolderHandle folder(dir.path().native());
    EXPECT_FALSE(folder.is_open());
    NativeString scratch;
    // The long form, which passes the 260-character limit.
    EXPECT_EQ(NativeString(folder.resolve(L"b.txt", scratch)), L"\\\\?\\" + b);
    EXPECT_TRUE(folder.exists(L"中文.txt"));
    EXPECT_FALSE(folder.exists(L"a.txt"));
    EXPECT_FALSE(folder.exists(NativeString(L"b\0x", 3)));
}

TEST(WindowsBatch, PreviewBatchJournalAndUndoOnRealFiles) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "photos");
    for (const wchar_t* name : {L"海边 日落.png", L"IMG_0001.jpg", L"notes.txt"})
        write(dir.path() / "photos" / name, fs::path(name).string());
    fs::create_directory(dir.path() / "photos" / "sub");
    const NativeString folder = (dir.path() / "photos").native() + L"\\";
    const PreviewOutcome preview = prepare_preview(folder, L"trip", L"_");
    ASSERT_EQ(preview.kind, PreviewOutcome::Kind::ready);
    ASSERT_EQ(preview.plan.files.size(), 3u);

    const std::string journal = (dir.path() / "kestova_batch.journal").string();
    ASSERT_TRUE(write_batch_journal(journal, preview.plan, 3));
    BatchResult result = rename_batch(preview.plan);
    EXPECT_TRUE(result.failed_files.empty());
    EXPECT_EQ(test::read_file(dir.path() / "photos" / L"trip_海边 日落.png"),
              fs::path(L"海边 日落.png").string());
    const UndoRecord record{std::move(result.rename_operations), folder, 3};
    EXPECT_EQ(record.operations.old_path(0).joined().substr(0, folder.size()), folder);

    // The journal knows its folder by volume and file index: another folder
    // of the same name, holding the same new names, is not it.
    EXPECT_EQ(recover_journal(journal).kind, JournalRecovery::Kind::recovered);
    fs::rename(dir.path() / "photos", dir.path() / "away");
    fs::create_directory(dir.path() / "photos");
    write(dir.path() / "photos" / L"trip_IMG_0001.jpg", "another");
    EXPECT_EQ(recover_journal(journal).kind, JournalRecovery::Kind::another_folder);
    fs::remove_all(dir.path() / "photos");
    fs::rename(dir.path() / "away", dir.path() / "photos");
    EXPECT_TRUE(same_entry(folder, (dir.path() / "photos" / ".").native()));
    const std::string undo_file = (dir.path() / "kestova_undo.pkl").string();
    ASSERT_TRUE(finish_batch_journal(journal, undo_file, record, true));
    EXPECT_FALSE(fs::exists(journal));

    const UndoLoad loaded = load_undo_record(undo_file);
    ASSERT_TRUE(loaded.record) << loaded.error.value_or("");
    EXPECT_EQ(*loaded.record, record);
    const UndoOutcome undone = undo_renames(loaded.record->operations);
    EXPECT_EQ(undone.success_count, 3u);
    EXPECT_TRUE(fs::exists(dir.path() / "photos" / L"海边 日落.png"));
}

// A second start's folder and files handed to the running one through the
// data folder's named pipe: whole (Chinese and a trailing dot kept), answered,
// and the pipe open again for the next; no pipe, no hand-over.
TEST(WindowsHandOver, TheRequestArrivesThroughThePipe) {
    test::TempDir dir;
    const test::WorkingDirectory cwd(dir.path());
    StartRequest request;
    request.kind = StartRequest::Kind::files;
    request.folder = L"C:\\照片\\end.";
    request.files = {L"海边.jpg", L"b.jpg"};
    EXPECT_FALSE(hand_over(kHandOverFileName, request)) << "nothing listens yet";
    HandOverPort port(kHandOverFileName);
    ASSERT_NE(port.event(), nullptr);
    for (int round = 0; round < 2; ++round) {
        bool handed = false;
        std::thread second_start([&] { handed = hand_over(kHandOverFileName, request); });
        ASSERT_EQ(::WaitForSingleObject(static_cast<HANDLE>(port.event()), 5000), WAIT_OBJECT_0);
        const std::optional<StartRequest> taken = port.take();
        second_start.join();
        ASSERT_TRUE(taken) << "round " << round;
        EXPECT_TRUE(handed);
        EXPECT_EQ(taken->folder, request.folder);
        EXPECT_EQ(taken->files, request.files);
    }
}

// The drive letter K: of the test script's own, which its watcher takes away
// or gives back when a file named "away" or "back" appears in the folder
// KESTOVA_LETTER_SIGNALS names (as a stick's letter goes when it is pulled).
bool letter_is(bool there) { return (::GetFileAttributesW(L"K:\\") != INVALID_FILE_ATTRIBUTES) == there; }
bool ask_letter(const wchar_t* what, bool there_after) {
    std::ofstream(fs::path(_wgetenv(L"KESTOVA_LETTER_SIGNALS")) / what);
    for (int i = 0; i < 500 && !letter_is(there_after); ++i) ::Sleep(20);
    return letter_is(there_after);
}

// Takes the letter away once, before the file with that place.
class LetterAwayAt : public Progress {
public:
    explicit LetterAwayAt(std::size_t at) : at_(at) {}
    bool stop_before(std::size_t done) override {
        if (done == at_) taken = ask_letter(L"away", false);
        return false;
    }
    void show(std::size_t, std::size_t) override {}
    bool taken = false;

private:
    std::size_t at_;
};

// A drive letter taken away mid-batch and mid-undo (Windows then says "path
// not found" for every file left, no drive's error): each stops there and
// keeps what is left, and neither calls a file on the drive missing.
TEST(WindowsDriveGone, ALetterTakenAwayStopsABatchAndAnUndo) {
    if (_wgetenv(L"KESTOVA_LETTER_SIGNALS") == nullptr || !letter_is(true))
        GTEST_SKIP() << "no drive letter to take away (KESTOVA_LETTER_SIGNALS)";
    const fs::path folder = L"K:\\照片";
    fs::remove_all(folder);
    fs::create_directory(folder);
    PreviewPlan plan{folder.native(), L"trip", L"_", {}};
    for (int i = 0; i < 300; ++i) {
        plan.files.push_back(L"IMG_" + std::to_wstring(i) + L".jpg");
        write(folder / plan.files.back(), "photo");
    }
    LetterAwayAt batch_away(100);
    BatchResult result = rename_batch(plan, &batch_away);
    ASSERT_TRUE(batch_away.taken);
    EXPECT_TRUE(result.drive_gone);
    EXPECT_EQ(result.success_count(), 100u);
    EXPECT_EQ(result.untouched, 200u);
    EXPECT_TRUE(result.failed_files.empty()) << result.failed_files.front().reason;
    ASSERT_TRUE(ask_letter(L"back", true));
    LetterAwayAt undo_away(40);
    const UndoOutcome undone = undo_renames(result.rename_operations, &undo_away);
    ASSERT_TRUE(undo_away.taken);
    EXPECT_TRUE(undone.drive_gone);
    EXPECT_EQ(undone.success_count, 40u);
    EXPECT_EQ(undone.untouched, 60u);
    EXPECT_EQ(undone.left.size(), 60u);
    EXPECT_TRUE(undone.failed_operations.empty()) << undone.failed_operations.front().reason;
    ASSERT_TRUE(ask_letter(L"back", true));
    EXPECT_EQ(undo_renames(undone.left).success_count, 60u);
    EXPECT_TRUE(fs::exists(folder / L"IMG_0.jpg"));
    fs::remove_all(folder);
}

// On Windows both separators would move the file: a\b and a/b fail, and the
// file stays where it was.
TEST(WindowsBatch, ASeparatorInTheNewNameFailsThatFile) {
    test::TempDir dir;
    fs::create_directory(dir.path() / L"a");
    write(dir.path() / L"照片.jpg", "P");
    for (const wchar_t* prefix : {L"a\\b", L"a/b", L"..\\"}) {
        const BatchResult result = rename_batch({dir.path().native(), prefix, L"_", {L"照片.jpg"}});
        ASSERT_EQ(result.failed_files.size(), 1u);
        EXPECT_EQ(result.failed_files[0].reason, kSeparatorInNameReason);
        EXPECT_EQ(test::read_file(dir.path() / L"照片.jpg"), "P");
        EXPECT_TRUE(fs::is_empty(dir.path() / L"a"));
    }
}

// A colon makes a new name a path on a drive ("C:_a.jpg" lands in drive C:'s
// own folder) or a file's data stream: each such file is refused before any
// rename and stays, and nothing appears in the working folder.
TEST(WindowsBatch, AColonOrADeviceNameInTheNewNameFailsThatFileBeforeAnyRename) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "photos");
    fs::create_directory(dir.path() / "work");
    write(dir.path() / "photos" / "a.jpg", "A");
    write(dir.path() / "photos" / "txt", "T");
    test::WorkingDirectory cwd(dir.path() / "work");
    const NativeString folder = (dir.path() / "photos").native();
    struct Case {
        const wchar_t* prefix;
        const wchar_t* connector;
        const char* reason;
    };
    const Case cases[] = {{L"C:", L"_", kDriveOrStreamReason},
                          {L"trip", L":", kDriveOrStreamReason},
                          {L"CON", L".", kDeviceNameReason}};
    for (const Case& c : cases) {
        const BatchResult result = rename_batch({folder, c.prefix, c.connector, {L"txt"}});
        ASSERT_EQ(result.failed_files.size(), 1u);
        EXPECT_EQ(result.failed_files[0].reason, c.reason) << fs::path(c.prefix).string();
        EXPECT_EQ(test::read_file(dir.path() / "photos" / "txt"), "T");
    }
    EXPECT_TRUE(fs::is_empty(dir.path() / "work"));
    // The preview says it first, for every file.
    const PreviewOutcome preview = prepare_preview(folder, L"C:", L"_");
    ASSERT_EQ(preview.kind, PreviewOutcome::Kind::ready);
    EXPECT_EQ(preview.status, "预览生成完成，共 2 个文件，2 个新文件名不能使用");
}

// A folder whose full path passes 260 characters (20 levels of Chinese
// names), with a name that ends in a dot: listed, previewed, renamed and
// undone like any other.
TEST(WindowsLongPaths, AFolderPastTheLimitPreviewsRenamesAndUndoes) {
    test::TempDir dir;
    NativeString folder = dir.path().native();
    for (int level = 0; level < 20; ++level) {
        folder += L"\\第" + std::to_wstring(level) + L"层2024年春节全家旅行照片与扫描件";
        ASSERT_TRUE(::CreateDirectoryW(system_path(folder).c_str(), nullptr)) << ::GetLastError();
    }
    ASSERT_GT(folder.size(), 380u);
    const auto create = [&](const wchar_t* name) {
        const HANDLE h = ::CreateFileW(system_path(folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
        ::CloseHandle(h);
    };
    const auto there = [&](const wchar_t* name) {
        return ::GetFileAttributesW(system_path(folder + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    create(L"海边.jpg");
    create(L"report.");
    EXPECT_TRUE(entry_exists(folder));
    EXPECT_TRUE(identity_of(folder).has_value());
    const PreviewOutcome preview = prepare_preview(folder, L"trip", L"_");
    ASSERT_EQ(preview.kind, PreviewOutcome::Kind::ready);
    EXPECT_EQ(preview.status, "预览生成完成，共 2 个文件");

    BatchResult result = rename_batch(preview.plan);
    EXPECT_TRUE(result.failed_files.empty())
        << (result.failed_files.empty() ? "" : result.failed_files[0].reason);
    EXPECT_TRUE(there(L"trip_海边.jpg"));
    EXPECT_TRUE(there(L"trip_report."));
    EXPECT_FALSE(there(L"report."));
    const UndoOutcome undone = undo_renames(result.rename_operations);
    EXPECT_EQ(undone.success_count, 2u);
    EXPECT_TRUE(there(L"海边.jpg"));
    EXPECT_TRUE(there(L"report."));
    // Taken apart from the inside out, as the long form alone can.
    for (const wchar_t* name : {L"海边.jpg", L"report."})
        ::DeleteFileW(system_path(folder + L"\\" + name).c_str());
    for (int level = 0; level < 20; ++level) {
        ::RemoveDirectoryW(system_path(folder).c_str());
        folder.resize(last_separator(folder));
    }
}

// Names and folders that end in a dot or a space, which Windows' own path
// handling cuts: the long form keeps every one of them, so a batch cut off
// among them is recovered, and a batch in such a folder is undone.
TEST(WindowsLongPaths, NamesAndFoldersEndingInADotOrASpaceAreRecoveredAndUndone) {
    test::TempDir dir;
    const NativeString base = dir.path().native();
    EXPECT_EQ(system_path(L"C:\\测试\\2024.\\a. "), L"\\\\?\\C:\\测试\\2024.\\a. ");
    EXPECT_EQ(system_path(L"C:/测试/./x/../2024. /"), L"\\\\?\\C:\\测试\\2024. \\");
    EXPECT_EQ(system_path(L"\\\\server\\share\\..\\a."), L"\\\\?\\UNC\\server\\share\\a.");
    for (const NativeString& folder : {base + L"\\照片", base + L"\\2024.", base + L"\\旅行 "}) {
        SCOPED_TRACE(fs::path(folder).string());
        ASSERT_TRUE(::CreateDirectoryW(system_path(folder).c_str(), nullptr)) << ::GetLastError();
        const auto create = [&](const NativeString& name) {
            const HANDLE h = ::CreateFileW(system_path(folder + L"\\" + name).c_str(), GENERIC_WRITE, 0,
                                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
            ::CloseHandle(h);
        };
        PreviewPlan plan{folder, L"trip", L"_", {}};
        for (int i = 0; i < 6; ++i) {
            plan.files.push_back(L"IMG_" + std::to_wstring(i) +
                                 (i % 3 == 0   ? L"."
                                  : i % 3 == 1 ? L" "
                                               : L".jpg"));
            create(NativeString(plan.files.back()));
        }
        EXPECT_TRUE(FolderHandle(folder).reachable());
        const std::string journal = (dir.path() / "kestova_batch.journal").string();
        ASSERT_TRUE(write_batch_journal(journal, plan, 6));
        PreviewPlan first_four = plan;
        first_four.files.keep_where([](std::size_t i, NativeView) { return i < 4; });
        ASSERT_EQ(rename_batch(first_four).success_count(), 4u);  // then the batch was cut off
        const JournalRecovery found = recover_journal(journal);
        ASSERT_EQ(found.kind, JournalRecovery::Kind::recovered);
        ASSERT_EQ(found.record->operations.size(), 4u);
        EXPECT_TRUE(holds_a_new_name(found.record->operations));
        // Into the history and out again, through its index and its line; its
        // folder known by its identity, in the long form.
        const auto data = [&](const char* name) { return (dir.path() / name).string(); };
        UndoRecord kept;
        {
            UndoHistory history(data("kestova_undo.pkl"), journal, data("kestova_history"));
            history.open();
            HistoryEntry entry;
            entry.folder = folder;
            entry.identity = found.identity;
            ASSERT_TRUE(history.add_batch(entry, *found.record, false));
            ASSERT_TRUE(history.add_batch(HistoryEntry{}, UndoRecord{{{L"x", L"y"}}, L"", 1}, false));
            UndoHistory reopened(data("kestova_undo.pkl"), journal, data("kestova_history"));
            reopened.open();
            ASSERT_EQ(reopened.entries().size(), 2u);
            EXPECT_EQ(reopened.entries()[0].folder, folder);
            ASSERT_TRUE(reopened.entries()[0].identity);
            EXPECT_EQ(judge_folder(folder, *reopened.entries()[0].identity).belongs, Belongs::yes);
            kept = *reopened.load(reopened.entries()[0].id, 1 << 20).record;
        }
        fs::remove_all(dir.path() / "kestova_history");
        fs::remove(dir.path() / "kestova_undo.pkl");
        EXPECT_EQ(kept, *found.record);
        const UndoOutcome undone = undo_renames(kept.operations);
        EXPECT_EQ(undone.success_count, 4u);
        EXPECT_TRUE(undone.failed_operations.empty())
            << (undone.failed_operations.empty() ? "" : undone.failed_operations[0].reason);
        for (const NativeView name : plan.files)
            EXPECT_NE(::GetFileAttributesW(system_path(folder + L"\\" + NativeString(name)).c_str()),
                      INVALID_FILE_ATTRIBUTES)
                << fs::path(name).string();
        fs::remove(journal);
        // Taken apart through the long form, as nothing else can.
        for (const NativeView name : plan.files)
            ::DeleteFileW(system_path(folder + L"\\" + NativeString(name)).c_str());
        ::RemoveDirectoryW(system_path(folder).c_str());
    }
}

// desktop.ini and Thumbs.db, hidden and system at once, keep their names
// always, as Explorer keeps them out of sight. A file only hidden, a name with
// a dot first and Windows' own ehthumbs.db are left out unless asked for; a
// file only system is renamed.
TEST(WindowsScan, HiddenFilesAreLeftOutUnlessAskedForAndHiddenSystemOnesAlways) {
    test::TempDir dir;
    const struct {
        const wchar_t* name;
        DWORD attributes;
    } files[] = {{L"desktop.ini", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
                 {L"Thumbs.db", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
                 {L"hidden.txt", FILE_ATTRIBUTE_HIDDEN},
                 {L"EHTHUMBS.DB", FILE_ATTRIBUTE_NORMAL},
                 {L".dot", FILE_ATTRIBUTE_NORMAL},
                 {L"system.txt", FILE_ATTRIBUTE_SYSTEM},
                 {L"plain.txt", FILE_ATTRIBUTE_NORMAL}};
    for (const auto& f : files) {
        write(dir.path() / f.name, "x");
        ASSERT_TRUE(::SetFileAttributesW((dir.path() / f.name).c_str(), f.attributes));
    }
    const auto planned = [&](bool include_hidden) {
        const PreviewOutcome preview =
            prepare_preview(dir.path().native(), L"trip", L"_", {}, nullptr, include_hidden);
        std::vector<NativeString> names = preview.plan.files.to_vector();
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(planned(false), (std::vector<NativeString>{L"plain.txt", L"system.txt"}));
    EXPECT_EQ(planned(true), (std::vector<NativeString>{L".dot", L"EHTHUMBS.DB", L"hidden.txt", L"plain.txt",
                                                        L"system.txt"}));
    const PreviewOutcome preview = prepare_preview(dir.path().native(), L"trip", L"_", {}, nullptr, true);
    EXPECT_TRUE(rename_batch(preview.plan).failed_files.empty());
    EXPECT_TRUE(fs::exists(dir.path() / L"desktop.ini"));
    EXPECT_TRUE(fs::exists(dir.path() / L"Thumbs.db"));
    EXPECT_TRUE(fs::exists(dir.path() / L"trip_hidden.txt"));
}

// A file replaced by a folder after the preview is there, but no file: the
// check tells it from its one listing, and the batch leaves it alone.
TEST(WindowsScan, AFolderInAFilesPlaceIsNotRenamed) {
    test::TempDir dir;
    for (const wchar_t* name : {L"a.jpg", L"b.jpg"}) write(dir.path() / name, "x");
    const PreviewOutcome preview = prepare_preview(dir.path().native(), L"trip", L"_");
    fs::remove(dir.path() / L"b.jpg");
    fs::create_directory(dir.path() / L"b.jpg");
    const auto checked =
        count_missing(preview.plan.folder_path, preview.plan.files, nullptr, &preview.plan.seen_as_file);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->missing, 0u);
    ASSERT_EQ(checked->not_files.size(), 1u);
    const BatchResult result = rename_batch(preview.plan, nullptr, {}, {}, checked->not_files);
    ASSERT_EQ(result.failed_files.size(), 1u);
    EXPECT_EQ(result.failed_files[0].name, L"b.jpg");
    EXPECT_EQ(result.failed_files[0].reason, kNotAFileReason);
    EXPECT_TRUE(fs::is_directory(dir.path() / L"b.jpg"));
    EXPECT_TRUE(fs::exists(dir.path() / L"trip_a.jpg"));
}

TEST(WindowsInstanceLock, OneHolderPerFileUntilItLetsGo) {
    test::TempDir dir;
    const std::string path = (dir.path() / "kestova.lock").string();
    {
        const InstanceLock first(path);
        EXPECT_EQ(first.state(), InstanceLock::State::held);
        EXPECT_EQ(InstanceLock(path).state(), InstanceLock::State::held_elsewhere);
        // The holder is named past the locked byte, where another may read it.
        EXPECT_EQ(lock_holder(path), std::optional<std::int64_t>{::GetCurrentProcessId()});
        // While held, the lock file can be neither moved (to the Recycle Bin)
        // nor deleted, so no second start finds it gone.
        const std::wstring wide = fs::u8path(path).wstring();
        EXPECT_FALSE(::MoveFileExW(wide.c_str(), (wide + L".moved").c_str(), 0));
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(::DeleteFileW(wide.c_str()));
        EXPECT_EQ(InstanceLock(path).state(), InstanceLock::State::held_elsewhere);
    }
    EXPECT_EQ(InstanceLock(path).state(), InstanceLock::State::held);
}

// An unpaired surrogate in a UTF-16 name is stored in its three-byte form and
// comes back as the same name.
TEST(WindowsStoredText, UnpairedSurrogatesSurviveTheRecord) {
    const NativeString lone_high =
                           L"C:\\d\\a\xD800"
                           L"b",
                       lone_low = L"C:\\d\\x_\xDC80";
    std::string scratch;
    EXPECT_EQ(std::string(stored_view(lone_high, scratch)),
              "C:\\d\\a\xED\xA0\x80"
              "b");
    const UndoRecord record{
        {{lone_high, lone_low}, {L"C:\\d\\\U0001F600", L"C:\\d\\x_\U0001F600"}}, L"C:\\d", 2};
    const std::string bytes = encode_undo_record(record);
    std::string error;
    const auto decoded = decode_undo_record(bytes, error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(*decoded, record);
    EXPECT_NE(bytes.find("\xF0\x9F\x98\x80"), std::string::npos);  // a real pair is one character
}

TEST(WindowsDataFiles, SettingsEndLinesInCrLfAndSavesReplaceWhole) {
    const std::string bytes = encode_settings({"C:\\photos\\trip", "_", ""});
    EXPECT_EQ(bytes.size(), 110u);  // the 108 of the worked example and two doubled backslashes
    EXPECT_NE(bytes.find("{\r\n  \"folder\": \"C:\\\\photos\\\\trip\",\r\n"), std::string::npos);

    test::TempDir dir;
    const std::string path = (dir.path() / "kestova_config.json").string();
    ASSERT_TRUE(save_settings(path, {"/x", "-", "~"}));
    ASSERT_TRUE(save_settings(path, {"/y", "_", ""}));
    EXPECT_EQ(load_settings(path).settings, (Settings{"/y", "_", ""}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    fs::create_directory(dir.path() / "folder.json");
    EXPECT_TRUE(load_settings((dir.path() / "folder.json").string()).error);
}

// The system's text, as FormatMessageW gives it and WideCharToMultiByte turns
// it into UTF-8: an independent reading of the same message.
std::string formatted(DWORD code) {
    wchar_t buffer[1024];
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                               buffer, 1024, nullptr);
    while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ')) --n;
    std::string utf8(4 * n + 1, '\0');
    utf8.resize(
        static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), utf8.data(),
                                                       static_cast<int>(utf8.size()), nullptr, nullptr)));
    return utf8;
}

// Under a Chinese system (code page 936) the reasons are the system's own
// Chinese texts, never its ANSI bytes read as UTF-8.
TEST(WindowsSystemText, ReasonsAreTheSystemsTextInItsLanguage) {
    test::TempDir dir;
    write(dir.path() / "IMG_0001.jpg", "photo");
    const NativeString folder = dir.path().native();
    // A name Windows refuses: the batch names the characters, not the system's
    // "invalid name", which stays readable Chinese all the same.
    const BatchResult result = rename_batch({folder, L"a?b", L"_", {L"IMG_0001.jpg"}});
    ASSERT_EQ(result.failed_files.size(), 1u);
    EXPECT_EQ(result.failed_files[0].reason, "含有不能用于文件名的字符 ?");
    const std::string reason = system_text(std::error_code(ERROR_INVALID_NAME, std::system_category()));
    EXPECT_EQ(reason, formatted(ERROR_INVALID_NAME));
    EXPECT_EQ(reason.find("\xEF\xBF\xBD"), std::string::npos) << reason;
    EXPECT_EQ(system_text(std::error_code(ERROR_ACCESS_DENIED, std::system_category())),
              formatted(ERROR_ACCESS_DENIED));

    // The shell's launch of a missing folder gives a real reason, not "Unknown error".
    const std::string launch = show_in_file_manager(folder + L"\\no such folder");
    EXPECT_FALSE(launch.empty());
    EXPECT_EQ(launch.find("Unknown"), std::string::npos) << launch;
    EXPECT_EQ(launch.find("\xEF\xBF\xBD"), std::string::npos) << launch;
    std::printf("[ reasons  ] %s | %s\n", reason.c_str(), launch.c_str());
}

}  // namespace
}  // namespace kestova
