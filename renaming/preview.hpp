#pragma once

#include <functional>
#include <string>
#include <vector>

#include "names/name_list.hpp"
#include "names/native_name.hpp"
#include "renaming/folder_scan.hpp"
#include "renaming/new_name_check.hpp"

namespace kestova {

// What a preview captured; the batch renames by this, never by the fields.
struct PreviewPlan {
    NativeString folder_path;  // the folder text as typed, unstripped
    NativeString prefix;       // stripped, never empty
    NativeString connector;    // as typed, may be empty
    NameList files;
};

enum class TextStyle { plain, highlight, warning };

struct TextSegment {
    std::string text;  // UTF-8, for display only
    TextStyle style;
};

// The preview area's content for the existence check's result; `refused`
// marks the existing names whose new names the batch will refuse.
std::vector<TextSegment> preview_text_segments(const NativeString& folder_text, const NativeString& prefix,
                                               const NativeString& connector, const ExistenceResult& names,
                                               const std::vector<RefusedName>& refused = {});

std::string preview_status_text(const ExistenceResult& names, std::size_t refused_count = 0);

struct PreviewOutcome {
    enum class Kind { invalid_folder, empty_prefix, no_files, listing_failed, cancelled, ready };
    Kind kind = Kind::invalid_folder;
    std::error_code listing_error;
    std::vector<TextSegment> segments;
    std::string status;
    PreviewPlan plan;
};

// The whole preview short of showing it: folder test, prefix, scan, existence
// check, text, plan and status. Nothing is changed on the way out of a failure.
// The prefix comes with its white space already stripped. Our own files are
// neither shown nor planned, and a new name that is one of theirs is marked.
// The progress watches the listing and the existence check and may stop them.
PreviewOutcome prepare_preview(const NativeString& folder_text, const NativeString& prefix,
                               const NativeString& connector, const NameFilter& own_names = {},
                               Progress* progress = nullptr);

}  // namespace kestova
