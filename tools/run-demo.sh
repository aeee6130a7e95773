#!/usr/bin/env bash
# The main job: installs what is missing, builds the library and its demo
# tool, writes a demo clip into a folder (default: ./demo) and inspects it.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-demo}
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target kestrix-demo >/dev/null
rm -f "$folder/demo.ktrx"
build/default/tools/kestrix-demo write "$folder"
build/default/tools/kestrix-demo inspect "$folder/demo.ktrx"
