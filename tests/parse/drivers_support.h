// Parses the same bytes through both drivers of the tree builder, for comparing what they make.
#pragma once

#include "parse_support.h"

#include "core/velxmlstreamreader_p.h"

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

inline DriverResults parseWithBothDrivers(const std::string &xml, bool namespaces)
{
    using Opt = VelDomDocument::ParseOption;
    const VelDomDocument::ParseOptions options = namespaces ? Opt::ProcessNamespaces : Opt::NoParseOptions;
    const VelByteArray bytes(xml.data(), std::int64_t(xml.size()));
    DriverResults r;
    {
        VelDomDocument doc;
        const Outcome o = doc.setContent(bytes, options);
        r.callbacks = describe(doc, o);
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
