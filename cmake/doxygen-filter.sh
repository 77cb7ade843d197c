#!/bin/sh
# Doxygen input filter: the headers' plain // comments are their documentation. The first
# line describes the file; every other // comment documents the declaration below it.
exec sed -e '1s|^// \(.*\)$|/** \\file \1 */|' -e 's|^\([[:space:]]*\)// |\1/// |' "$1"
