// Both paths over the same bytes, written out as comparable transcripts: one line per token with
// the position the token ends at (or the error, its message and position). Shared by the scanner
// tests and the differential fuzzer.
#pragma once

#include "core/velxmlscanner_p.h"
#include "core/velxmlstreamreader_p.h"

#include <velcore/velxmlstreamreader.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ScanDiff {

// Null and empty print differently, so a path that reports an absent prefix or identifier as an
// empty one shows up as a difference.
inline std::string str(const VelString &s)
{
    return s.isNull() ? std::string("<null>") : s.toStdString();
}
inline std::string str(VelXmlScan::Span s)
{
    return s.present() ? std::string(s.data, s.size) : std::string("<null>");
}
// Content, unlike names, gets no null mark, because the tokenizer's side prints its text without
// one. The fallback to an empty literal is needed since a std::string must not be built from a
// null pointer.
inline std::string text(VelXmlScan::Span s)
{
    return std::string(s.data ? s.data : "", s.size);
}

struct Transcript {
    std::vector<std::string> lines;
    bool failed = false; // the last line is an error
    // Whether the input ended too early is kept apart from the error line, so that compare can
    // check the kind of failure before the wording.
    bool premature = false;
};

// The tokenizer as the DOM's parse drives it: the whole input given at once.
inline Transcript tokenizerTranscript(const std::string &bytes, bool namespaces)
{
    Transcript t;
    VelXmlStreamReader r;
    VelXmlStreamReaderAccess::setCompleteInput(r, VelByteArray(bytes.data(), std::int64_t(bytes.size())));
    // This is set before the first token is read, so the whole document is read under one setting.
    r.setNamespaceProcessing(namespaces);
    // The lambda asks the reader at each call, so it must run after readNext and before the next
    // one to give the place where the current token ends.
    auto at = [&] { return " @" + std::to_string(r.lineNumber()) + ":" + std::to_string(r.columnNumber()); };
    // The order of the four parts must stay the same as in RecordingSink::name, or every named
    // token would differ.
    auto name = [](const VelString &uri, const VelString &local, const VelString &prefix, const VelString &q) {
        return str(uri) + "|" + str(local) + "|" + str(prefix) + "|" + str(q);
    };
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case VelXmlStreamReader::StartDocument:
            // The last field has three values: yes, no, and a dash when the declaration says
            // nothing of standalone.
            t.lines.push_back("SD " + str(r.documentVersion()) + " " + str(r.documentEncoding()) + " " +
                              (r.hasStandaloneDeclaration() ? (r.isStandaloneDocument() ? "yes" : "no") : "-") + at());
            break;
        case VelXmlStreamReader::DTD:
            t.lines.push_back("DTD " + str(r.dtdName()) + " " + str(r.dtdPublicId()) + " " + str(r.dtdSystemId()) +
                              " [" + r.text().toStdString() + "]" + at());
            break;
        case VelXmlStreamReader::StartElement: {
            std::string s = "SE " + name(r.namespaceUri(), r.name(), r.prefix(), r.qualifiedName());
            for (const VelXmlStreamAttribute &a : r.attributes())
                s += " {" + name(a.namespaceUri(), a.name(), a.prefix(), a.qualifiedName()) + "=" +
                     a.value().toStdString() + (a.isDefault() ? " default" : "") + "}";
            t.lines.push_back(s + at());
            break;
        }
        case VelXmlStreamReader::EndElement:
            t.lines.push_back("EE " + name(r.namespaceUri(), r.name(), r.prefix(), r.qualifiedName()) + at());
            break;
        case VelXmlStreamReader::Characters:
            t.lines.push_back(std::string(r.isCDATA() ? "CD [" : "T [") + r.text().toStdString() + "]" + at());
            break;
        case VelXmlStreamReader::Comment:
            t.lines.push_back("C [" + r.text().toStdString() + "]" + at());
            break;
        case VelXmlStreamReader::ProcessingInstruction:
            t.lines.push_back("PI " + str(r.processingInstructionTarget()) + " [" +
                              r.processingInstructionData().toStdString() + "]" + at());
            break;
        case VelXmlStreamReader::EntityReference:
            t.lines.push_back("ER " + str(r.name()) + at());
            break;
        case VelXmlStreamReader::EndDocument:
            t.lines.push_back("ED" + at());
            break;
        // An error adds no line here; it is written once, after the loop.
        case VelXmlStreamReader::Invalid:
        default:
            break;
        }
    }
    if (r.hasError()) {
        t.failed = true;
        t.premature = r.error() == VelXmlStreamReader::PrematureEndOfDocumentError;
        t.lines.push_back("ERROR " + r.errorString().toStdString() + at());
    }
    return t;
}

