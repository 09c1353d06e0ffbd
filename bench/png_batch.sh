#!/bin/sh
# Times two builds of quorvix-host on one batch of pixel-art PNGs, one core
# each (-j 1), side by side in one run: several rounds, the order
# alternating, and prints the seconds per round, the ratio of the totals,
# the bytes each wrote and whether their outputs show the same pixels.
#
#   sh bench/png_batch.sh OLD_HOST NEW_HOST [ROUNDS]
#
# The batch is made by png_batch (bench/png_batch.cpp; built here in
# build/native if missing): 416 PNGs from 16x16 to 1024x1024, RGBA, RGB,
# palette and shaded RGBA. docs/benchmarks.md has the figures and how the
# old build is made.
set -eu
old=$1
new=$2
rounds=${3:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
batch_tool=$root/build/native/png_batch
if [ ! -x "$batch_tool" ]; then
  cmake --build --preset native --target png_batch >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/batch"
count=$("$batch_tool" "$work/batch")

now() { date +%s.%N; }
# run NAME HOST: one timed batch into $work/NAME, its seconds added to NAME's total.
run() {
  rm -rf "$work/$1"
  mkdir "$work/$1"
  start=$(now)
  "$2" scale -j 1 "$work"/batch/*.png -o "$work/$1/" >/dev/null
  end=$(now)
  seconds=$(echo "$end - $start" | bc)
  eval "total_$1=\$(echo \"\$total_$1 + $seconds\" | bc)"
  printf ' %s %.2f s' "$1" "$seconds"
}
total_old=0
total_new=0
echo "batch: $count PNGs, $(du -sb "$work/batch" | cut -f1) bytes"
i=1
while [ "$i" -le "$rounds" ]; do
  printf 'round %d:' "$i"
  if [ $((i % 2)) -eq 1 ]; then run old "$old"; run new "$new"; else run new "$new"; run old "$old"; fi
  echo
  i=$((i + 1))
done
bytes_old=$(cat "$work"/old/*.png | wc -c)
bytes_new=$(cat "$work"/new/*.png | wc -c)
echo "total: old $total_old s, new $total_new s; new is $(echo "scale=2; $total_old / $total_new" | bc)x as fast"
echo "output bytes: old $bytes_old, new $bytes_new ($(echo "scale=1; 100 * $bytes_new / $bytes_old" | bc)% of old)"
"$batch_tool" --same "$work/old" "$work/new"
