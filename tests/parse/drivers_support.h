// Parses the same bytes through both drivers of the tree builder, and through the native scanner,
// for comparing what they make.
#pragma once

#include "parse_support.h"

#include "core/velxmlscanner_p.h"
#include "core/velxmlstreamreader_p.h"
#include "xml/dom/parse/veldomscanparse_p.h"

#include <string>

namespace parsetest {

using Outcome = VelDomDocument::ParseOutcome;

// The outcome, then the tree with every node's position.
inline std::string describe(const VelDomDocument &doc, const Outcome &o)
{
    DumpOptions options;
    options.positions = true;
    return "message=" + show(o.message) + " at " + std::to_string(o.line) + ":" + std::to_string(o.column) + "\n" +
           dumpTree(doc, options);
}

struct DriverResults {
    std::string callbacks, pulled;                     // from a byte array
    std::string callbacksFromDevice, pulledFromDevice; // from a device
    std::string scanned;                               // from a byte array with the native scanner tried first
    bool scannerTook = false;                          // the scanner answered for the bytes (else scanned is Expat's)
    // From devices that report no size (read piece by piece) and a wrong one (one byte).
    std::string callbacksFromUnsizedDevice, callbacksFromMisreportedDevice;
};

// A buffer that reports `reported` as its size (-1: none).
class SizeReportingBuffer : public VelBuffer {
public:
    SizeReportingBuffer(const VelByteArray &bytes, std::int64_t reported) : reported(reported)
    {
        setData(bytes);
        open(VelIODevice::ReadOnly);
    }
    std::int64_t size() const override { return reported; }

private:
    std::int64_t reported;
};

// Turns the native scanner on or off for one scope, and back as it was.
class ScannerChoice {
public:
    explicit ScannerChoice(bool on) : was(VelDomScanParse::enabled()) { VelDomScanParse::setEnabled(on); }
    ~ScannerChoice() { VelDomScanParse::setEnabled(was); }
    ScannerChoice(const ScannerChoice &) = delete;
    ScannerChoice &operator=(const ScannerChoice &) = delete;

private:
    bool was;
};

// Whether the scanner answers for the bytes rather than declining them.
inline bool scannerTakes(const std::string &xml, bool namespaces)
{
    struct Ignore final : VelXmlScan::Sink {
        void xmlDeclaration(VelXmlScan::Span, VelXmlScan::Span, int, std::size_t) override {}
        void doctype(VelXmlScan::Span, VelXmlScan::Span, VelXmlScan::Span, VelXmlScan::Span, std::size_t) override {}
        void startElement(const VelXmlScan::Name &, const VelXmlScan::Attribute *, std::size_t, std::size_t) override {}
        void endElement(const VelXmlScan::Name &, std::size_t) override {}
        void text(VelXmlScan::Span, bool, std::size_t) override {}
        void comment(VelXmlScan::Span, std::size_t) override {}
        void processingInstruction(VelXmlScan::Span, VelXmlScan::Span, std::size_t) override {}
        void endDocument(std::size_t) override {}
        void error(const std::string &, bool, std::size_t) override {}
    } sink;
    VelXmlScan::Options o;
    o.namespaces = namespaces;
    return VelXmlScan::scan(xml.data(), xml.size(), o, sink).verdict == VelXmlScan::Verdict::Handled;
}

inline DriverResults parseWithBothDrivers(const std::string &xml, bool namespaces, bool keepSpacing = false)
{
    using Opt = VelDomDocument::ParseOption;
    VelDomDocument::ParseOptions options = namespaces ? Opt::ProcessNamespaces : Opt::NoParseOptions;
    if (keepSpacing)
        options |= Opt::KeepSpacingOnlyText;
    const VelByteArray bytes(xml.data(), std::int64_t(xml.size()));
    DriverResults r;
    {
        const ScannerChoice expat(false);
        VelDomDocument doc;
        const Outcome o = doc.setContent(bytes, options);
        r.callbacks = describe(doc, o);
    }
    {
        const ScannerChoice scanner(true);
        VelDomDocument doc;
        const Outcome o = doc.setContent(bytes, options);
        r.scanned = describe(doc, o);
        r.scannerTook = scannerTakes(xml, namespaces);
    }
    {
        VelXmlStreamReader reader;
        VelXmlStreamReaderAccess::setCompleteInput(reader, bytes);
        reader.setNamespaceProcessing(namespaces);
        VelDomDocument doc;
        const Outcome o = doc.setContent(&reader, options);
        r.pulled = describe(doc, o);
    }
    {
        VelBuffer buffer;
        buffer.setData(bytes);
        buffer.open(VelIODevice::ReadOnly);
        VelDomDocument doc;
        const Outcome o = doc.setContent(&buffer, options);
        r.callbacksFromDevice = describe(doc, o);
    }
    {
        VelBuffer buffer;
        buffer.setData(bytes);
        buffer.open(VelIODevice::ReadOnly);
        VelXmlStreamReader reader(&buffer);
        // As the device forms read it: to its end, which is the document's.
        velMarkInputComplete(&reader);
        reader.setNamespaceProcessing(namespaces);
        VelDomDocument doc;
        const Outcome o = doc.setContent(&reader, options);
        r.pulledFromDevice = describe(doc, o);
    }
    for (const std::int64_t reported : {std::int64_t(-1), std::int64_t(1)}) {
        SizeReportingBuffer buffer(bytes, reported);
        VelDomDocument doc;
        const Outcome o = doc.setContent(&buffer, options);
        (reported < 0 ? r.callbacksFromUnsizedDevice : r.callbacksFromMisreportedDevice) = describe(doc, o);
    }
    return r;
}

} // namespace parsetest
