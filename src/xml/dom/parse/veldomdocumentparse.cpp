// The setContent family of VelDomDocument.
#include "veldomcallbackparse_p.h"
#include "veldomparser_p.h"
#include "veldomscanparse_p.h"

#include "../document/veldomdocument_p.h"

#include <velcore/velglobal.h>
#include <velcore/veliodevice.h>
#include <velcore/vellogging.h>
#include <velcore/velxmlstreamreader.h>

#include "core/velxmlstreamreader_p.h"

#include <new>

namespace {

using ParseOption = VelDomDocument::ParseOption;
using ParseOptions = VelDomDocument::ParseOptions;
using ParseOutcome = VelDomDocument::ParseOutcome;

constexpr char noReaderMessage[] = "Failed to set content, XML reader is not initialized";
constexpr char noDeviceMessage[] = "VelDomDocument::setContent: No device.";
constexpr char openFailedMessage[] = "VelDomDocument::setContent: Failed to open device.";
constexpr char outOfMemoryMessage[] = "out of memory";

ParseOutcome failure(const char *message)
{
    ParseOutcome outcome;
    outcome.message = VelString(message);
    return outcome;
}

ParseOutcome outOfMemory(const VelXmlStreamReader *reader) noexcept
{
    ParseOutcome outcome;
    outcome.message = VelString(outOfMemoryMessage);
    if (reader) {
        outcome.line = reader->lineNumber();
        outcome.column = reader->columnNumber();
    }
    return outcome;
}

// Runs a parse on a tokenizer made for it; making the tokenizer may fail for want of memory too.
template <typename Parse> ParseOutcome guarded(Parse &&parse) noexcept
{
    try {
        return parse();
    } catch (const std::bad_alloc &) {
        return outOfMemory(nullptr);
    }
}

ParseOptions optionsFor(bool namespaceAware)
{
    return namespaceAware ? ParseOptions(ParseOption::ProcessNamespaces) : ParseOptions(ParseOption::NoParseOptions);
}

bool processesNamespaces(ParseOptions options)
{
    return options.testFlag(ParseOption::ProcessNamespaces);
}

// The older forms: the out-parameters change only when there is an error to report.
bool report(const ParseOutcome &outcome, VelString *errorMsg, int *errorLine, int *errorColumn)
{
    if (outcome.message.isEmpty())
        return true;
    if (errorMsg)
        *errorMsg = outcome.message;
    if (errorLine)
        *errorLine = static_cast<int>(outcome.line);
    if (errorColumn)
        *errorColumn = static_cast<int>(outcome.column);
    return false;
}

} // namespace

VelDomDocument::ParseOutcome VelDomDocument::setContent(VelXmlStreamReader *reader, ParseOptions options)
{
    VelDomDocumentPrivate *document = documentRecord();
    document->clear();
    document->resetForParse();

    if (!reader) {
        velWarning("%s", noReaderMessage);
        return failure(noReaderMessage);
    }

    try {
        VelDomParser parser(document, reader, options);
        if (parser.run())
            return ParseOutcome();
        return parser.outcome();
    } catch (const std::bad_alloc &) {
        // The tree parsed so far stays; the outcome says why it stops there.
        return outOfMemory(reader);
    }
}

namespace {

// A parse over a tokenizer made for it: the tree is built in Expat's callbacks.
ParseOutcome parseOwn(VelDomDocumentPrivate *document, VelXmlStreamReader &reader, ParseOptions options)
{
    document->clear();
    document->resetForParse();
    try {
        VelDomCallbackParse parse(document, &reader, options);
        if (parse.run())
            return ParseOutcome();
        return parse.outcome();
    } catch (const std::bad_alloc &) {
        return outOfMemory(&reader);
    }
}

// A complete document in bytes: the native scanner builds the tree when the document is one it
// takes whole; otherwise (or with VELDOM_PARSER=expat) the tree is built in Expat's callbacks.
ParseOutcome parseBytes(VelDomDocumentPrivate *document, const VelByteArray &data, ParseOptions options)
{
    if (VelDomScanParse::enabled()) {
        document->clear();
        document->resetForParse();
        if (VelDomScanParse::run(document, data.constData(), std::size_t(data.size()), options) ==
            VelDomScanParse::Result::Built) {
            document->sealArena();
            return ParseOutcome();
        }
    }
    VelXmlStreamReader reader;
    VelXmlStreamReaderAccess::setCompleteInput(reader, data);
    reader.setNamespaceProcessing(processesNamespaces(options));
    return parseOwn(document, reader, options);
}

// Complete input above this goes to Expat in pieces anyway: reading it whole would only hold it
// once more.
constexpr std::int64_t wholeDeviceLimit = 32 << 20;

// Reads the rest of a device that reports its size into `whole`; false, with nothing read, when
// it reports none, too much, or nothing left, or the room for it cannot be had (the device is
// then read piece by piece as before).
bool readWhole(VelIODevice *device, VelByteArray &whole)
{
    const std::int64_t size = device->size();
    const std::int64_t left = size >= 0 ? size - device->pos() : -1;
    if (left <= 0 || left > wholeDeviceLimit)
        return false;
    try {
        whole.resize(left);
    } catch (const std::bad_alloc &) {
        return false;
    }
    std::int64_t got = 0;
    for (;;) {
        if (got == whole.size())
            whole.resize(got * 2); // the device holds more than it said
        const std::int64_t r = device->read(whole.data() + got, whole.size() - got);
        if (r <= 0)
            break;
        got += r;
    }
    whole.truncate(got);
    return true;
}

} // namespace

