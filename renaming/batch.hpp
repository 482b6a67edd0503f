#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "names/native_name.hpp"
#include "names/path_pairs.hpp"
#include "renaming/preview.hpp"
#include "renaming/progress.hpp"

namespace kestova {

struct FailedFile {
    NativeString name;     // the bare old name
    std::string reason;    // "文件不存在" or the system's error text
    NativeString renamed;  // the bare new name it was to get
};

struct BatchResult {
    // (old full path, new full path) for each rename that succeeded, in order.
    PathPairs rename_operations;
    std::vector<FailedFile> failed_files;
    // Files of the plan not reached because the run was stopped.
    std::size_t untouched = 0;
    bool cancelled = false;
    // Stopped because the folder could no longer be reached: its drive went away.
    bool drive_gone = false;
    // Stopped because a failed rename took the file with it (a driver's fault):
    // no further file is handed to that drive.
    bool file_lost = false;

    std::size_t success_count() const { return rename_operations.size(); }
};

// Renames every planned file in plan order by the naming rule, never replacing
// an existing entry; a file that fails is recorded and the batch goes on,
// unless the folder's drive went away or a failed rename lost the file. The
// caller has just checked that every planned name exists. A progress may stop
// the batch before any file; the files not reached stay as they are. No file
// is given a name of our own files there (own_names).
// Where a rename takes the link way, link_way is told the file's place in the
// plan first (so a journal can tell that rename from a file that had both
// names), and kNoLinkWay after a rename that failed: none is half done then.
// The files at the plan's places in `not_files` (ascending) are no longer of
// the kind the preview saw (a folder now, a link, a device): they fail
// without being touched.
// Where the drive refuses both the no-replace flag and links, go_on_unguarded
// is asked once, before the first test and rename that another program could
// outrun; no stops the batch there, the rest untouched (`cancelled`).
using LinkWay = std::function<void(std::size_t index)>;
inline constexpr std::size_t kNoLinkWay = SIZE_MAX;
using UnguardedQuestion = std::function<bool()>;
BatchResult rename_batch(const PreviewPlan& plan, Progress* progress = nullptr,
                         const NameFilter& own_names = {}, const LinkWay& link_way = {},
                         const std::vector<std::size_t>& not_files = {},
                         const UnguardedQuestion& go_on_unguarded = {});

// The plan's i-th pair of full paths (old, new), into the strings given, which
// are reused from call to call.
class PlannedPairs {
public:
    explicit PlannedPairs(const PreviewPlan& plan) : plan_(plan) {}
    std::size_t size() const { return plan_.files.size(); }
    void at(std::size_t i, NativeString& old_path, NativeString& new_path);

private:
    const PreviewPlan& plan_;
    NativeString renamed_;
};

std::string moved_question_text(std::size_t missing_count);
// How the fields differ from the preview the batch will rename by.
enum class PreviewAge { current, other_folder, other_format, other_choice };
std::string confirm_question_text(const PreviewPlan& plan, PreviewAge age = PreviewAge::current);
std::string batch_status_text(const BatchResult& result);
// The title and text of the box that lists every failed file (once, where
// all failed for one reason); call only when some failed.
std::string batch_failure_title(const BatchResult& result);
std::string batch_failure_text(const BatchResult& result);
// The box after a batch whose drive went away: what was renamed, what was
// left as it was, and the files that failed before.
std::string batch_drive_gone_text(const BatchResult& result, const NativeString& folder);
inline constexpr const char* kLostFileReason = "重命名失败，原文件已不存在";
inline constexpr const char* kNotAFileReason = "已不是普通文件";

}  // namespace kestova
