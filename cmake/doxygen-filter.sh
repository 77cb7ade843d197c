#!/bin/sh
# Doxygen input filter: the headers' plain // comments are their documentation. The first
# line describes the file; every other // comment documents the declaration below it. The
# specializations of standard templates are left out (they document nothing of ours).
exec awk '
NR == 1 && /^\/\/ / { sub(/^\/\/ /, ""); print "/** \\file"; print " " $0 " */"; next }
/^[[:space:]]*\/\/ / { held[n++] = $0; next }
{
    special = index($0, "enable_borrowed_range") > 0
    for (i = 0; i < n; i++) {
        line = held[i]
        if (!special)
            sub(/\/\/ /, "/// ", line)
        print line
    }
    n = 0
    print special ? "" : $0
}
END { for (i = 0; i < n; i++) print held[i] }
' "$1"
