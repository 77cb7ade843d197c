#!/usr/bin/env bash
# Runs every test program under valgrind memcheck: any invalid read or write, use of an
# uninitialised value or leak fails the run.
# Usage: scripts/valgrind.sh [build-dir]   (default: build-valgrind, configured and built here)
#
# Left out, because under valgrind each takes many minutes (they run in the plain and the
# sanitizer builds): the million-level documents, the 100 MB and other huge nodes, the
# hundreds of thousands of attributes, the tool's million-level run, and the comparison of the
# two parse drivers over every conformance document.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-valgrind}
if ! command -v valgrind >/dev/null 2>&1; then
  echo "valgrind.sh: valgrind is not installed (scripts/deps.sh --with-valgrind installs it)" >&2
  exit 2
fi
heavy='DeepDocuments.*:DeepDocument.*:LargeNodes.*:WideElements.*:ToolLarge.*:Drivers.*'
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDOM_BUILD_EXAMPLES=ON >/dev/null
cmake --build "$build" -j"$jobs"

logs=$build/valgrind
rm -rf "$logs"
mkdir -p "$logs"
programs=()
for program in "$build"/tests/test_*; do
  [[ -x $program ]] && programs+=("$program")
done

run_one() {
  local program=$1 logs=$2 heavy=$3 root=$4
  local name
  name=$(basename "$program")
  local extra=()
  # test_oom replaces operator new and delete with its own over malloc and free, to fail an
  # allocation on demand: valgrind must then watch malloc and free alone (intercepting only one
  # of the pair would report every delete as mismatched, and would never fail an allocation).
  if [[ $name == test_oom ]]; then
    extra=(--soname-synonyms=somalloc=nouserintercepts)
  fi
  # The programs look for their data relative to the source tree.
  if (cd "$root" && valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
        --errors-for-leak-kinds=definite,indirect "${extra[@]}" --log-file="$logs/$name.%p.log" \
        "$program" --gtest_filter="-$heavy" >"$logs/$name.out" 2>&1); then
    echo "valgrind: $name clean"
  else
    echo "valgrind: $name FAILED (see $logs/$name.*)" >&2
    grep -h -A12 -E 'Invalid|uninitialised|definitely lost|indirectly lost|FAILED' "$logs/$name".*.log "$logs/$name.out" | head -n 80 >&2
    return 1
  fi
}
export -f run_one
printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$logs" "$heavy" "$root"
echo "== valgrind: every test program clean"