// The scanner reports byte offsets rather than lines and columns, so the sink stores each offset
// beside its line, and scannerTranscript adds the positions once the scan is over.
class RecordingSink : public VelXmlScan::Sink {
public:
    Transcript t;
    std::vector<std::size_t> offsets; // of each line

    // This is the one place where lines and offsets grow, always together: entry i of one belongs
    // to entry i of the other, which the step that appends the positions relies on.
    void add(std::string line, std::size_t end)
    {
        t.lines.push_back(std::move(line));
        offsets.push_back(end);
    }
    static std::string name(const VelXmlScan::Name &n)
    {
        return str(n.uri) + "|" + str(n.local) + "|" + str(n.prefix) + "|" + str(n.qualified);
    }
    // The tokenizer gives a start token even without an XML declaration, so the handlers that can
    // come first call this to make that line. The flag lets one through. Without a declaration the
    // offset is 0, which becomes position 1:0.
    void startDocument(std::size_t end)
    {
        if (!started)
            add("SD " + version + " " + encoding + " " + standalone, end);
        started = true;
    }
    void xmlDeclaration(VelXmlScan::Span v, VelXmlScan::Span e, int sa, std::size_t end) override
    {
        // The three fields must be filled before startDocument, which builds its line from them.
        version = str(v);
        encoding = str(e);
        standalone = sa < 0 ? "-" : sa ? "yes" : "no";
        startDocument(end);
    }
    void doctype(VelXmlScan::Span n, VelXmlScan::Span pub, VelXmlScan::Span sys, VelXmlScan::Span txt,
                 std::size_t end) override
    {
        startDocument(0);
        add("DTD " + str(n) + " " + str(pub) + " " + str(sys) + " [" + ScanDiff::text(txt) + "]", end);
    }
    void startElement(const VelXmlScan::Name &n, const VelXmlScan::Attribute *a, std::size_t count,
                      std::size_t end) override
    {
        startDocument(0);
        std::string s = "SE " + name(n);
        for (std::size_t i = 0; i < count; ++i)
            s += " {" + name(a[i].name) + "=" + ScanDiff::text(a[i].value) + (a[i].defaulted ? " default" : "") + "}";
        add(s, end);
    }
    // An end tag, like text, follows a start tag that has already produced the start line, so
    // neither handler calls startDocument.
    void endElement(const VelXmlScan::Name &n, std::size_t end) override { add("EE " + name(n), end); }
    void text(VelXmlScan::Span s, bool cdata, std::size_t end) override
    {
        add(std::string(cdata ? "CD [" : "T [") + ScanDiff::text(s) + "]", end);
    }
    void comment(VelXmlScan::Span s, std::size_t end) override
    {
        startDocument(0);
        add("C [" + ScanDiff::text(s) + "]", end);
    }
    void processingInstruction(VelXmlScan::Span target, VelXmlScan::Span data, std::size_t end) override
    {
        startDocument(0);
        add("PI " + str(target) + " [" + ScanDiff::text(data) + "]", end);
    }
    void endDocument(std::size_t end) override
    {
        startDocument(0);
        add("ED", end);
    }
    // No start line is made here, so a fault ahead of every token leaves the error as the single
    // line.
    void error(const std::string &message, bool prematureEnd, std::size_t at) override
    {
        t.failed = true;
        t.premature = prematureEnd;
        add("ERROR " + message, at);
    }

private:
    bool started = false;
    // These defaults are what the tokenizer's side prints for a document without a declaration.
    std::string version = "<null>", encoding = "<null>", standalone = "-";
};

