#!/usr/bin/env bash
# Starts the real program under Xvfb, with settings and a database of its own, and
# saves a picture of its window into docs/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
out=docs/screenshots
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill "${xvfb_pid:-}" "${app_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
cp -r build/bin "$work/bin"
rm -f "$work/bin/Brivelo.fdb"
mkdir -p "$work/config" "$work/runtime"
chmod 700 "$work/runtime"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 760x520x24 >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
DISPLAY=$display XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" LANG=en_US.UTF-8 \
  "$work/bin/brivelo" >/dev/null 2>&1 &
app_pid=$!
# The splash stays about five seconds; then the window is up.
for _ in $(seq 1 60); do
  sleep 0.5
  if DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -q '"Brivelo 0.9.3.1 beta"'; then break; fi
done
sleep 1
DISPLAY=$display import -window root -crop 717x465+0+0 "$out/main-window.png"
echo "saved $out/main-window.png"
