#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, then builds and runs a consumer against it,
# once through the CMake package and once through pkg-config.
set -euo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
expected='<inventory><item sku="A-1">bolts &amp; nuts</item></inventory>'

cmake -S "$source_dir/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
out=$(LD_LIBRARY_PATH="$work/prefix/lib:$work/prefix/lib64:${LD_LIBRARY_PATH:-}" "$work/cmake-build/consumer")
[[ "$out" == "$expected" ]] || { echo "CMake consumer printed: $out" >&2; exit 1; }

pcdir=$(dirname "$(find "$work/prefix" -name veldom.pc | head -1)")
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs veldom)
# shellcheck disable=SC2086
${CXX:-c++} -std=c++20 "$source_dir/consumer/main.cpp" -o "$work/pc-consumer" $flags
out=$(LD_LIBRARY_PATH="$work/prefix/lib:$work/prefix/lib64:${LD_LIBRARY_PATH:-}" "$work/pc-consumer")
[[ "$out" == "$expected" ]] || { echo "pkg-config consumer printed: $out" >&2; exit 1; }
echo "package consumers built and ran"
