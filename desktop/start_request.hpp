#pragma once

#include <optional>
#include <string>
#include <vector>

#include "names/native_name.hpp"

namespace kestova {

// What the command line asks the window to start on: one folder, or files
// of one folder (as a file manager hands them over, paths or file:// URIs).
struct StartRequest {
    enum class Kind {
        none,     // no argument: the window starts as it always has
        folder,   // `folder` in the folder field
        files,    // `folder`, with `files` (names in it) alone chosen
        refused,  // `refusal` says why, in the status line
    };
    Kind kind = Kind::none;
    NativeString folder;              // absolute, as the system gave it
    std::vector<NativeString> files;  // the chosen files' names, each once
    std::string refusal;              // for the status line (UTF-8)
};

// Reads the arguments (without the program's own name), each relative to the
// working directory at the start, before the program moves to its data folder.
StartRequest read_start_request(const std::vector<NativeString>& arguments);

// A file:// URI's path, percent-decoded to its bytes ("file:///home/lin/%E5%9B%BE"
// to "/home/lin/图"; on Windows "file:///C:/x" to "C:\x"); the argument itself
// when it is no such URI; nothing for another host's or a broken one.
std::optional<NativeString> path_of_argument(const NativeString& argument);

}  // namespace kestova
