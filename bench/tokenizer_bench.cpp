// Token rate of VelXmlStreamReader against Expat's own event rate, in the same run.
// Usage: tokenizer_bench [--size MB] [--repeat N] [--no-namespaces] [--only expat|tokens|values] [file ...]
// Without files it runs on a generated document of about 10 MB (element, attribute, text and
// namespace mix); with files, on each file.
#include <velcore/velxmlstreamreader.h>

#include <expat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The size is checked only before an item starts, so the result passes the target by at most one
// item plus the closing tag. A target below the header length gives an empty but well-formed
// catalog. The text depends on nothing but the target, so two runs with one size measure the same
// document.
std::string generate(std::size_t target)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<catalog xmlns=\"urn:example:catalog\" xmlns:x=\"urn:example:extra\">\n";
    std::size_t i = 0;
    while (s.size() < target) {
        s += "  <item id=\"";
        s += std::to_string(i);
        s += "\" x:kind=\"";
        // The kind cycles with i: item 4 has 4 % 3 == 1 and becomes a "disc".
        s += (i % 3 == 0) ? "book" : (i % 3 == 1 ? "disc" : "map");
        s += "\" price=\"";
        s += std::to_string(i % 97);
        s += ".50\">\n    <title>Item number ";
        s += std::to_string(i);
        s += " &amp; friends</title>\n    <x:note lang=\"en\">Some descriptive text, a few words long, "
             "with an entity &lt;here&gt; and more.</x:note>\n";
        // Items 0, 5, 10 and so on add a comment and an empty element, so both parsers also meet
        // these constructs. Expat reports the empty element as a start and an end.
        if (i % 5 == 0)
            s += "    <!-- a comment -->\n    <empty/>\n";
        s += "  </item>\n";
        ++i;
    }
    s += "</catalog>\n";
    return s;
}

// Expat takes plain C function pointers, so the handlers are static and find their counter through
// the user data pointer. The total need not equal the reader's token count: Expat may deliver one
// run of text in several calls, for instance around an entity or a line break.
struct ExpatCounter {
    std::size_t events = 0;
    static void start(void *ud, const char *, const char **) { ++static_cast<ExpatCounter *>(ud)->events; }
    static void end(void *ud, const char *) { ++static_cast<ExpatCounter *>(ud)->events; }
    static void chars(void *ud, const char *, int) { ++static_cast<ExpatCounter *>(ud)->events; }
    static void comment(void *ud, const char *) { ++static_cast<ExpatCounter *>(ud)->events; }
    static void pi(void *ud, const char *, const char *) { ++static_cast<ExpatCounter *>(ud)->events; }
};

// Expat alone, fed in the same chunk size, with handlers that only count.
std::size_t runExpat(const std::string &doc, bool ns)
{
    ExpatCounter c;
    // In namespace mode Expat joins URI and local name with this separator. The character U+0001
    // is not allowed in XML 1.0, so it cannot be confused with part of a name.
    XML_Parser p = ns ? XML_ParserCreateNS(nullptr, '\x01') : XML_ParserCreate(nullptr);
    XML_SetUserData(p, &c);
    XML_SetElementHandler(p, ExpatCounter::start, ExpatCounter::end);
    XML_SetCharacterDataHandler(p, ExpatCounter::chars);
    XML_SetCommentHandler(p, ExpatCounter::comment);
    XML_SetProcessingInstructionHandler(p, ExpatCounter::pi);
    const std::size_t chunk = 64 * 1024;
    // The last chunk carries the remainder: 150000 bytes are fed as 65536, 65536 and 18928. No
    // chunk exceeds 65536 bytes, so the cast to int cannot overflow.
    for (std::size_t off = 0; off < doc.size(); off += chunk) {
        const std::size_t n = std::min(chunk, doc.size() - off);
        if (XML_Parse(p, doc.data() + off, int(n), XML_FALSE) != XML_STATUS_OK)
            break;
    }
    // The loop passes XML_FALSE even for its last chunk, so this empty call is what tells Expat
    // that the input has ended.
    XML_Parse(p, nullptr, 0, XML_TRUE);
    XML_ParserFree(p);
    return c.events;
}

