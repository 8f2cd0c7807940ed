#!/usr/bin/env bash
# scripts/bench.sh --count, once the build and the Wine session are there:
# runs the benchmark's --count mode twice, first to learn where the modules
# and the gates lie, then under qemu's trace restricted to those ranges, and
# counts the instructions per call (benchmarks/count_calls.py).
set -euo pipefail
case ${AIMING_WINE_RUNS:-} in
  emulated*) ;;
  *) echo "count.sh: Wine runs 32-bit code natively here; the counts come from qemu's trace." >&2
     echo "count.sh: make it run through qemu first: source scripts/emulation/i386.sh && i386_register_qemu" >&2
     exit 2 ;;
esac
out=build/count
rm -rf "$out"
mkdir -p "$out"
host=build/windows/standin_host/standin-host.exe
bench=build/windows/benchmarks/plugin_bench.dll
# 1. Where everything lies (the same in the traced run: checked below).
wine "$host" "$bench" --count "$@" > "$out/where.txt"
ranges() { tr -d '\r' < "$1" | awk '$1 == "count" && $2 == "range" { print $4 "+" $5 }' | sort -u | paste -sd, -; }
filter=$(ranges "$out/where.txt")
[ -n "$filter" ] || { echo "count.sh: the benchmark printed no ranges (see $out/where.txt)" >&2; exit 2; }
# 2. The traced run: each process of it logs to a file of its own.
QEMU_LOG=in_asm,exec,nochain QEMU_LOG_FILENAME="$(pwd)/$out/trace-%d.log" QEMU_DFILTER="$filter" \
  wine "$host" "$bench" --count "$@" > "$out/counted.txt"
if [ "$(ranges "$out/counted.txt")" != "$filter" ]; then
  echo "count.sh: the traced run put modules or gates elsewhere than the first run: counts not comparable" >&2
  exit 2
fi
marker=$(tr -d '\r' < "$out/counted.txt" | awk '$1 == "count" && $2 == "mark" { print substr($3, 3) }' | tr 'A-F' 'a-f')
trace=$(grep -l "/0*$marker/" "$out"/trace-*.log | head -n 1)
[ -n "$trace" ] || { echo "count.sh: no trace shows the marker 0x$marker" >&2; exit 2; }
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
git diff --quiet HEAD 2>/dev/null || commit="$commit with local changes"
status=0
{
  echo "scripts/bench.sh --count${*:+ $*}, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit, $(qemu-i386-static --version | head -n 1)"
  python3 benchmarks/count_calls.py --trace "$trace" --out "$out/counted.txt"
} > "$out/figures.txt" || status=$?
rm -f "$out"/trace-*.log
cat "$out/figures.txt"
if [ "$status" -le 1 ]; then
  cp "$out/figures.txt" benchmarks/figures-counted.txt
  echo "bench.sh: the counts are in benchmarks/figures-counted.txt"
fi
exit $status
