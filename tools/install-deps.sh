#!/usr/bin/env bash
# Installs the Debian packages the build needs, skipping those already there;
# through sudo when not run as root.
#
# usage: tools/install-deps.sh
set -euo pipefail
source "$(dirname "$0")/script-usage.sh"
take_arguments 0 "$@"
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev
          libbenchmark-dev libfast-float-dev
          libegl-dev libopengl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri)
packages+=(libpng-dev)  # the demo's PNG pictures
packages+=(libtbb-dev)  # a test host that runs a task library of its own
packages+=(pkgconf)  # the install test checks the pkg-config file
packages+=(python3)  # the check of the build's order
packages+=(gdb)  # the tests that load libraries under a debugger
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
