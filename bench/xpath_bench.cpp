// veldom_xpath_bench: XPath query time of VelDom against libxml2 and pugixml on the same
// documents, expressions compiled beforehand (compile time excluded): the best of repeated
// evaluations on one document, and the first evaluation on a freshly parsed one. Build in Release:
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
#include <memory>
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
    // Five samples are taken however slow the query is; after that the budget or the 10000 cap
    // ends the loop. With a budget of 0.5 s, a 1 ms query gives about 500 samples, a 1 µs query
    // stops at the cap, and a 2 s query runs five times, ten seconds in all.
    while (samples.size() < 5 ||
           (std::chrono::duration<double>(Clock::now() - start).count() < budget && samples.size() < 10000)) {
        const auto t0 = Clock::now();
        std::size_t a = run();
        const auto t1 = Clock::now();
        // Compared after the second clock reading, so the check is not timed. A mismatch is
        // reported on standard error, but the sample still counts and the warm-up answer stays.
        if (a != answer)
            std::fprintf(stderr, "unstable answer\n");
        samples.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
    // The loop leaves at least five samples, so there is an element to dereference.
    return *std::min_element(samples.begin(), samples.end());
}

// Both pointers refer to string literals, so a Query owns nothing and can be copied freely. The
// tables identify a query by its expression, not by its label.
struct Query {
    const char *label;
    const char *expression; // '%' stands for the element prefix libxml2 needs for a default namespace
};

// Every '%' is replaced and there is no escape, so an expression cannot contain a literal percent
// sign. With "m:" the text "//%mime-type/%glob" becomes "//m:mime-type/m:glob"; with an empty
// prefix it becomes "//mime-type/glob".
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

// Nothing here is random, so the engines, and separate runs of the program, get the same bytes.
std::string generated()
{
    // 20000 records of a flat catalogue: attributes, a text child and a few repeated children.
    std::string xml = "<catalog>\n";
    for (int i = 0; i < 20000; ++i) {
        xml += "  <item id='i" + std::to_string(i) + "' kind='k" + std::to_string(i % 7) + "'>";
        // The number repeats after 1000 records and stays below 1000: i = 30 gives 1110 % 1000 =
        // 110. The largest product, 19999 * 37 = 739963, fits an int.
        xml += "<name>name " + std::to_string(i * 37 % 1000) + "</name>";
        // Items have one to four tags, so tag[2] finds nothing in a quarter of them and
        // tag[last()] falls at different positions. Item 5 gets two tags, t5 and t6. Over 20000
        // items this makes 50000 tags, 15000 of them in second place.
        for (int t = 0; t < 1 + i % 4; ++t)
            xml += "<tag>t" + std::to_string((i + t) % 11) + "</tag>";
        xml += "<price>" + std::to_string(i % 100) + ".5</price></item>\n";
    }
    xml += "</catalog>\n";
    return xml;
}

// Takes seconds. Three decimals of a millisecond resolve one microsecond, so a faster query can
// print as 0.000 ms.
std::string ms(double s)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.3f ms", s * 1000);
    return b;
}

// An absent engine leaves its time at 0, which gives a dash here instead of a division by zero.
// For 2 ms against 4 ms the result is "0.50x".
std::string ratio(double a, double b)
{
    char r[32];
    if (a <= 0 || b <= 0)
        return "-";
    std::snprintf(r, sizeof r, "%.2fx", a / b);
    return r;
}

// One index means the same engine in the three arrays. runDocument fills a row and printTable
// reads it; slots of engines that were not built in keep their zeros.
struct Row {
    std::string expression;
    std::size_t answer[3] = {};
    double repeated[3] = {}; // VelDom, libxml2, pugixml; 0 when the engine is absent
    double first[3] = {};
};

void printTable(const std::vector<Row> &rows, bool first)
{
    std::printf("| query | result | VelDom | libxml2 | pugixml | VelDom / libxml2 | VelDom / pugixml |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: | ---: |\n");
    for (const Row &r : rows) {
        // The answers are shared by both tables; only the choice of times depends on the flag.
        const double *t = first ? r.first : r.repeated;
        std::string answer = std::to_string(r.answer[0]);
        // A time above zero marks an engine as present, so an absent one cannot cause a
        // disagreement. While the engines agree, VelDom's answer stands alone; otherwise the other
        // two are appended, as in "5 (libxml2 5, pugixml 6)".
        if ((t[1] > 0 && r.answer[1] != r.answer[0]) || (t[2] > 0 && r.answer[2] != r.answer[0]))
            answer += " (libxml2 " + std::to_string(r.answer[1]) + ", pugixml " + std::to_string(r.answer[2]) + ")";
        // The strings returned by ms and ratio are temporaries that live until the end of this
        // full expression, so their c_str() pointers remain valid during the printf call.
        std::printf("| `%s` | %s | %s | %s | %s | %s | %s |\n", r.expression.c_str(), answer.c_str(), ms(t[0]).c_str(),
                    t[1] > 0 ? ms(t[1]).c_str() : "-", t[2] > 0 ? ms(t[2]).c_str() : "-", ratio(t[0], t[1]).c_str(),
                    ratio(t[0], t[2]).c_str());
    }
}

