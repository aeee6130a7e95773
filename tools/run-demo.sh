#!/usr/bin/env bash
# The main job: installs what is missing, builds the library and its demo
# tools, writes the demo clips into a folder (default: ./demo; existing clips
# are never replaced), inspects the first and decodes a frame of each into
# PNG pictures beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-demo}
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target kestrix-demo kestrix-picture >/dev/null
build/default/tools/picture/kestrix-picture write "$folder"
echo
build/default/tools/kestrix-demo inspect "$folder/demo.ktrx"
echo
build/default/tools/picture/kestrix-picture show "$folder/demo.ktrx" 12
echo
build/default/tools/picture/kestrix-picture show "$folder/demo-mode1.ktrx" 12
