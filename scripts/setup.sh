#!/usr/bin/env bash
# Installs every Debian package the build, the demo and the tests need. Idempotent; quiet when done.
set -euo pipefail
packages=(
  g++ make cmake pkg-config libgtest-dev
  qtbase5-dev qtscript5-dev libqt5serialport5-dev libqwt-qt5-dev qttools5-dev-tools
  xvfb xauth x11-apps xdotool libxcb1-dev imagemagick fonts-dejavu-core
  qemu-system-x86 linux-image-amd64 linux-headers-amd64 busybox-static cpio kmod
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
