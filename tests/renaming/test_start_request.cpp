// What the command line asks the window to start on: a folder or files of one
// folder, as paths or as the file:// URIs file managers pass, and every way
// an argument can be unusable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/hand_over.hpp"
#include "desktop/start_request.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;

TEST(StartRequest, AFileUriBecomesItsPathByteForByte) {
    const struct {
        const char* argument;
        std::optional<NativeString> path;
    } cases[] = {
        {"/home/lin/图片", "/home/lin/图片"},
        {"file:///home/lin/%E5%9B%BE%E7%89%87", "/home/lin/图片"},
        {"FILE:///a%20b/%25%26%5E", "/a b/%&^"},
        {"file://localhost/photos", "/photos"},
        {"file:///bytes/%FF%FE", "/bytes/\xff\xfe"},
        {"file://nas/photos", std::nullopt},
        {"file:///broken%2", std::nullopt},
        {"file:///broken%zz", std::nullopt},
        {"file:///not-ascii-图", std::nullopt},
        {"file:", "file:"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_of_argument(c.argument), c.path) << c.argument;
}

TEST(StartRequest, AFolderOrFilesOfOneFolderAndEveryRefusal) {
    test::TempDir dir;
    const std::string d = dir.str();
    dir.write("photos & 100%^/a.jpg", "a");
    dir.write("photos & 100%^/b\xff.jpg", "b");
    dir.write("photos & 100%^/.hidden", "h");
    dir.write("other/c.jpg", "c");
    ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
    const std::string photos = d + "/photos & 100%^";
    const auto read = [](std::vector<NativeString> arguments) { return read_start_request(arguments); };

    EXPECT_EQ(read({}).kind, StartRequest::Kind::none);
    for (const std::string& folder : {photos, photos + "/"}) {
        const StartRequest r = read({folder});
        ASSERT_EQ(r.kind, StartRequest::Kind::folder) << folder << ": " << r.refusal;
        EXPECT_EQ(r.folder, photos);
    }
    // As a file manager passes it: the space, &, % and ^ percent-encoded.
    const StartRequest uri = read({"file://" + d + "/photos%20%26%20100%25%5E"});
    ASSERT_EQ(uri.kind, StartRequest::Kind::folder) << uri.refusal;
    EXPECT_EQ(uri.folder, photos);
    // Relative to the working directory at the start.
    {
        const test::WorkingDirectory cwd(dir.path());
        const StartRequest relative = read({"photos & 100%^/a.jpg", "./photos & 100%^/b\xff.jpg"});
        ASSERT_EQ(relative.kind, StartRequest::Kind::files) << relative.refusal;
        EXPECT_EQ(relative.folder, photos);
        EXPECT_EQ(relative.files, (std::vector<NativeString>{"a.jpg", "b\xff.jpg"}));
    }
    const StartRequest twice = read({photos + "/a.jpg", photos + "/a.jpg", photos + "/.hidden"});
    EXPECT_EQ(twice.files, (std::vector<NativeString>{"a.jpg", ".hidden"}));

    const struct {
        std::vector<NativeString> arguments;
        const char* refusal;
    } refused[] = {
        {{d + "/missing"}, "找不到启动参数中的路径: "},
        {{d + "/fifo"}, "启动参数中的 "},
        {{"/dev/null"}, "启动参数中的 /dev/null 不是文件夹，也不是普通文件"},
        {{photos, d + "/other/c.jpg"}, "启动参数不能同时包含文件夹和文件"},
        {{photos, d + "/other"}, "启动参数中只能有一个文件夹"},
        {{photos + "/a.jpg", d + "/other/c.jpg"}, "启动参数中的文件不在同一个文件夹中"},
        {{"file://nas/photos"}, "启动参数不是这台电脑上的路径: file://nas/photos"},
    };
    for (const auto& c : refused) {
        const StartRequest r = read(c.arguments);
        EXPECT_EQ(r.kind, StartRequest::Kind::refused) << c.arguments.front();
        EXPECT_TRUE(r.refusal.starts_with(c.refusal)) << r.refusal;
        EXPECT_TRUE(r.folder.empty() && r.files.empty());
    }
}

// A second start hands its request to the running one through a socket in
// the data folder: the request arrives whole (names in no valid encoding
// too), only from this user, and bytes that are no request are dropped.
TEST(HandOver, TheRequestArrivesWholeAndOnlyFromThisUser) {
    test::TempDir dir;
    const test::WorkingDirectory cwd(dir.path());
    StartRequest files;
    files.kind = StartRequest::Kind::files;
    files.folder = "/照片/raw\xff & 100%";
    files.files = {"a.jpg", "b\xfe.jpg"};
    EXPECT_EQ(request_from_bytes(hand_over_bytes(files))->files, files.files);
    for (const std::string& broken : {std::string(), std::string("KESTOVA-HAND-1\nx"),
                                      hand_over_bytes(files) + "more", hand_over_bytes(files).substr(0, 30)})
        EXPECT_FALSE(request_from_bytes(broken)) << broken.size();
    StartRequest folder;
    folder.kind = StartRequest::Kind::folder;
    folder.folder = "/photos";

    HandOverPort port(kHandOverFileName);
    ASSERT_GE(port.descriptor(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(kHandOverFileName, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "only this user may connect";
    EXPECT_FALSE(port.take()) << "nothing waits yet";
    // The second start is another process; the running one takes it from its event loop.
    const auto second_start = [&](const StartRequest& request) {
        return test::in_child([&] { return hand_over(kHandOverFileName, request) ? "handed" : "not"; });
    };
    std::string said;
    std::thread sender([&] { said = second_start(files); });
    std::optional<StartRequest> taken;
    for (int i = 0; i < 6000 && !taken; ++i) {  // a minute, for a loaded machine
        taken = port.take();
        if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sender.join();
    ASSERT_TRUE(taken);
    EXPECT_EQ(said, "handed");
    EXPECT_EQ(taken->kind, StartRequest::Kind::files);
    EXPECT_EQ(taken->folder, files.folder);
    EXPECT_EQ(taken->files, files.files);
    // Another user reaches the socket only where its mode is loosened; the peer's user is checked even so.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(kHandOverFileName, 0666), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        std::string other;
        std::thread stranger([&] {
            other = test::in_child([&] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) return std::string("no drop");
                return std::string(hand_over(kHandOverFileName, folder) ? "handed" : "not");
            });
        });
        std::optional<StartRequest> from_stranger;
        for (int i = 0; i < 100; ++i) {
            if (port.take()) from_stranger = folder;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stranger.join();
        EXPECT_EQ(other, "not");
        EXPECT_FALSE(from_stranger);
    }
}

}  // namespace
}  // namespace kestova
