#!/usr/bin/env bash
# Builds the reply parsers with libFuzzer and AddressSanitizer and fuzzes them for a
# bounded time (seconds, default 60). Exits non-zero on any crash, leak or hang.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CXX=clang++ cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" >/dev/null
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# A few real replies as seeds.
printf '\x00+OK 2 320' >"$corpus/stat"
printf '\x01Subject: x\r\n\r\n..dot\r\n.\r\n' >"$corpus/retr"
printf '\x02* LIST (\\HasNoChildren) "." {5}\r\nA b"c\r\nB1 OK done\r\n' >"$corpus/list"
printf '\x04Entw&APw-rfe/&U,BTFw-' >"$corpus/utf7"
ASAN_OPTIONS=detect_leaks=1 build-fuzz/fuzz_replies -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 "$corpus" 2>&1 | tail -5
echo "fuzz_replies: no crash in ${seconds}s"
