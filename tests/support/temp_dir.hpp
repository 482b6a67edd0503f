#pragma once

#include <filesystem>
#include <string>

namespace kestova::test {

// A fresh folder that is removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

    // Creates a file (and its parent folders) holding the given bytes.
    std::filesystem::path write(const std::string& name, const std::string& content = {}) const;

private:
    std::filesystem::path path_;
};

// Makes a folder the working directory for the scope, as the program's data
// files live in the working directory.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& dir);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

std::string read_file(const std::filesystem::path& path);

}  // namespace kestova::test
