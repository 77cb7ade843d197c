#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, then builds and runs consumers against it,
# once through the CMake package and once through pkg-config (veldom.pc, and velcore.pc for the
# core layer alone). The pkg-config builds give no -std flag: the .pc files must carry it.
set -euo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
libpath="$work/prefix/lib:$work/prefix/lib64:${LD_LIBRARY_PATH:-}"
expected='<inventory><item sku="A-1">bolts &amp; nuts</item></inventory>'
expected_core='core é 20'

# Runs a consumer in a fresh directory and checks what it printed and the file it saved.
check_consumer() {
    local label=$1 program=$2 out
    rm -rf "$work/run" && mkdir "$work/run"
    out=$(LD_LIBRARY_PATH="$libpath" "$program" "$work/run") || { echo "$label consumer failed" >&2; exit 1; }
    [[ "$out" == "$expected" ]] || { echo "$label consumer printed: $out" >&2; exit 1; }
    [[ "$(cat "$work/run/inventory.xml")" == "$expected" ]] || { echo "$label consumer saved other text" >&2; exit 1; }
    [[ "$(ls "$work/run")" == "inventory.xml" ]] || { echo "$label consumer left: $(ls "$work/run")" >&2; exit 1; }
}

cmake -S "$source_dir/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
check_consumer CMake "$work/cmake-build/consumer"
out=$(LD_LIBRARY_PATH="$libpath" "$work/cmake-build/core_consumer")
[[ "$out" == "$expected_core" ]] || { echo "CMake core consumer printed: $out" >&2; exit 1; }

pcdir=$(dirname "$(find "$work/prefix" -name veldom.pc | head -1)")
[[ -f "$pcdir/velcore.pc" ]] || { echo "velcore.pc is not installed beside veldom.pc" >&2; exit 1; }
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs veldom)
# shellcheck disable=SC2086
${CXX:-c++} "$source_dir/consumer/main.cpp" -o "$work/pc-consumer" $flags
check_consumer pkg-config "$work/pc-consumer"

core_flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs velcore)
# shellcheck disable=SC2086
${CXX:-c++} "$source_dir/consumer/core_main.cpp" -o "$work/pc-core-consumer" $core_flags
out=$(LD_LIBRARY_PATH="$libpath" "$work/pc-core-consumer")
[[ "$out" == "$expected_core" ]] || { echo "pkg-config core consumer printed: $out" >&2; exit 1; }

# The README's way to a program that starts without LD_LIBRARY_PATH: an rpath to the libdir.
libdir=$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir veldom)
# shellcheck disable=SC2086
${CXX:-c++} "$source_dir/consumer/main.cpp" -o "$work/pc-rpath-consumer" $flags -Wl,-rpath,"$libdir"
rm -rf "$work/run" && mkdir "$work/run"
out=$(env -u LD_LIBRARY_PATH "$work/pc-rpath-consumer" "$work/run")
[[ "$out" == "$expected" ]] || { echo "rpath consumer printed: $out" >&2; exit 1; }
echo "package consumers built and ran"