VelDomDocument::ParseOutcome VelDomDocument::setContent(VelAnyStringView text, ParseOptions options)
{
    return guarded([&] {
        VelXmlStreamReader reader(text);
        velMarkInputComplete(&reader);
        reader.setNamespaceProcessing(processesNamespaces(options));
        VelDomDocumentPrivate *document = documentRecord();
        // Text in UTF-8 that the native scanner would read as it is read as text: the scanner
        // builds the tree when it takes the document whole; otherwise the tokenizer parses the
        // same UTF-8, its declared encoding ignored as for any text.
        const char *utf8 = nullptr;
        std::size_t size = 0;
        if (VelDomScanParse::enabled() && VelXmlStreamReaderAccess::completeTextAsUtf8(reader, utf8, size)) {
            document->clear();
            document->resetForParse();
            if (VelDomScanParse::run(document, utf8, size, options) == VelDomScanParse::Result::Built) {
                document->sealArena();
                return ParseOutcome();
            }
        }
        return parseOwn(document, reader, options);
    });
}

VelDomDocument::ParseOutcome VelDomDocument::setContent(const VelByteArray &data, ParseOptions options)
{
    return guarded([&] { return parseBytes(documentRecord(), data, options); });
}

VelDomDocument::ParseOutcome VelDomDocument::setContent(VelIODevice *device, ParseOptions options)
{
    // Nothing to read from: refuse before the document is touched.
    if (!device) {
        velWarning("%s", noDeviceMessage);
        return failure(noDeviceMessage);
    }
    if (!device->isOpen()) {
        velWarning(
            "VelDomDocument called with unopened VelIODevice. This will not be supported in future Vel versions.");
        if (!device->open(VelIODevice::ReadOnly)) {
            velWarning("%s", openFailedMessage);
            return failure(openFailedMessage);
        }
    }
    return guarded([&] {
        // A device that knows its size is read whole first and parsed as a byte array is (the
        // native scanner, else Expat with one final buffer); reads go on to the end, whatever
        // the size said.
        VelByteArray whole;
        if (readWhole(device, whole))
            return parseBytes(documentRecord(), whole, options);
        VelXmlStreamReader reader(device);
        velMarkInputComplete(&reader); // read to its end: nothing comes after
        reader.setNamespaceProcessing(processesNamespaces(options));
        return parseOwn(documentRecord(), reader, options);
    });
}

bool VelDomDocument::setContent(VelXmlStreamReader *reader, bool namespaceAware, VelString *errorMsg, int *errorLine,
                                int *errorColumn)
{
    // The application's tokenizer keeps its own namespace setting.
    return report(setContent(reader, optionsFor(namespaceAware)), errorMsg, errorLine, errorColumn);
}

bool VelDomDocument::setContent(const VelString &text, bool namespaceAware, VelString *errorMsg, int *errorLine,
                                int *errorColumn)
{
    return report(setContent(VelAnyStringView(text), optionsFor(namespaceAware)), errorMsg, errorLine, errorColumn);
}

bool VelDomDocument::setContent(const VelString &text, VelString *errorMsg, int *errorLine, int *errorColumn)
{
    return setContent(text, false, errorMsg, errorLine, errorColumn);
}

bool VelDomDocument::setContent(const VelByteArray &data, bool namespaceAware, VelString *errorMsg, int *errorLine,
                                int *errorColumn)
{
    return report(setContent(data, optionsFor(namespaceAware)), errorMsg, errorLine, errorColumn);
}

bool VelDomDocument::setContent(const VelByteArray &data, VelString *errorMsg, int *errorLine, int *errorColumn)
{
    return setContent(data, false, errorMsg, errorLine, errorColumn);
}

bool VelDomDocument::setContent(VelIODevice *device, bool namespaceAware, VelString *errorMsg, int *errorLine,
                                int *errorColumn)
{
    return report(setContent(device, optionsFor(namespaceAware)), errorMsg, errorLine, errorColumn);
}

bool VelDomDocument::setContent(VelIODevice *device, VelString *errorMsg, int *errorLine, int *errorColumn)
{
    return setContent(device, false, errorMsg, errorLine, errorColumn);
}
