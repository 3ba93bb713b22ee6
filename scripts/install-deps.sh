#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Brivelo needs.
# Idempotent: returns at once when everything is already installed.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  qt6-qpa-plugins qt6-translations-l10n
  firebird-dev firebird3.0-server-core firebird3.0-utils
  gettext
  libgtest-dev
  dovecot-core dovecot-pop3d dovecot-imapd
  python3
  openssl libssl3 ca-certificates
  xvfb xauth imagemagick x11-utils
  clang libclang-rt-14-dev
  fonts-dejavu-core
  desktop-file-utils appstream dpkg-dev
  # A real tray host under Xvfb, and the checker of the user service unit.
  trayer systemd
  # A private session bus for the desktop notification test.
  dbus-daemon
  debhelper lintian devscripts help2man man-db
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
APT_OPTS=(-o DPkg::Lock::Timeout=600 -y --no-install-recommends)
echo "Installing: ${missing[*]}"
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get "${APT_OPTS[@]}" install "${missing[@]}"
