// veldom_xpath_bench: XPath query time of VelDom against libxml2 and pugixml on the same
// documents, expressions compiled beforehand (compile time excluded). Build in Release:
//   cmake -S . -B build-bench -DVELDOM_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench -j && build-bench/bench/veldom_xpath_bench [FILE]
#include <veldom/veldom.h>

#if BENCH_HAVE_LIBXML2
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#endif
#if BENCH_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The best per-call time over repeated runs lasting about `budget` seconds in all: on a shared
// machine other work only ever adds time, so the minimum is the steadiest figure.
double timeIt(const std::function<std::size_t()> &run, double budget, std::size_t &answer)
{
    answer = run(); // warm-up, and the answer the table shows
    std::vector<double> samples;
    const auto start = Clock::now();
    while (samples.size() < 5 ||
           (std::chrono::duration<double>(Clock::now() - start).count() < budget && samples.size() < 10000)) {
        const auto t0 = Clock::now();
        std::size_t a = run();
        const auto t1 = Clock::now();
        if (a != answer)
            std::fprintf(stderr, "unstable answer\n");
        samples.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
    return *std::min_element(samples.begin(), samples.end());
}

struct Query {
    const char *label;
    const char *expression; // '%' stands for the element prefix libxml2 needs for a default namespace
};

std::string withPrefix(const char *expression, const std::string &prefix)
{
    std::string out;
    for (const char *p = expression; *p; ++p) {
        if (*p == '%')
            out += prefix;
        else
            out += *p;
    }
    return out;
}

std::string generated()
{
    // 20000 records of a flat catalogue: attributes, a text child and a few repeated children.
    std::string xml = "<catalog>\n";
    for (int i = 0; i < 20000; ++i) {
        xml += "  <item id='i" + std::to_string(i) + "' kind='k" + std::to_string(i % 7) + "'>";
        xml += "<name>name " + std::to_string(i * 37 % 1000) + "</name>";
        for (int t = 0; t < 1 + i % 4; ++t)
            xml += "<tag>t" + std::to_string((i + t) % 11) + "</tag>";
        xml += "<price>" + std::to_string(i % 100) + ".5</price></item>\n";
    }
    xml += "</catalog>\n";
    return xml;
}

void runDocument(const std::string &title, const std::string &xml, const std::string &defaultNamespace,
                 const std::vector<Query> &queries, double budget)
{
    std::printf("\n%s (%zu bytes)\n\n", title.c_str(), xml.size());
    std::printf("| query | result | VelDom | libxml2 | pugixml | VelDom / libxml2 | VelDom / pugixml |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: | ---: |\n");

    // Every engine reads the names as written: VelDom and pugixml without namespace processing,
    // libxml2 (always namespace-aware) through a prefix bound to the default namespace.
    VelDomDocument vdoc;
    if (!vdoc.setContent(VelString::fromUtf8(xml))) {
        std::printf("VelDom could not parse the document\n");
        return;
    }
#if BENCH_HAVE_LIBXML2
    xmlDocPtr ldoc = xmlReadMemory(xml.data(), int(xml.size()), "bench.xml", nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    xmlXPathContextPtr lctx = xmlXPathNewContext(ldoc);
    if (!defaultNamespace.empty())
        xmlXPathRegisterNs(lctx, BAD_CAST "m", BAD_CAST defaultNamespace.c_str());
#endif
#if BENCH_HAVE_PUGIXML
    pugi::xml_document pdoc;
    pdoc.load_buffer(xml.data(), xml.size());
#endif

    for (const Query &q : queries) {
        const std::string plain = withPrefix(q.expression, "");
        std::size_t vAnswer = 0, lAnswer = 0, pAnswer = 0;
        VelDomXPath vx{VelString::fromUtf8(plain)};
        double vTime = timeIt(
            [&]() -> std::size_t {
                VelDomXPathResult r = vx.evaluate(vdoc);
                return r.type() == VelDomXPathResult::NodeSet ? r.nodeCount() : std::size_t(r.toNumber());
            },
            budget, vAnswer);
        double lTime = 0, pTime = 0;
#if BENCH_HAVE_LIBXML2
        const std::string prefixed = withPrefix(q.expression, defaultNamespace.empty() ? "" : "m:");
        xmlXPathCompExprPtr lx = xmlXPathCompile(BAD_CAST prefixed.c_str());
        lTime = timeIt(
            [&]() -> std::size_t {
                lctx->node = reinterpret_cast<xmlNodePtr>(ldoc);
                xmlXPathObjectPtr o = xmlXPathCompiledEval(lx, lctx);
                std::size_t n = 0;
                if (o && o->type == XPATH_NODESET)
                    n = o->nodesetval ? std::size_t(o->nodesetval->nodeNr) : 0;
                else if (o)
                    n = std::size_t(xmlXPathCastToNumber(o));
                xmlXPathFreeObject(o);
                return n;
            },
            budget, lAnswer);
        xmlXPathFreeCompExpr(lx);
#endif
#if BENCH_HAVE_PUGIXML
        pugi::xpath_query px(plain.c_str());
        pTime = timeIt(
            [&]() -> std::size_t {
                if (px.return_type() == pugi::xpath_type_node_set)
                    return px.evaluate_node_set(pdoc).size();
                return std::size_t(px.evaluate_number(pdoc));
            },
            budget, pAnswer);
#endif
        auto ms = [](double s) {
            char b[32];
            std::snprintf(b, sizeof b, "%.3f ms", s * 1000);
            return std::string(b);
        };
        auto ratio = [](double a, double b) {
            char r[32];
            if (b <= 0)
                return std::string("-");
            std::snprintf(r, sizeof r, "%.2fx", a / b);
            return std::string(r);
        };
        std::string answer = std::to_string(vAnswer);
        if ((lTime > 0 && lAnswer != vAnswer) || (pTime > 0 && pAnswer != vAnswer))
            answer += " (libxml2 " + std::to_string(lAnswer) + ", pugixml " + std::to_string(pAnswer) + ")";
        std::printf("| `%s` | %s | %s | %s | %s | %s | %s |\n", plain.c_str(), answer.c_str(), ms(vTime).c_str(),
                    lTime > 0 ? ms(lTime).c_str() : "-", pTime > 0 ? ms(pTime).c_str() : "-",
                    ratio(vTime, lTime).c_str(), ratio(vTime, pTime).c_str());
        (void)q.label;
    }
#if BENCH_HAVE_LIBXML2
    xmlXPathFreeContext(lctx);
    xmlFreeDoc(ldoc);
#endif
}

} // namespace

int main(int argc, char **argv)
{
    std::string path = argc > 1 ? argv[1] : "/usr/share/mime/packages/freedesktop.org.xml";
    double budget = 0.5;
    std::printf("XPath query time, best of repeated evaluations, compile excluded (lower is better;\n"
                "a ratio below 1 means VelDom is faster)\n");
#if !BENCH_HAVE_LIBXML2
    std::printf("libxml2 not found: its column is empty\n");
#endif
#if !BENCH_HAVE_PUGIXML
    std::printf("pugixml not found: its column is empty\n");
#endif
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::ostringstream s;
        s << in.rdbuf();
        const std::vector<Query> queries = {
            {"attribute equality", "//%mime-type[@type='text/plain']"},
            {"count", "count(//%comment)"},
            {"positional", "//%mime-type/%glob[2]"},
            {"contains", "//%mime-type[contains(@type, 'xml')]"},
            {"last", "//%mime-type/%comment[last()]"},
        };
        runDocument(path, s.str(), "http://www.freedesktop.org/standards/shared-mime-info", queries, budget);
    } else {
        std::printf("\n%s not found (Debian's shared-mime-info installs it): skipped\n", path.c_str());
    }
    const std::vector<Query> queries = {
        {"attribute equality", "//item[@kind='k3']"}, {"count", "count(//tag)"},      {"positional", "//item/tag[2]"},
        {"contains", "//item[contains(name, '7')]"},  {"last", "//item/tag[last()]"},
    };
    runDocument("generated catalogue", generated(), "", queries, budget);
    return 0;
}
