#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each from its seeds and regression
# inputs, from a fixed seed, for at most a number of inputs or seconds,
# whichever comes first. Any finding fails the run; the input that found it
# is left in the work directory (crash-*, timeout-*, leak-*).
#   run_fuzzers.sh <source root> <work directory> [inputs] [seconds] [targets...]
# `make test` runs a bounded number; `make fuzz` runs for long, without a
# bound on inputs, and keeps what it learns in <work>/corpus-*. FUZZ_JOBS=N
# in the environment runs N targets at a time (one after another by
# default, stopping at the first finding).
set -euo pipefail
root=$1
work=$2
runs=${3:-20000}
seconds=${4:-15}
shift $(( $# < 4 ? $# : 4 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(panel_document_fuzz panel_config_fuzz scenario_fuzz bmp_reader_fuzz background_bmp_fuzz module_checks_fuzz png_writer_fuzz module_file_fuzz)
fuzz="$root/tests/host/fuzz"
mkdir -p "$work"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root"
       -isystem /usr/include/stb)

build() {
  local target=$1
  shift
  # Rebuilt only when a source is newer than the program.
  local newer=0
  for source in "$@"; do [ "$source" -nt "$work/$target" ] && newer=1; done
  [ -x "$work/$target" ] && [ $newer = 0 ] && return 0
  clang++ "${flags[@]}" -o "$work/$target" "$@"
}

for target in "${targets[@]}"; do
  case $target in
    panel_document_fuzz) build $target "$fuzz/panel_document_fuzz.cpp" "$root/panel_cfg/document.cpp" ;;
    panel_config_fuzz) build $target "$fuzz/panel_config_fuzz.cpp" "$root/host/panel_config.cpp" \
                             "$root/panel_cfg/document.cpp" ;;
    scenario_fuzz) build $target "$fuzz/scenario_fuzz.cpp" "$root/tools/wesk-panel/run/scenario.cpp" \
                         "$root/tools/wesk-panel/io/did_you_mean.cpp" "$root/tools/wesk-panel/run/display_units.cpp" \
                         "$root/host/panel_config.cpp" "$root/panel_cfg/document.cpp" "$root/host/aircraft.cpp" ;;
    bmp_reader_fuzz) build $target "$fuzz/bmp_reader_fuzz.cpp" "$root/host/bmp_reader.cpp" ;;
    background_bmp_fuzz) build $target "$fuzz/background_bmp_fuzz.cpp" "$root/host/background_bmp.cpp" ;;
    module_checks_fuzz) build $target "$fuzz/module_checks_fuzz.cpp" "$root/tests/host/support/fake_module.cpp" \
                              "$root/host/module_checks.cpp" "$root/host/bmp_reader.cpp" ;;
    module_file_fuzz) build $target "$fuzz/module_file_fuzz.cpp" "$root/host/module_file.cpp" ;;
    png_writer_fuzz) build $target "$fuzz/png_writer_fuzz.cpp" "$root/tools/wesk-panel/io/png_output.cpp" \
                           "$root/tools/wesk-panel/io/output_file.cpp" "$root/tools/wesk-panel/io/input_file.cpp" \
                           "$root/tools/wesk-panel/io/interrupts.cpp" \
                           "$root/tools/wesk-panel/io/console_text.cpp" ;;
    *) echo "no fuzz target $target" >&2; exit 2 ;;
  esac
done

run_one() {
  local target=$1 name corpus inputs seeds longest real module dir log bound
  name=${target%_fuzz}
  # What the run learns goes to a corpus of the work directory, seeded from
  # the repository's; the repository's seeds and regressions are only read.
  corpus="$work/corpus-$name"
  mkdir -p "$corpus"
  inputs=("$corpus")
  seeds=("$fuzz/seeds/$name" "$fuzz/regressions/$name")
  # The document is what the reader reads: it starts from the reader's seeds too.
  [ "$name" = panel_document ] && seeds+=("$fuzz/seeds/panel_config" "$fuzz/regressions/panel_config")
  longest=8192
  if [ "$name" = module_file ]; then
    # The module file checks start from the real modules the builds made
    # (the .gau files and the native .so), whole: inputs as large as a module.
    real="$work/seeds-module_file"
    mkdir -p "$real"
    for module in "$root"/build/win32/modules/*.gau "$root"/build/native/modules/*.so "$root"/build/release/modules/*.so; do
      [ -f "$module" ] && cp "$module" "$real/$(basename "$(dirname "$(dirname "$module")")")-$(basename "$module")"
    done
    [ -n "$(ls -A "$real")" ] || { echo "$target: no built module to start from (build the presets first)" >&2; exit 1; }
    seeds+=("$real")
    longest=$(( $(stat -c %s "$real"/* | sort -n | tail -1) * 2 ))
  fi
  for dir in "${seeds[@]}"; do [ -d "$dir" ] && inputs+=("$dir"); done
  log="$work/$target.log"
  bound=(-max_total_time="$seconds")
  [ "$runs" != 0 ] && bound+=(-runs="$runs")
  if ! (cd "$work" && "./$target" -seed=1 "${bound[@]}" -max_len="$longest" -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 -close_fd_mask=1 "${inputs[@]}") >"$log" 2>&1; then
    tail -60 "$log"
    echo "$target: a finding; the input is in $work (crash-*, timeout-*, leak-*, oom-*)"
    return 1
  fi
  echo "$target: $(grep -E 'stat::number_of_executed_units' "$log" | tr -s ' '), $(grep -E 'stat::new_units_added' "$log" | tr -s ' ')"
}

at_once=${FUZZ_JOBS:-1}
if [ "$at_once" -le 1 ]; then
  for target in "${targets[@]}"; do run_one "$target" || exit 1; done
  exit 0
fi
failed=0
running=0
for target in "${targets[@]}"; do
  run_one "$target" &
  running=$((running + 1))
  if [ $running -ge "$at_once" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ $running -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
