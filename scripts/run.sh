#!/usr/bin/env bash
# Installs what Brivelo needs, builds it, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec build/bin/brivelo