// The scanner's transcript; false when it answered NotMine.
inline bool scannerTranscript(const std::string &bytes, bool namespaces, Transcript &out)
{
    RecordingSink sink;
    VelXmlScan::Options o;
    o.namespaces = namespaces;
    const VelXmlScan::Result res = VelXmlScan::scan(bytes.data(), bytes.size(), o, sink);
    // A scanner that declines must do so before its first event. If it did not, one marker line is
    // left in the otherwise unused transcript, and compare returns it as the difference.
    if (res.verdict == VelXmlScan::Verdict::NotMine) {
        if (!sink.t.lines.empty())
            out.lines.push_back("events before NotMine");
        return false;
    }
    std::vector<VelXmlScan::Position> pos(sink.offsets.size());
    // Offsets count from the text the scanner really read: the UTF-8 it decoded, if there is any,
    // else the input after its byte order mark. With a mark of three bytes, offset 0 is the fourth
    // byte of the input.
    if (res.decoded.empty())
        VelXmlScan::positionsOf(bytes.data() + res.bomLength, bytes.size() - res.bomLength, sink.offsets.data(),
                                sink.offsets.size(), pos.data());
    else
        VelXmlScan::positionsOf(res.decoded.data(), res.decoded.size(), sink.offsets.data(), sink.offsets.size(),
                                pos.data());
    out = sink.t;
    for (std::size_t i = 0; i < out.lines.size(); ++i)
        out.lines[i] += " @" + std::to_string(pos[i].line) + ":" + std::to_string(pos[i].column);
    return true;
}

// Empty when the paths agree (or the scanner declined): the same tokens at the same positions,
// and the same error if any; else what differs. handled: the scanner took the input.
inline std::string compare(const std::string &bytes, bool namespaces, bool *handled = nullptr)
{
    Transcript s;
    const bool mine = scannerTranscript(bytes, namespaces, s);
    if (handled)
        *handled = mine;
    // Declining is no disagreement, so the tokenizer is not run and the result is empty unless
    // events came first.
    if (!mine)
        return s.lines.empty() ? std::string() : s.lines.front();
    const Transcript t = tokenizerTranscript(bytes, namespaces);
    // A malformed document gives its tokens up to the fault as well: the tree a failed parse
    // keeps is built from them.
    if (s.premature != t.premature)
        return std::string("scanner: ") + (s.premature ? "" : "not ") +
               "premature; tokenizer: " + (t.premature ? "" : "not ") + "premature\n" + s.lines.back() + "\n" +
               t.lines.back();
    if (s.lines == t.lines)
        return {};
    std::string diff;
    // Going to the longer length shows a token that one path has beyond the other's end, with
    // "(none)" on the other side.
    const std::size_t n = std::max(s.lines.size(), t.lines.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string a = i < s.lines.size() ? s.lines[i] : "(none)";
        const std::string b = i < t.lines.size() ? t.lines[i] : "(none)";
        if (a != b) {
            // Stopping at the first difference keeps the message short, as one extra or missing
            // token shifts all the lines after it.
            diff = "token " + std::to_string(i) + "\nscanner:   " + a + "\ntokenizer: " + b;
            break;
        }
    }
    return diff;
}

// The documents the one-pass tag tests feed both paths: `context + probe + tail` cut after every
// `cutStep`th byte past the context (and whole), and with each byte of the probe from its second
// to `brokenEnd` (every `atStep`th) made each of `wrong`.
inline std::vector<std::string> cutAndBroken(const std::string &context, const std::string &probe,
                                             const std::string &tail, const std::string &wrong, std::size_t brokenEnd,
                                             std::size_t cutStep = 1, std::size_t atStep = 1)
{
    std::vector<std::string> docs;
    const std::string doc = context + probe + tail;
    // The step is tested on the whole length, context included: with a context of 19 bytes and a
    // step of 7, the first cut is at 21. The uncut document is added whatever the step.
    for (std::size_t cut = context.size() + 1; cut <= doc.size(); ++cut)
        if (cut % cutStep == 0 || cut == doc.size())
            docs.push_back(doc.substr(0, cut));
    // The probe's first byte is left as it is. brokenEnd must not exceed the probe's size, since
    // it bounds the index written below. With brokenEnd 4, a step of 1 and five wrong bytes,
    // places 1 to 3 give 15 documents.
    for (std::size_t at = 1; at < brokenEnd; ++at) {
        if (at % atStep != 0)
            continue;
        for (char c : wrong) {
            // Each document starts from a fresh copy, so it differs from the good one in at most a
            // single byte.
            std::string bad = probe;
            bad[at] = c;
            docs.push_back(context + bad + tail);
        }
    }
    return docs;
}

} // namespace ScanDiff
