#pragma once

#include <memory>
#include <system_error>

#include "names/native_name.hpp"
#include "names/path_pairs.hpp"

namespace kestova {

// Where names are resolved: an open folder, or the working directory. Windows
// has no such handles; there every name handed on is a full path and the
// handle stays the working directory.
struct DirHandle {
    static constexpr int kWorkingDirectory = -100;  // AT_FDCWD
    int fd = kWorkingDirectory;
};

// True when an entry exists at the name relative to the handle, links followed;
// a test that cannot be carried out answers no.
bool exists_at(DirHandle dir, const NativeChar* name);
// The same for the entry itself: a link counts whatever it points to.
bool entry_at(DirHandle dir, const NativeChar* name);
// The same, asked of the drive itself rather than of what the system cached
// (a FUSE driver may have removed the file behind the cache's back).
bool entry_at_now(DirHandle dir, const NativeChar* name);
// Why there is no entry itself at the name; nothing when there is one.
std::error_code look_up(DirHandle dir, const NativeChar* name);

// A folder opened once for many lookups and renames: it is resolved once
// against the working directory, which never changes, so a bare name relative
// to it is the folder joined with the name. When the folder cannot be opened,
// names are joined to its path and resolved against the working directory, so
// the system reports on each as it would on the full path.
class FolderHandle {
public:
    explicit FolderHandle(NativeString folder);
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    bool is_open() const;
    DirHandle dir() const;
    // The name to use with dir(): the name itself, or the joined path in scratch.
    const NativeChar* resolve(const NativeString& name, NativeString& scratch) const;
    // True when an entry exists at the name, links followed; never fails.
    bool exists(const NativeString& name) const;
    // The folder is still there and answers, as itself: false once its drive
    // has gone (a stick pulled, a share cut off) or the folder was removed.
    // Asked after a failure only: it costs a few calls.
    bool reachable() const;
    // It was there when opened and no longer is (its drive gone, its letter
    // taken away on Windows): asked after a failure only.
    bool gone() const;

private:
    NativeString folder_;
    int fd_ = -1;  // never opened on Windows
};

// The error comes from a drive that went away or fails as a whole (the
// device gone, a FUSE driver cut off, a share that no longer answers), not
// from the one name.
bool drive_error(const std::error_code& error);

// The parent folder of full paths, kept open while consecutive paths share it.
class ParentFolders {
public:
    struct Location {
        DirHandle dir;
        // Points into the path given to locate(), or to the joined path kept
        // here until the next call.
        const NativeChar* name;
    };

    Location locate(const PathPairs::Path& path);
    // The folder of the path last located is reachable (FolderHandle).
    bool reachable() const;
    // It was open and no longer is that folder, or no longer answers: its drive went away.
    bool went_away() const;

private:
    NativeString parent_;
    std::unique_ptr<FolderHandle> handle_;
    NativeString joined_;
};

}  // namespace kestova
