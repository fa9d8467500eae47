#!/usr/bin/env bash
# Builds the host's libFuzzer targets with clang and runs each for a fixed
# number of inputs from a fixed seed, so that a run is quick and repeatable.
#   run_fuzzers.sh <source root> <work directory> [runs]
set -euo pipefail
root=$1
work=$2
runs=${3:-20000}
mkdir -p "$work"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root")

clang++ "${flags[@]}" -o "$work/bmp_reader_fuzz" \
  "$root/tests/host/fuzz/bmp_reader_fuzz.cpp" "$root/host/bmp_reader.cpp"
clang++ "${flags[@]}" -o "$work/module_checks_fuzz" \
  "$root/tests/host/fuzz/module_checks_fuzz.cpp" "$root/tests/host/support/fake_module.cpp" \
  "$root/host/module_checks.cpp" "$root/host/bmp_reader.cpp"

for target in bmp_reader_fuzz module_checks_fuzz; do
  log="$work/$target.log"
  if ! "$work/$target" -seed=1 -runs="$runs" -max_len=2048 -print_final_stats=1 >"$log" 2>&1; then
    cat "$log"
    exit 1
  fi
  echo "$target: $(grep -E 'stat::number_of_executed_units' "$log")"
done
