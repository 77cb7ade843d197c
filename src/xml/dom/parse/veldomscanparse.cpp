#include "veldomscanparse_p.h"

#include "../document/veldomdocument_p.h"

#include "core/velxmlscanner_p.h"
#include "core/velxmlstreamreader_p.h"

#include <velcore/velhash.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using ParseOption = VelDomDocument::ParseOption;

// Absent stays null; present (even empty) is a string.
VelString toString(VelXmlScan::Span s)
{
    if (!s.present())
        return VelString();
    if (s.size == 0)
        return VelString::empty();
    return VelString::fromUtf8(s.view());
}

bool allXmlWhitespace(VelXmlScan::Span s)
{
    for (std::size_t i = 0; i < s.size; ++i) {
        const char c = s.data[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

// Names repeat: each distinct one becomes a string once and is shared by every node that carries
// it, as the tokenizer shares its names. Keyed by the process's random key, since the names come
// from the document.
class NameTable {
public:
    const VelString &get(VelXmlScan::Span s)
    {
        if (!s.present())
            return absent;
        const auto it = names.find(s.view());
        if (it != names.end())
            return it->second;
        return names.emplace(std::string(s.view()), toString(s)).first->second;
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept
        {
            return std::size_t(VelXmlReaderInternal::nameHash(s.data(), s.size(), VelHashSeed::globalSeed()));
        }
    };
    std::unordered_map<std::string, VelString, Hash, std::equal_to<>> names;
    VelString absent;
};

// Short attribute values repeat (flags, kinds, small numbers): a small direct-mapped cache hands
// back the string made last time, as the tokenizer's does. Colliding values only cost a miss.
class ValueCache {
public:
    VelString get(VelXmlScan::Span s)
    {
        if (s.size == 0 || s.size > sizeof(Slot::bytes))
            return toString(s);
        std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ s.size;
        for (std::size_t i = 0; i < s.size; ++i)
            h = (h ^ static_cast<unsigned char>(s.data[i])) * 0x100000001B3ULL;
        Slot &slot = slots[std::size_t(h >> 56)];
        if (!(slot.length == s.size && std::memcmp(slot.bytes, s.data, s.size) == 0)) {
            slot.value = toString(s);
            slot.length = s.size;
            std::memcpy(slot.bytes, s.data, s.size);
        }
        return slot.value;
    }

private:
    struct Slot {
        std::size_t length = 0;
        char bytes[24];
        VelString value;
    };
    std::vector<Slot> slots = std::vector<Slot>(256);
};

// The sink feeds the builder exactly the calls the tokenizer-driven parser makes for the same
// tokens. Anything it cannot turn into the same tree stops it: then the caller takes the Expat
// path over the same bytes, so errors (message, position, partial tree) are always that path's.
class ScanSink final : public VelXmlScan::Sink {
public:
    ScanSink(VelDomDocumentPrivate *document, VelDomDocument::ParseOptions options)
        : builder(document, nullptr, options), keepSpacing(options.testFlag(ParseOption::KeepSpacingOnlyText))
    {
    }

    bool stopped = false;
    // Each node with the offset its token ends at, ascending: stamped once the scan is done.
    std::vector<VelDomNodePrivate *> nodes;
    std::vector<std::size_t> ends;

    void xmlDeclaration(VelXmlScan::Span version, VelXmlScan::Span encoding, int standalone, std::size_t end) override
    {
        guard([&] {
            if (version.size == 0)
                return true;
            VelString data(u"version='");
            data.append(toString(version)).append(u'\'');
            if (encoding.size != 0)
                data.append(u" encoding='").append(toString(encoding)).append(u'\'');
            if (standalone == 1)
                data.append(u" standalone='yes'");
            else if (standalone == 0)
                data.append(u" standalone='no'");
            return builder.addProcessingInstruction(VelString(u"xml"), data) && placed(end);
        });
    }

    void doctype(VelXmlScan::Span name, VelXmlScan::Span publicId, VelXmlScan::Span systemId, VelXmlScan::Span text,
                 std::size_t) override
    {
        guard([&] {
            builder.beginDocumentType(toString(name), toString(publicId), toString(systemId));
            builder.readInternalSubset(toString(text));
            return true;
        });
    }

    void startElement(const VelXmlScan::Name &name, const VelXmlScan::Attribute *attributes, std::size_t count,
                      std::size_t end) override
    {
        guard([&] {
            this->attributes.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                const VelXmlScan::Attribute &a = attributes[i];
                // Without a prefix the local name is the qualified name's own span: one lookup.
                const VelString qualified = names.get(a.name.qualified);
                const VelString local =
                    a.name.local.data == a.name.qualified.data && a.name.local.size == a.name.qualified.size
                        ? qualified
                        : names.get(a.name.local);
                this->attributes[i] = VelXmlStreamAttribute(names.get(a.name.uri), local, names.get(a.name.prefix),
                                                            qualified, values.get(a.value), a.defaulted);
            }
            if (!builder.openElement(names.get(name.uri), names.get(name.qualified), this->attributes))
                return false;
            nodes.push_back(builder.current());
            ends.push_back(end);
            return true;
        });
    }

    void endElement(const VelXmlScan::Name &, std::size_t) override
    {
        guard([&] { return builder.closeElement(); });
    }

    void text(VelXmlScan::Span text, bool cdata, std::size_t end) override
    {
        guard([&] {
            // Only space, tab, CR and LF are white space in XML: a no-break space is text.
            if (!cdata && !keepSpacing && allXmlWhitespace(text))
                return true;
            return builder.addCharacters(toString(text), cdata) && placed(end);
        });
    }

    void comment(VelXmlScan::Span text, std::size_t end) override
    {
        guard([&] { return builder.addComment(toString(text)) && placed(end); });
    }

    void processingInstruction(VelXmlScan::Span target, VelXmlScan::Span data, std::size_t end) override
    {
        guard([&] { return builder.addProcessingInstruction(names.get(target), toString(data)) && placed(end); });
    }

    void endDocument(std::size_t) override {}

    void error(const std::string &, bool, std::size_t) override { stopped = true; }

private:
    template <typename Step> void guard(Step &&step) noexcept
    {
        if (stopped)
            return;
        try {
            if (!step())
                stopped = true;
        } catch (const std::bad_alloc &) {
            stopped = true;
        }
    }

    // The node just appended to the builder's current node.
    bool placed(std::size_t end)
    {
        VelDomNodePrivate *node = builder.current()->lastChild.get();
        if (!node)
            return false;
        nodes.push_back(node);
        ends.push_back(end);
        return true;
    }

    VelDomTreeBuilder builder;
    NameTable names;
    ValueCache values;
    bool keepSpacing;
    VelXmlStreamAttributes attributes; // reused from one start tag to the next
};

} // namespace

VelDomScanParse::Result VelDomScanParse::run(VelDomDocumentPrivate *document, const char *data, std::size_t size,
                                             VelDomDocument::ParseOptions options) noexcept
{
    try {
        ScanSink sink(document, options);
        VelXmlScan::Options scanOptions;
        scanOptions.namespaces = options.testFlag(ParseOption::ProcessNamespaces);
        const VelXmlScan::Result result = VelXmlScan::scan(data, size, scanOptions, sink);
        if (result.verdict != VelXmlScan::Verdict::Handled || sink.stopped)
            return Result::UseExpat;

        std::vector<VelXmlScan::Position> positions(sink.ends.size());
        if (result.decoded.empty())
            VelXmlScan::positionsOf(data + result.bomLength, size - result.bomLength, sink.ends.data(),
                                    sink.ends.size(), positions.data());
        else
            VelXmlScan::positionsOf(result.decoded.data(), result.decoded.size(), sink.ends.data(), sink.ends.size(),
                                    positions.data());
        for (std::size_t i = 0; i < sink.nodes.size(); ++i)
            sink.nodes[i]->setSourcePosition(static_cast<int>(positions[i].line),
                                             static_cast<int>(positions[i].column));
        return Result::Built;
    } catch (const std::bad_alloc &) {
        return Result::UseExpat;
    }
}

namespace {

std::atomic<bool> &scannerSwitch() noexcept
{
    static std::atomic<bool> on{[] {
        const char *choice = std::getenv("VELDOM_PARSER");
        return !(choice && std::strcmp(choice, "expat") == 0);
    }()};
    return on;
}

} // namespace

bool VelDomScanParse::enabled() noexcept
{
    return scannerSwitch().load(std::memory_order_relaxed);
}

void VelDomScanParse::setEnabled(bool on) noexcept
{
    scannerSwitch().store(on, std::memory_order_relaxed);
}