// The best time of one evaluation on a document parsed just before it (parse and teardown not
// timed): what a program that runs a query once on what it just read sees, caches cold.
double timeFirst(const std::function<void()> &parse, const std::function<std::size_t()> &run,
                 const std::function<void()> &drop, int samples, std::size_t &answer)
{
    // The first sample replaces this value, so 0 comes back only when no samples were asked for.
    double best = 0;
    for (int i = 0; i < samples; ++i) {
        // The order matters: parsing ends before the first clock reading and teardown starts after
        // the second, so neither enters the sample.
        parse();
        const auto t0 = Clock::now();
        std::size_t a = run();
        const auto t1 = Clock::now();
        drop();
        // In the first round answer still holds whatever the caller passed, so there is nothing to
        // compare. Later rounds are compared with the round before, since answer is overwritten
        // each time.
        if (i > 0 && a != answer)
            std::fprintf(stderr, "unstable answer\n");
        answer = a;
        const double d = std::chrono::duration<double>(t1 - t0).count();
        best = i == 0 ? d : std::min(best, d);
    }
    return best;
}

// For each query and engine this takes a repeated measurement on one long-lived document and a
// first-evaluation measurement on fresh ones, collects both in a Row, and prints the two tables
// once the queries are done.
void runDocument(const std::string &title, const std::string &xml, const std::string &defaultNamespace,
                 const std::vector<Query> &queries, double budget, int firstSamples)
{
    std::printf("\n%s (%zu bytes)\n\n", title.c_str(), xml.size());

    // Every engine reads the names as written: VelDom and pugixml without namespace processing,
    // libxml2 (always namespace-aware) through a prefix bound to the default namespace.
    const VelString text = VelString::fromUtf8(xml);
    VelDomDocument vdoc;
    // This return comes before the libxml2 and pugixml documents are created, so nothing has to be
    // released by hand.
    if (!vdoc.setContent(text)) {
        std::printf("VelDom could not parse the document\n");
        return;
    }
#if BENCH_HAVE_LIBXML2
    // Both results come back through the references, and the caller owns them. The same lambda
    // serves the long-lived document and the fresh ones, so both are parsed with the same options
    // and prefix binding.
    auto libxml2Open = [&](xmlDocPtr &doc, xmlXPathContextPtr &ctx) {
        // XML_PARSE_NONET forbids network access while parsing, and XML_PARSE_HUGE lifts libxml2's
        // built-in size limits for large documents.
        doc = xmlReadMemory(xml.data(), int(xml.size()), "bench.xml", nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
        ctx = xmlXPathNewContext(doc);
        // In XPath 1.0 an unprefixed name means no namespace, so "//mime-type" would find nothing
        // in a document with a default namespace. The prefix "m" must match the "m:" that the
        // queries receive below.
        if (!defaultNamespace.empty())
            xmlXPathRegisterNs(ctx, BAD_CAST "m", BAD_CAST defaultNamespace.c_str());
    };
    auto libxml2Run = [](xmlXPathCompExprPtr x, xmlDocPtr doc, xmlXPathContextPtr ctx) -> std::size_t {
        // A compiled expression is evaluated from the context's current node, so each run puts it
        // back to the document. The cast works because xmlDoc and xmlNode begin with the same
        // common fields.
        ctx->node = reinterpret_cast<xmlNodePtr>(doc);
        xmlXPathObjectPtr o = xmlXPathCompiledEval(x, ctx);
        std::size_t n = 0;
        // A node set answers with its size, and libxml2 may represent an empty one by a null
        // nodesetval. Other results are converted to a number, so "count(//tag)" answers with the
        // count itself. A failed evaluation yields 0.
        if (o && o->type == XPATH_NODESET)
            n = o->nodesetval ? std::size_t(o->nodesetval->nodeNr) : 0;
        else if (o)
            n = std::size_t(xmlXPathCastToNumber(o));
        xmlXPathFreeObject(o);
        return n;
    };
    xmlDocPtr ldoc = nullptr;
    xmlXPathContextPtr lctx = nullptr;
    libxml2Open(ldoc, lctx);
#else
    (void)defaultNamespace;
#endif
#if BENCH_HAVE_PUGIXML
    pugi::xml_document pdoc;
    pdoc.load_buffer(xml.data(), xml.size());
#endif

    std::vector<Row> rows;
    for (const Query &q : queries) {
        Row row;
        // VelDom and pugixml match names as written, so the marker is removed and nothing takes
        // its place.
        row.expression = withPrefix(q.expression, "");
        // Compiled once per query, before any clock reading, and then used for the repeated and
        // the fresh runs.
        VelDomXPath vx{VelString::fromUtf8(row.expression)};
        auto veldomRun = [&](const VelDomDocument &doc) -> std::size_t {
            VelDomXPathResult r = vx.evaluate(doc);
            // Under XPath rules a node set converted to a number gives the value of its first
            // node's text, not its size, so the two kinds of result need separate treatment.
            return r.type() == VelDomXPathResult::NodeSet ? r.nodeCount() : std::size_t(r.toNumber());
        };
        row.repeated[0] = timeIt([&] { return veldomRun(vdoc); }, budget, row.answer[0]);
        {
            // Declared outside the three lambdas because they share it: the first creates the
            // document, the second queries it and the third destroys it, once per sample.
            std::unique_ptr<VelDomDocument> fresh;
            row.first[0] = timeFirst(
                [&] {
                    fresh = std::make_unique<VelDomDocument>();
                    fresh->setContent(text);
                },
                [&] { return veldomRun(*fresh); }, [&] { fresh.reset(); }, firstSamples, row.answer[0]);
        }
#if BENCH_HAVE_LIBXML2
        const std::string prefixed = withPrefix(q.expression, defaultNamespace.empty() ? "" : "m:");
        // The compiled form does not depend on a document, so one serves ldoc and the fresh
        // documents. It is released after the last measurement that uses it.
        xmlXPathCompExprPtr lx = xmlXPathCompile(BAD_CAST prefixed.c_str());
        row.repeated[1] = timeIt([&] { return libxml2Run(lx, ldoc, lctx); }, budget, row.answer[1]);
        {
            xmlDocPtr fdoc = nullptr;
            xmlXPathContextPtr fctx = nullptr;
            row.first[1] = timeFirst([&] { libxml2Open(fdoc, fctx); }, [&] { return libxml2Run(lx, fdoc, fctx); },
                                     [&] {
                                         // The context refers to the document, so it is freed
                                         // first.
                                         xmlXPathFreeContext(fctx);
                                         xmlFreeDoc(fdoc);
                                     },
                                     firstSamples, row.answer[1]);
        }
        xmlXPathFreeCompExpr(lx);
#endif
#if BENCH_HAVE_PUGIXML
        // The constructor compiles the expression, which keeps that cost outside both
        // measurements.
        pugi::xpath_query px(row.expression.c_str());
        auto pugixmlRun = [&](const pugi::xml_document &doc) -> std::size_t {
            // evaluate_number would turn a node set into the value of its first node, so the size
            // is taken from the set instead.
            if (px.return_type() == pugi::xpath_type_node_set)
                return px.evaluate_node_set(doc).size();
            return std::size_t(px.evaluate_number(doc));
        };
        row.repeated[2] = timeIt([&] { return pugixmlRun(pdoc); }, budget, row.answer[2]);
        {
            std::unique_ptr<pugi::xml_document> fresh;
            row.first[2] = timeFirst(
                [&] {
                    fresh = std::make_unique<pugi::xml_document>();
                    fresh->load_buffer(xml.data(), xml.size());
                },
                [&] { return pugixmlRun(*fresh); }, [&] { fresh.reset(); }, firstSamples, row.answer[2]);
        }
#endif
        // The row is moved only after the last engine has written to it.
        rows.push_back(std::move(row));
        (void)q.label;
    }
#if BENCH_HAVE_LIBXML2
    xmlXPathFreeContext(lctx);
    xmlFreeDoc(ldoc);
#endif
    std::printf("Repeated: the best of repeated evaluations on one document.\n\n");
    printTable(rows, false);
    std::printf("\nFirst: one evaluation on a freshly parsed document (best of %d fresh documents).\n\n", firstSamples);
    printTable(rows, true);
}

// How VelDom's time grows with the document on shapes that once went quadratic: the ratio of
// the time at 2n to the time at n is about 2 for linear work, 4 for quadratic.
void runScaling(double budget)
{
    // The expressions use no '%' marker, since they run on VelDom alone and on a document without
    // namespaces.
    struct Shape {
        const char *what;
        const char *expression;
    };
    // In these queries the predicate is evaluated for each x. If a reverse axis were gathered in
    // full before [1] took its first node, 20000 candidates with 10000 preceding siblings on
    // average would mean about 200 million visits instead of about 20000.
    const Shape shapes[] = {
        {"[1] on a reverse axis, every candidate", "count(/r/x[preceding-sibling::x[1]])"},
        {"[1] on a forward axis, every candidate", "count(/r/x[following-sibling::x[1]])"},
        {"a union in a predicate, every candidate", "count(/r/x[count(parent::* | self::*) = 2])"},
        {"attributes in a union, every candidate", "count(/r/x[count(@* | ..) = 2])"},
    };
    // The larger count must stay twice the smaller one, or the last column loses its meaning of 2
    // for linear work.
    const int small = 10000, large = 20000;
    // For n = 2 the result is <r><x a='0'/><x a='1'/></r>: siblings without white space between
    // them, so the sibling axes meet only x elements.
    auto wide = [](int n) {
        std::string xml = "<r>";
        for (int i = 0; i < n; ++i)
            xml += "<x a='" + std::to_string(i) + "'/>";
        return xml + "</r>";
    };
    VelDomDocument smallDoc, largeDoc;
    smallDoc.setContent(VelString::fromUtf8(wide(small)));
    largeDoc.setContent(VelString::fromUtf8(wide(large)));
    std::printf("\nGrowth on a flat document of n children (VelDom; 2n / n is about 2 when linear)\n\n");
    std::printf("| shape | query | n = %d | n = %d | 2n / n |\n| --- | --- | ---: | ---: | ---: |\n", small, large);
    for (const Shape &shape : shapes) {
        VelDomXPath x{VelString(shape.expression)};
        std::size_t answer = 0;
        // The returned closure refers to the expression and the document without copying them, so
        // both must outlive the timeIt call that receives it.
        auto run = [&](const VelDomDocument &doc) {
            return [&x, &doc]() -> std::size_t { return std::size_t(x.evaluate(doc).toNumber()); };
        };
        const double a = timeIt(run(smallDoc), budget, answer);
        const double b = timeIt(run(largeDoc), budget, answer);
        std::string cell; // a '|' would end the table cell
        for (const char *p = shape.expression; *p; ++p)
            cell += *p == '|' ? std::string("\\|") : std::string(1, *p);
        // The larger document's time is the dividend: 3 ms against 1.5 ms prints 2.00x.
        std::printf("| %s | `%s` | %s | %s | %s |\n", shape.what, cell.c_str(), ms(a).c_str(), ms(b).c_str(),
                    ratio(b, a).c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::string path = argc > 1 ? argv[1] : "/usr/share/mime/packages/freedesktop.org.xml";
    double budget = 0.5;
    const int firstSamples = 5;
    std::printf("XPath query time, compile excluded, repeated on one document and first on a fresh one\n"
                "(lower is better; a ratio below 1 means VelDom is faster)\n");
#if !BENCH_HAVE_LIBXML2
    std::printf("libxml2 not found: its column is empty\n");
#endif
#if !BENCH_HAVE_PUGIXML
    std::printf("pugixml not found: its column is empty\n");
#endif
    std::ifstream in(path, std::ios::binary);
    // A missing file is reported and skipped, not treated as a failure, so the generated document
    // and the growth table are still produced.
    if (in) {
        std::ostringstream s;
        s << in.rdbuf();
        // The '%' markers are needed because this document has a default namespace, whose URI is
        // passed to runDocument below. The generated catalogue has none, so its queries carry no
        // marker and its namespace argument is empty.
        const std::vector<Query> queries = {
            {"attribute equality", "//%mime-type[@type='text/plain']"},
            {"count", "count(//%comment)"},
            {"children", "//%mime-type/%glob"},
            {"positional", "//%mime-type/%glob[2]"},
            {"contains", "//%mime-type[contains(@type, 'xml')]"},
            {"last", "//%mime-type/%comment[last()]"},
        };
        runDocument(path, s.str(), "http://www.freedesktop.org/standards/shared-mime-info", queries, budget,
                    firstSamples);
    } else {
        std::printf("\n%s not found (Debian's shared-mime-info installs it): skipped\n", path.c_str());
    }
    const std::vector<Query> queries = {
        {"attribute equality", "//item[@kind='k3']"},
        {"count", "count(//tag)"},
        {"children", "//item/tag"},
        {"positional", "//item/tag[2]"},
        {"contains", "//item[contains(name, '7')]"},
        {"last", "//item/tag[last()]"},
    };
    runDocument("generated catalogue", generated(), "", queries, budget, firstSamples);
    // With 0.1 s per measurement, four shapes at two sizes take about 0.8 s, unless the minimum of
    // five samples needs longer.
    runScaling(budget / 5);
    return 0;
}
