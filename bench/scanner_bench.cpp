// The native scanner against Expat with empty handlers, in one run: rate and instructions per
// byte on the generated shapes and on files. Rows:
//   expat       Expat, the whole input as one final buffer, handlers that do nothing
//   scan        the scanner with a sink that does nothing (scanning, checking, buffered events)
//   positions   the one forward pass that turns every event's offset into line and column
// With --utf16 each shape is also measured as UTF-16LE: Expat reading UTF-16 itself, the decoding
// to UTF-8 alone, and the scanner (which decodes first, then scans).
// Usage: scanner_bench [--size MB] [--repeat N] [--utf16] [FILES...]
#include "harness.h"

#include "core/velxmlscanner_p.h"
#include "core/velxmlstreamreader_p.h"

#include <expat.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A count that runs from construction on: attr.disabled stays 0 and nothing resets it, so a caller
// takes now() before and after its work and subtracts.
class InstructionCounter {
public:
    InstructionCounter()
    {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        // Pid 0 with cpu -1 follows the calling thread on whichever processor it runs. If the
        // kernel refuses, the call gives -1, which stays in m_fd and turns each later now() into
        // -1.
        m_fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    double now() const
    {
        std::uint64_t v = 0;
        if (m_fd < 0 || ::read(m_fd, &v, sizeof v) != ssize_t(sizeof v))
            return -1;
        return double(v);
    }

private:
    int m_fd = -1;
};

// The start values mean "nothing measured yet": 1e30 seconds loses to a real run, and -1
// instructions stands for no counter.
struct Figure {
    double seconds = 1e30;
    double instructions = -1;
};

// Keeps the fastest of the rounds, since other load on the machine can only lengthen a run. The
// caller sets ok to true beforehand; a failed round clears it and no later round sets it again, so
// one flag can serve several measurements.
Figure measure(int repeat, const std::function<bool()> &run, bool &ok)
{
    // Opened at the first call and shared by the later ones, which works because readings are used
    // as differences.
    static InstructionCounter counter;
    Figure f;
    for (int i = 0; i < repeat; ++i) {
        // The counter is read outside the two clock readings, so its system call is not part of
        // the measured time.
        const double i0 = counter.now();
        const auto t0 = Clock::now();
        // run() stands first because && stops at a false left side: with ok in front, the rounds
        // after a failure would do no work and look very fast.
        ok = run() && ok;
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        const double i1 = counter.now();
        // Both figures come from the same round: the instructions are those of the fastest run,
        // not the smallest count seen.
        if (s < f.seconds) {
            f.seconds = s;
            f.instructions = i0 < 0 || i1 < 0 ? -1 : i1 - i0;
        }
    }
    return f;
}

// Expat reports an event only where a handler is set, so these empty ones make it pay for
// preparing and delivering events without any work of the receiver.
void nothingStart(void *, const char *, const char **) {}
void nothingEnd(void *, const char *) {}
void nothingChars(void *, const char *, int) {}
void nothingComment(void *, const char *) {}
void nothingPi(void *, const char *, const char *) {}

// Creates and frees a parser in each call, so that cost is inside the measured time. With ns,
// Expat expands prefixed names and puts the byte 1 between the URI and the local name.
bool runExpat(const std::string &doc, bool ns, const char *encoding = "UTF-8")
{
    XML_Parser p = ns ? XML_ParserCreateNS(encoding, '\x01') : XML_ParserCreate(encoding);
    XML_SetElementHandler(p, nothingStart, nothingEnd);
    XML_SetCharacterDataHandler(p, nothingChars);
    XML_SetCommentHandler(p, nothingComment);
    XML_SetProcessingInstructionHandler(p, nothingPi);
    // XML_TRUE marks the last buffer, so Expat also fails a document that ends too early, such as
    // one with an open root element.
    const bool ok = XML_Parse(p, doc.data(), int(doc.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

// Keeps nothing but the event offsets, when asked to, for the positions row.
class QuietSink : public VelXmlScan::Sink {
public:
    // Off in the timed scans, where an event then costs one test, and on for the single scan that
    // collects offsets.
    bool keep = false;
    bool failed = false;
    std::vector<std::size_t> offsets;
    void note(std::size_t end)
    {
        if (keep)
            offsets.push_back(end);
    }
    void xmlDeclaration(VelXmlScan::Span, VelXmlScan::Span, int, std::size_t e) override { note(e); }
    void doctype(VelXmlScan::Span, VelXmlScan::Span, VelXmlScan::Span, VelXmlScan::Span, std::size_t e) override
    {
        note(e);
    }
    void startElement(const VelXmlScan::Name &, const VelXmlScan::Attribute *, std::size_t, std::size_t e) override
    {
        note(e);
    }
    void endElement(const VelXmlScan::Name &, std::size_t e) override { note(e); }
    void text(VelXmlScan::Span, bool, std::size_t e) override { note(e); }
    void comment(VelXmlScan::Span, std::size_t e) override { note(e); }
    void processingInstruction(VelXmlScan::Span, VelXmlScan::Span, std::size_t e) override { note(e); }
    void endDocument(std::size_t e) override { note(e); }
    // Records no offset. The flag is never cleared, so every timed round makes a new sink.
    void error(const std::string &, bool, std::size_t) override { failed = true; }
};

// Binary mode leaves line ends as they are in the file. A file that cannot be opened gives an
// empty string.
std::string readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void report(const std::string &label, const std::string &doc, bool ns, int repeat)
{
    bool ok = true;
    const Figure expat = measure(
        repeat, [&] { return runExpat(doc, ns); }, ok);
    VelXmlScan::Options o;
    o.namespaces = ns;
    bool mine = true;
    const Figure scan = measure(
        repeat,
        [&] {
            QuietSink sink;
            const bool taken =
                VelXmlScan::scan(doc.data(), doc.size(), o, sink).verdict == VelXmlScan::Verdict::Handled;
            mine = mine && taken;
            return taken && !sink.failed;
        },
        ok);
    // One more scan, outside the timing, gathers the offsets, and pos gets its full size here, so
    // the positions figure holds neither scanning nor allocation.
    QuietSink kept;
    kept.keep = true;
    const VelXmlScan::Result r = VelXmlScan::scan(doc.data(), doc.size(), o, kept);
    std::vector<VelXmlScan::Position> pos(kept.offsets.size());
    const Figure positions = measure(
        repeat,
        [&] {
            VelXmlScan::positionsOf(doc.data() + r.bomLength, doc.size() - r.bomLength, kept.offsets.data(),
                                    kept.offsets.size(), pos.data());
            return true;
        },
        ok);
    // Megabytes are 10^6 bytes: 10 MB in 0.02 s prints as 500.0 MB/s and 20.00 ms, and as 2.50x if
    // Expat took 0.05 s.
    const double mb = double(doc.size()) / 1e6;
    auto row = [&](const char *name, const Figure &f, double base) {
        std::printf("  %-10s %9.1f MB/s %8.2f ms %7.2fx %7.1f ins/B\n", name, mb / f.seconds, f.seconds * 1e3,
                    base / f.seconds, f.instructions < 0 ? -1.0 : f.instructions / double(doc.size()));
    };
    // mine is tested before ok because a declined document clears both, and declining is not a
    // parse failure.
    std::printf("%s (%.1f MB%s, %zu events)%s\n", label.c_str(), mb, ns ? ", namespaces" : "", kept.offsets.size(),
                !mine ? "  NOT TAKEN BY THE SCANNER"
                : ok  ? ""
                      : "  A PARSE FAILED");
    row("expat", expat, expat.seconds);
    if (!mine)
        return; // the scanner declined at once: its figures would mean nothing
    row("scan", scan, expat.seconds);
    row("positions", positions, expat.seconds);
}

// The document as UTF-16LE with a byte order mark, its declaration naming UTF-16.
std::string toUtf16(const std::string &utf8)
{
    std::string src = utf8;
    // The limit of 100 bytes keeps the replacement to a declaration at the front and leaves the
    // same words alone further on in the content. 16 is the length of the text searched for.
    const std::size_t enc = src.find("encoding=\"UTF-8\"");
    if (enc != std::string::npos && enc < 100)
        src.replace(enc, 16, "encoding=\"UTF-16\"");
    std::string out = "\xFF\xFE";
    // The lead byte gives the length n of the sequence, and i moves on by n at the end.
    // Continuation bytes are not checked, so the input must be valid UTF-8.
    for (std::size_t i = 0; i < src.size();) {
        const unsigned char c = static_cast<unsigned char>(src[i]);
        char32_t cp;
        int n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if (c < 0xE0) {
            cp = ((c & 0x1F) << 6) | (src[i + 1] & 0x3F);
            n = 2;
        } else if (c < 0xF0) {
            // For example E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC, written below as the bytes
            // AC 20.
            cp = ((c & 0x0F) << 12) | ((src[i + 1] & 0x3F) << 6) | (src[i + 2] & 0x3F);
            n = 3;
        } else {
            cp = ((c & 0x07) << 18) | ((src[i + 1] & 0x3F) << 12) | ((src[i + 2] & 0x3F) << 6) | (src[i + 3] & 0x3F);
            n = 4;
        }
        i += std::size_t(n);
        auto unit = [&](unsigned u) {
            out.push_back(char(u & 0xFF));
            out.push_back(char(u >> 8));
        };
        // Code points past 0xFFFF need a surrogate pair. For 0x1F600 the rest is 0xF600: its upper
        // bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

// All three rows are divided by the UTF-16 size, about twice the UTF-8 size for ASCII text, so
// they compare with each other but not directly with the rates from report().
void reportUtf16(const std::string &label, const std::string &utf8, bool ns, int repeat)
{
    const std::string doc = toUtf16(utf8);
    bool ok = true;
    const Figure expat = measure(
        repeat, [&] { return runExpat(doc, ns, "UTF-16"); }, ok);
    const Figure decode = measure(
        repeat,
        [&] {
            // Decoder and output are new in each round, so no state or memory carries over from
            // the round before.
            VelXmlReaderInternal::Decoder d;
            d.init(VelXmlReaderInternal::Decoder::Kind::Utf16LE);
            std::string out;
            // Starts behind the two bytes of the byte order mark that toUtf16() puts in front;
            // Expat and the scanner get the input with the mark.
            return d.decode(doc.data() + 2, doc.size() - 2, true, out);
        },
        ok);
    VelXmlScan::Options o;
    o.namespaces = ns;
    bool mine = true;
    const Figure scan = measure(
        repeat,
        [&] {
            QuietSink sink;
            const bool taken =
                VelXmlScan::scan(doc.data(), doc.size(), o, sink).verdict == VelXmlScan::Verdict::Handled;
            mine = mine && taken;
            return taken && !sink.failed;
        },
        ok);
    const double mb = double(doc.size()) / 1e6;
    auto row = [&](const char *name, const Figure &f) {
        std::printf("  %-10s %9.1f MB/s %8.2f ms %7.2fx %7.1f ins/B\n", name, mb / f.seconds, f.seconds * 1e3,
                    expat.seconds / f.seconds, f.instructions < 0 ? -1.0 : f.instructions / double(doc.size()));
    };
    std::printf("%s as UTF-16 (%.1f MB)%s\n", label.c_str(), mb,
                !mine ? "  NOT TAKEN BY THE SCANNER"
                : ok  ? ""
                      : "  A PARSE FAILED");
    row("expat", expat);
    row("decode", decode);
    row("scan", scan);
}

} // namespace

int main(int argc, char **argv)
{
    double sizeMb = 10;
    int repeat = 5;
    std::vector<std::string> files;
    bool utf16 = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A repeat count below 1, or one that is no number, becomes 1, so measure() runs at least
        // once and its start values are never printed as results.
        if (a == "--utf16")
            utf16 = true;
        else if (a == "--size" && i + 1 < argc)
            sizeMb = std::atof(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(a);
    }
    std::printf("best of %d; x is the row's rate over Expat's; ins/B is user-space instructions per input byte "
                "(-1: no counter)\n",
                repeat);
    // Without file arguments the generated shapes run first, then whichever of the two system
    // files can be opened join the list and go through the file loop below.
    if (files.empty()) {
        for (const bench::ShapeInfo &s : bench::allShapes()) {
            const std::string doc = bench::generateDocument(s.shape, std::size_t(sizeMb * 1e6), 2000);
            report(s.label, doc, s.namespaces, repeat);
            if (utf16)
                reportUtf16(s.label, doc, s.namespaces, repeat);
        }
        for (const char *f : {"/usr/share/mime/packages/freedesktop.org.xml", "/usr/share/xml/iso-codes/iso_639-3.xml"})
            if (std::ifstream(f))
                files.push_back(f);
    }
    for (const std::string &f : files) {
        const std::string doc = readFile(f);
        report(f, doc, true, repeat);
        // With an internal subset, its body alone beside it shows what the declarations cost (or, for
        // a subset the scanner declines, the scan rate).
        const std::size_t dt = doc.find("<!DOCTYPE");
        // npos is handed on from search to search, so a missing part leaves close at npos and the
        // second report is skipped.
        const std::size_t open = dt == std::string::npos ? dt : doc.find('[', dt);
        const std::size_t close = open == std::string::npos ? open : doc.find("]>", open);
        // The first '>' after the doctype must lie behind the '[', or the bracket belongs to later
        // content. In "<!DOCTYPE r><r>[" the '>' is at 11 and the '[' at 15, so there is no subset
        // to cut.
        if (close != std::string::npos && doc.find('>', dt) > open) {
            // Drops everything from '[' through ']' and keeps the '>', so "<!DOCTYPE r [...]><r/>"
            // becomes "<!DOCTYPE r ><r/>", still a complete doctype.
            const std::string body = doc.substr(0, open) + doc.substr(close + 1);
            report(f + " without its internal subset", body, true, repeat);
        }
    }
    return 0;
}
