#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "names/name_list.hpp"
#include "names/native_name.hpp"
#include "renaming/folder_scan.hpp"
#include "renaming/new_name_check.hpp"

namespace kestova {

// What a preview captured; the batch renames by this, never by the fields.
struct PreviewPlan {
    PreviewPlan() = default;
    PreviewPlan(NativeString folder, NativeString prefix_text, NativeString connector_text, NameList names,
                bool hidden_too = false, std::vector<bool> listed_as_files = {})
        : folder_path(std::move(folder)),
          prefix(std::move(prefix_text)),
          connector(std::move(connector_text)),
          files(std::move(names)),
          include_hidden(hidden_too),
          seen_as_file(std::move(listed_as_files)) {}

    NativeString folder_path;  // the folder text as typed, unstripped
    NativeString prefix;       // stripped, never empty
    NativeString connector;    // as typed, may be empty
    NameList files;
    bool include_hidden = false;  // hidden files were planned too
    // For each file: the preview's listing gave it as a regular file itself
    // (not a link, nor of a type the listing does not give). Empty: not known.
    std::vector<bool> seen_as_file;
};

// What a desktop keeps out of sight: a name with a dot first, a file the
// system marks hidden (marked), and the thumbnail caches and folder settings
// that Windows leaves in folders (Thumbs.db, ehthumbs.db, desktop.ini),
// compared as a drive that ignores case compares them where it does.
bool is_hidden_file(NativeView name, bool marked, bool ignores_case);

// What the preview says besides the names: files left out as hidden (or, when
// included, the places of the hidden ones, shown first), and a folder that
// takes no rename.
struct PreviewNotes {
    std::size_t hidden_left_out = 0;
    // Files named as Kestova's own data files: never renamed, in any folder.
    std::vector<NativeString> own_names_left_out;
    std::vector<std::size_t> hidden_places;
    bool read_only = false;
    std::size_t chosen = 0;       // files the user chose, where the plan is those alone
    std::string unguarded_drive;  // the drive's type where it cannot refuse a taken name itself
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
                                               const std::vector<RefusedName>& refused = {},
                                               const PreviewNotes& notes = {});

// The text of a folder without a file to plan.
std::string no_files_text(std::size_t hidden_left_out);

std::string preview_status_text(const ExistenceResult& names, std::size_t refused_count = 0);

struct PreviewOutcome {
    enum class Kind { invalid_folder, empty_prefix, no_files, listing_failed, cancelled, ready };
    Kind kind = Kind::invalid_folder;
    std::error_code listing_error;
    std::vector<TextSegment> segments;
    std::string status;
    PreviewPlan plan;
    std::size_t hidden_left_out = 0;
};

// The whole preview short of showing it: folder test, prefix, scan, existence
// check, text, plan and status. Nothing is changed on the way out of a failure.
// The prefix comes with its white space already stripped. Our own files are
// neither shown nor planned, and a new name that is one of theirs is marked.
// Hidden files are left out unless include_hidden.
// The progress watches the listing and the existence check and may stop them.
// chosen: files of the folder the user chose (names, each once): the plan
// holds only those the listing gives as regular files, whatever the
// hidden-files rule says; those it does not give count as missing.
PreviewOutcome prepare_preview(const NativeString& folder_text, const NativeString& prefix,
                               const NativeString& connector, const NameFilter& own_names = {},
                               Progress* progress = nullptr, bool include_hidden = false,
                               const std::vector<NativeString>* chosen = nullptr);

}  // namespace kestova
