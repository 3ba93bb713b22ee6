#!/usr/bin/env bash
# Installs what Brivelo needs, builds it, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Brivelo is a desktop program and no display is set (DISPLAY or WAYLAND_DISPLAY)." >&2
  echo "On a machine without one, try: xvfb-run -a build/bin/brivelo" >&2
fi
exec build/bin/brivelo
