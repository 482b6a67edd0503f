# Debian packages the build and the window need; sourced by run and test.
# shellcheck shell=bash
build_packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev
                nlohmann-json3-dev libxcb1-dev libqt6svg6 fonts-noto-cjk qt6-translations-l10n
                xdg-utils)  # the file-manager button
test_packages=(clang-format mmdebstrap libgtest-dev libgmock-dev libbenchmark-dev qt6-base-private-dev strace exfatprogs exfat-fuse ntfs-3g dosfstools fusefat e2fsprogs mount libfuse3-dev fuse3 xvfb xauth x11-utils xdotool openbox wmctrl imagemagick
               desktop-file-utils dpkg-dev appstream man-db file lintian icnsutils librsvg2-bin python3
               locales libc-l10n  # a Chinese session, as the texts test makes one
               openssh-server sshfs  # a share of the tests' own, on the loopback address
               nautilus python3-nautilus nemo caja caja-actions dolphin python3-pyatspi  # the file managers' menus
               orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng at-spi2-core dbus-x11  # a screen reader
               fonts-wqy-microhei fonts-droid-fallback)  # a Chinese desktop's fonts, which the X tests meet
