#!/usr/bin/env bash
# Pictures for the README: the real window under Xvfb, driven through its pages with a
# private Dovecot and database (tools/screenshots.cpp), saved into docs/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
mkdir -p docs/screenshots
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
  build/bin/brivelo_screenshots docs/screenshots
