#!/usr/bin/env bash
# Extra CI checks, run by .ci/run after the plain and sanitizer runs: each fuzz target for a
# bounded time, the thread tests under ThreadSanitizer, and the test programs under valgrind; the
# benchmarks are built, so that they keep compiling.
# Installs nothing: .ci/run's scripts/deps.sh --with-fuzz brings clang; valgrind runs when it is
# installed (scripts/deps.sh --with-valgrind) and is skipped, saying so, when it is not.
# Usage: scripts/ci-extra.sh   (VELDOM_FUZZ_SECONDS sets the time per fuzz target, default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
seconds=${VELDOM_FUZZ_SECONDS:-60}

echo "== benchmarks build (they are run by hand: their figures are no test)"
cmake -S . -B build-bench -DVELDOM_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release -DVELDOM_BUILD_TESTS=OFF \
      -DVELDOM_BUILD_TOOLS=OFF -DVELDOM_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-bench -j"$jobs"

echo "== fuzz targets, ${seconds}s each"
# A fixed seed, so that CI explores the same way each time; longer runs take new seeds.
FUZZ_SEED=${FUZZ_SEED:-1} fuzz/run.sh "$seconds"

echo "== thread tests under ThreadSanitizer"
cmake -S . -B build-tsan -DVELDOM_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVELDOM_BUILD_TOOLS=OFF -DVELDOM_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target test_threads
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/test_threads

echo "== test programs under valgrind"
if command -v valgrind >/dev/null 2>&1; then
  # The build of the plain run, reused.
  scripts/valgrind.sh build
else
  echo "skipped: valgrind is not installed"
fi
