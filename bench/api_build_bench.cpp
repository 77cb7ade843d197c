// api_build_bench: the time to build a tree through the public API, top-down, one element per
// level, as the depth grows. An append must not cost more at depth; the ratio column shows the
// growth of each step (2x the depth should take about 2x the time).
//   build-bench/bench/api_build_bench [--max-depth N]
#include <veldom/veldom.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double buildSeconds(int depth, bool attributeFirst)
{
    const auto start = std::chrono::steady_clock::now();
    {
        VelDomDocument doc;
        VelDomElement parent = doc.createElement("e");
        doc.appendChild(parent);
        for (int i = 1; i < depth; ++i) {
            VelDomElement e = doc.createElement("e");
            if (attributeFirst)
                e.setAttribute("a", "v");
            parent.appendChild(e);
            if (!attributeFirst)
                e.setAttribute("a", "v");
            parent = e;
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    int maxDepth = 100000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--max-depth") == 0 && i + 1 < argc)
            maxDepth = std::atoi(argv[++i]);
    }
    std::printf("%-16s %10s %12s %8s\n", "order", "depth", "seconds", "growth");
    for (const bool attributeFirst : {true, false}) {
        double previous = 0;
        for (int depth = 12500; depth <= maxDepth; depth *= 2) {
            const double s = buildSeconds(depth, attributeFirst);
            if (previous > 0)
                std::printf("%-16s %10d %12.4f %7.2fx\n", attributeFirst ? "attribute first" : "append first", depth, s,
                            s / previous);
            else
                std::printf("%-16s %10d %12.4f %8s\n", attributeFirst ? "attribute first" : "append first", depth, s,
                            "");
            previous = s;
        }
    }
    return 0;
}