// The tokenizer. With `values`, also every value a tree builder reads for each token (names,
// namespace, attributes, text, position); without, only the token stream.
std::size_t runReader(const VelByteArray &doc, bool ns, bool values, bool &ok)
{
    VelXmlStreamReader r(doc);
    r.setNamespaceProcessing(ns);
    // The sink adds up the sizes of the values read, which gives those reads a result that is
    // used.
    std::size_t tokens = 0, sink = 0;
    while (!r.atEnd()) {
        const VelXmlStreamReader::TokenType t = r.readNext();
        ++tokens;
        // The token-only run leaves the iteration here, so position reads are charged to the
        // values run as well.
        if (!values)
            continue;
        switch (t) {
        case VelXmlStreamReader::StartElement:
            sink += std::size_t(r.qualifiedName().size() + r.namespaceUri().size());
            for (const VelXmlStreamAttribute &a : r.attributes())
                sink += std::size_t(a.value().size() + a.qualifiedName().size());
            break;
        case VelXmlStreamReader::Characters:
            // Text made of white space still counts as a token, but its content is not fetched.
            if (!r.isWhitespace())
                sink += std::size_t(r.text().size());
            break;
        case VelXmlStreamReader::Comment:
            sink += std::size_t(r.text().size());
            break;
        default:
            break;
        }
        sink += std::size_t(r.lineNumber() + r.columnNumber());
    }
    // The flag is assigned rather than combined with its old value, so it describes this run
    // alone.
    ok = !r.hasError();
    if (!ok)
        std::fprintf(stderr, "  tokenizer error: %s at %lld:%lld\n", r.errorString().toStdString().c_str(),
                     static_cast<long long>(r.lineNumber()), static_cast<long long>(r.columnNumber()));
    // Writing to a volatile makes the sum observable, so the optimiser cannot discard the reads
    // that produced it.
    volatile std::size_t keep = sink;
    (void)keep;
    return tokens;
}

double seconds(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// --only expat|tokens|values runs one contender alone, for a profiler or a cycle counter.
std::string g_only;

void bench(const std::string &label, const std::string &doc, int repeat, bool ns)
{
    // This mode prints no timings, which leaves the contender as nearly the whole of the profile.
    // A value other than "expat" and "values" selects the token-only run.
    if (!g_only.empty()) {
        const VelByteArray bytes(doc.data(), std::int64_t(doc.size()));
        bool ok = true;
        for (int i = 0; i < repeat; ++i) {
            if (g_only == "expat")
                runExpat(doc, ns);
            else
                runReader(bytes, ns, g_only == "values", ok);
        }
        return;
    }
    // Built before the first clock reading, so the conversion is not charged to the reader.
    const VelByteArray bytes(doc.data(), std::int64_t(doc.size()));
    std::size_t expatEvents = 0, tokens = 0;
    bool ok = true;
    // Interleaved, best of `repeat`: a busy machine slows every contender alike.
    double te = 1e30, tt = 1e30, tv = 1e30;
    // The 1e30 starting values give way to the first measurement. main keeps repeat at 1 or more,
    // so the divisions below use measured times.
    for (int i = 0; i < repeat; ++i) {
        auto t0 = Clock::now();
        expatEvents = runExpat(doc, ns);
        te = std::min(te, seconds(t0));
        t0 = Clock::now();
        tokens = runReader(bytes, ns, false, ok);
        tt = std::min(tt, seconds(t0));
        t0 = Clock::now();
        // The returned count is dropped: both reader rows print the count of the token-only run.
        runReader(bytes, ns, true, ok);
        tv = std::min(tv, seconds(t0));
    }
    // A megabyte here is 1048576 bytes, the same unit that --size uses. A document of 10485760
    // bytes read in 50 ms prints as 10.0 MB and 200.0 MB/s.
    const double mb = double(doc.size()) / (1024.0 * 1024.0);
    std::printf("%s: %.1f MB, namespace processing %s\n", label.c_str(), mb, ns ? "on" : "off");
    std::printf("  expat events            %9zu in %8.2f ms  %7.1f MB/s  %6.2f M events/s\n", expatEvents, te * 1e3,
                mb / te, double(expatEvents) / te / 1e6);
    // The last figure divides reader time by Expat time, so x1.50 means that the reader took half
    // as long again.
    std::printf("  reader tokens           %9zu in %8.2f ms  %7.1f MB/s  %6.2f M tokens/s  time x%.2f of expat\n",
                tokens, tt * 1e3, mb / tt, double(tokens) / tt / 1e6, tt / te);
    std::printf("  reader tokens + values  %9zu in %8.2f ms  %7.1f MB/s  %6.2f M tokens/s  time x%.2f of expat%s\n",
                tokens, tv * 1e3, mb / tv, double(tokens) / tv / 1e6, tv / te,
                ok ? "" : "  (tokenizer reported an error)");
}

} // namespace

int main(int argc, char **argv)
{
    std::size_t sizeMb = 10;
    int repeat = 7;
    bool ns = true;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc)
            sizeMb = std::size_t(std::atoi(argv[++i]));
        else if (a == "--only" && i + 1 < argc)
            g_only = argv[++i];
        else if (a == "--no-namespaces")
            ns = false;
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(a);
    }
    if (files.empty()) {
        bench("generated document", generate(sizeMb * 1024 * 1024), repeat, ns);
        return 0;
    }
    // A file that cannot be opened ends the program with status 1; the files before it have
    // already been measured and printed.
    for (const std::string &f : files) {
        // Binary mode keeps the bytes as stored, so the size and the encoding seen by the parsers
        // are those of the file.
        std::ifstream in(f, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", f.c_str());
            return 1;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        bench(f, ss.str(), repeat, ns);
    }
    return 0;
}
