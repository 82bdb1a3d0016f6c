#!/usr/bin/env bash
# Runs one libFuzzer target for a fixed time. The seeds in the source tree are only
# read; what the run finds goes to a corpus in the build tree (kept, so later runs
# start from it) and a faulty input to <work>/artifacts. Prints one summary line and
# fails when the target found a fault.
# Usage: run_fuzz_target.sh <target> <seed folder> <work folder> <seconds> [dictionary]
set -uo pipefail
target=$1 seeds=$2 work=$3 seconds=$4 dictionary=${5:-}
name=${target##*/fuzz_}
options=()
if [ -n "$dictionary" ]; then options+=("-dict=$dictionary"); fi

rm -rf "$work/artifacts"
mkdir -p "$work/corpus" "$work/artifacts"
"$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/artifacts/" "${options[@]}" "$work/corpus" "$seeds" >"$work/log" 2>&1
status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
corpus=$(find "$work/corpus" -type f | wc -l)
summary="$name: ${runs:-?} executions in ${seconds} s, $corpus inputs in its corpus"
if [ $status -ne 0 ]; then
  summary="$summary, FAULT (see $work/artifacts)"
  tail -n 80 "$work/log"
fi
echo "$summary" | tee "$work/summary"
exit $status
