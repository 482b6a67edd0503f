#pragma once

#include <string>
#include <utility>
#include <vector>

#include "renaming/native_name.hpp"
#include "renaming/preview.hpp"
#include "state/path_pairs.hpp"

namespace kestova {

struct FailedFile {
    NativeString name;   // the bare old name
    std::string reason;  // "文件不存在" or the system's error text
};

struct BatchResult {
    // (old full path, new full path) for each rename that succeeded, in order.
    PathPairs rename_operations;
    std::vector<FailedFile> failed_files;

    std::size_t success_count() const { return rename_operations.size(); }
};

// Renames every planned file in plan order by the naming rule, never replacing
// an existing entry; a file that fails is recorded and the batch goes on. The
// caller has just checked that every planned name exists.
BatchResult rename_batch(const PreviewPlan& plan);

std::string moved_question_text(std::size_t missing_count);
std::string confirm_question_text(const PreviewPlan& plan);
std::string batch_status_text(const BatchResult& result);
// The text of the box that lists every failed file; call only when some failed.
std::string batch_failure_text(const BatchResult& result);

}  // namespace kestova
