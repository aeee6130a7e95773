#!/usr/bin/env bash
# The main job: installs what is missing, builds the library and its demo
# tools, writes the demo clips into a folder (default: ./demo; existing clips
# are never replaced), then runs the host program on each: it loads
# libkestrix.so as a third-party host does, inspects the clip, decodes a
# frame into PNG pictures beside it, trims frames into a new clip and edits
# the frame's white balance in the clip's sidecar. It also builds the other
# tools the README gives beside it (kestrix-demo, kestrix-host-bench).
#
# usage: tools/run-demo.sh [folder]
set -euo pipefail
source "$(dirname "$0")/script-usage.sh"
take_arguments 1 "$@"
cd "$(dirname "$0")/.."
folder=${1:-demo}
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target kestrix-picture kestrix-host kestrix-demo kestrix-host-bench >/dev/null
build/default/tools/picture/kestrix-picture write "$folder"
for clip in demo demo-mode1; do
  echo
  build/default/tools/host/kestrix-host demo "$folder/$clip.ktrx" 12
done
