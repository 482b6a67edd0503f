#include "support/loopback_share.hpp"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/card.hpp"

namespace kestova::test {

namespace fs = std::filesystem;

LoopbackShare::LoopbackShare(const fs::path& shared) : shared_(shared) {
    if (!run_quietly("command -v sshfs && test -x /usr/sbin/sshd")) return;
    const std::string d = dir_.str();
    if (!run_quietly("ssh-keygen -q -t ed25519 -N '' -f '" + d +
                     "/host_key' && ssh-keygen -q -t ed25519 -N '' -f '" + d + "/user_key' && cp '" + d +
                     "/user_key.pub' '" + d + "/authorized_keys' && mkdir -p /run/sshd"))
        return;
    // A port of this process's own, so tests running side by side do not meet.
    port_ = 20000 + static_cast<int>(::getpid() % 20000);
    std::ofstream(dir_.path() / "sshd_config")
        << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << d << "/host_key\nAuthorizedKeysFile "
        << d
        << "/authorized_keys\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
           "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\nPidFile "
        << d << "/sshd.pid\nSubsystem sftp internal-sftp\n";
    if (!run_quietly("/usr/sbin/sshd -f '" + d + "/sshd_config'")) return;
    for (int tries = 0; tries < 3000 && !fs::exists(dir_.path() / "sshd.pid"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    up_ = fs::exists(dir_.path() / "sshd.pid");
}

bool LoopbackShare::mount_at(const fs::path& at) {
    if (!up_) return false;
    fs::create_directories(at);
    const std::string d = dir_.str();
    const bool mounted =
        run_quietly("sshfs -p " + std::to_string(port_) + " -o IdentityFile='" + d +
                    "/user_key',StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes "
                    "'root@127.0.0.1:" +
                    shared_.string() + "' '" + at.string() + "'");
    if (mounted) mounts_.push_back(at);
    return mounted;
}

LoopbackShare::~LoopbackShare() {
    for (const fs::path& at : mounts_)
        run_quietly("fusermount3 -u '" + at.string() + "' || umount -l '" + at.string() + "'");
    if (up_) run_quietly("kill \"$(cat '" + dir_.str() + "/sshd.pid')\"");
}

}  // namespace kestova::test
