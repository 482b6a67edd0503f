#pragma once

#include <string>

#include "names/native_name.hpp"

namespace kestova {

// What the file system of a folder takes in a name, beyond the separator.
struct NameRules {
    // FAT, exFAT and NTFS, and Windows itself: no \ / : * ? " < > |, no
    // control characters.
    bool windows_characters = false;
    // Windows itself: no device names (CON, NUL, COM1… with any extension).
    bool device_names = false;
    // 255 UTF-16 units (Windows, FAT, exFAT, NTFS) instead of 255 bytes.
    bool utf16_length = false;
    // No dot or space at the end (those file systems' drivers elsewhere; on
    // Windows itself the long path form keeps such a name, as its old one was).
    bool no_trailing_dot_or_space = false;
    // Names that differ only in case may be one file: FAT, exFAT, NTFS,
    // macOS by default, ext4 folders with case folding, Windows. True where it
    // cannot be told, so that a name of ours is never taken for another.
    bool ignores_case = true;
    // The drive's type where it can refuse a taken name neither with the
    // no-replace flag nor by a link, as its type tells (sshfs, SMB, FAT and
    // exFAT through FUSE): a rename there rests on a test first, which another
    // program writing the name meanwhile outruns. Empty elsewhere.
    std::string unguarded_drive = {};
};

// The rules of the folder's own file system; where it cannot be told, those of
// the system's usual ones.
NameRules name_rules_of(const NativeString& folder);

// Why the file system will refuse the name, or an empty text.
std::string file_system_refusal(NativeView name, const NameRules& rules);

// A name Windows keeps for a device (CON, NUL, COM1… with any extension).
bool is_device_name(NativeView name);
inline constexpr const char* kDeviceNameReason = "是 Windows 保留的设备名，不能用作文件名";

}  // namespace kestova
