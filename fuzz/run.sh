#!/usr/bin/env bash
# Runs each fuzz target for a bounded time over its seed corpus (and what earlier runs found).
# Usage: fuzz/run.sh [seconds-per-target] [build-dir]; FUZZ_SEED=N fixes the random seed (0: a new one).
# New inputs go to <build-dir>/corpus/<target>; crashes to <build-dir>/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
[[ -x $build/fuzz_roundtrip && -x $build/fuzz_api && -x $build/fuzz_scanner ]] || "$root/fuzz/build.sh" "$build"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=$(( $(nproc) > 4 ? 4 : $(nproc) ))
status=0
# The scanner's seeds: its own findings, the round-trip corpus and, when it is in its cache, the W3C suite.
suite=$(bash "$root/scripts/fetch-conformance-suite.sh" --offline 2>/dev/null | tail -n 1 || true)
for target in roundtrip api scanner; do
  work=$build/corpus/$target
  mkdir -p "$work" "$build/artifacts"
  extra=()
  seeds=("$root/fuzz/corpus/$target")
  if [[ $target == scanner ]]; then
    seeds+=("$root/fuzz/corpus/roundtrip")
    [[ -n $suite && -d $suite/package/xmlconf ]] && seeds+=("$suite/package/xmlconf")
  fi
  if [[ $target == roundtrip || $target == scanner ]]; then
    extra=(-dict="$root/fuzz/xml.dict" -max_len=8192)
  else
    extra=(-max_len=4096)
  fi
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/fuzz_$target" -seed="${FUZZ_SEED:-0}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
        -print_final_stats=1 -fork="$jobs" -ignore_crashes=0 \
        -artifact_prefix="$build/artifacts/$target-" "${extra[@]}" \
        "$work" "${seeds[@]}" 2>"$build/fuzz_$target.log"; then
    echo "fuzz_$target failed; the last lines of $build/fuzz_$target.log:" >&2
    tail -n 60 "$build/fuzz_$target.log" >&2
    status=1
  else
    grep -E 'stat::|INFO: exiting|Done ' "$build/fuzz_$target.log" | tail -n 5 || true
  fi
done
exit $status
