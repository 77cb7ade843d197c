// Bytes -> setContent -> toString -> setContent -> toString, under each combination of parse
// options. Whatever the bytes, parsing must not crash, and a document that parsed must save to
// text that parses again and saves to the same text.
#include "fuzz_support.h"

#include <veldom/veldom.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using ParseOption = VelDomDocument::ParseOption;
using ParseOptions = VelDomDocument::ParseOptions;

// A processing instruction writes a line end after itself whatever follows it, so when text
// follows one, every save adds a line feed that the next parse keeps as text. The comparison
// therefore ignores line feeds directly after "?>"; every other difference counts.
VelString withoutLineFeedsAfterPIs(const VelString &text)
{
    std::u16string out;
    const std::u16string_view v = text.view();
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        out.push_back(v[i]);
        if (v[i] == u'>' && i > 0 && v[i - 1] == u'?') {
            while (i + 1 < v.size() && v[i + 1] == u'\n')
                ++i;
        }
    }
    return VelString::fromUtf16(out);
}

// The internal subset is not saved: only entity and notation declarations are written again.
// A reference to an entity that was never declared is accepted when the subset referred to a
// parameter entity (nothing after that reference is known), but the saved text has lost that
// reference. Such a document may fail to parse again with an undefined entity, unless the saved
// document type keeps an external subset (then undeclared entities are allowed again).
bool mayLoseUndeclaredEntities(const VelDomDocument &doc)
{
    const VelDomDocumentType type = doc.doctype();
    if (!type.publicId().isNull() || !type.systemId().isNull())
        return false;
    const VelDomNamedNodeMap entities = type.entities();
    bool found = false;
    fuzz::forEachNode(doc, [&](const VelDomNode &n) {
        if (n.isEntityReference() && !entities.contains(n.nodeName()))
            found = true;
    });
    return found;
}

void roundTrip(const VelByteArray &bytes, ParseOptions options, int indent)
{
    VelDomDocument doc;
    const VelDomDocument::ParseOutcome outcome = doc.setContent(bytes, options);

    // The same bytes from a device that hands them out a few at a time parse the same way.
    // Only success and failure are compared, not the words and place of an error: Expat places
    // some errors (a NUL character after white space in the prolog, for one) by where its input
    // happened to be cut, and the tokenizer's own tests cover positions at every split.
    fuzz::TrickleDevice device(bytes);
    device.open(VelIODevice::ReadOnly);
    VelDomDocument fromDevice;
    const VelDomDocument::ParseOutcome deviceOutcome = fromDevice.setContent(&device, options);
    if (bool(outcome) != bool(deviceOutcome))
        fuzz::fail("byte array and device parses disagree", fuzz::describe(outcome), fuzz::describe(deviceOutcome));

    const VelString first = doc.toString(indent);
    if (outcome && first != fromDevice.toString(indent))
        fuzz::fail("byte array and device parses built different trees", first, fromDevice.toString(indent));
    FUZZ_CHECK(doc.toByteArray(indent) == first.toUtf8(), "toByteArray is not the UTF-8 of toString");

    if (!outcome) {
        // A failure says what and where; what was built before it can still be saved (above).
        FUZZ_CHECK(!outcome.message.isEmpty(), "failed parse without a message");
        FUZZ_CHECK(outcome.line >= 1 && outcome.column >= 0, "failed parse without a position");
        return;
    }
    FUZZ_CHECK(outcome.message.isNull() && outcome.line == 0 && outcome.column == 0,
               "successful parse with an error record");

    VelDomDocument again;
    const VelDomDocument::ParseOutcome second = again.setContent(first, options);
    if (!second) {
        if (mayLoseUndeclaredEntities(doc))
            return;
        fuzz::fail("saved text does not parse again", first, second.message);
    }
    const VelString twice = again.toString(indent);
    if (withoutLineFeedsAfterPIs(twice) != withoutLineFeedsAfterPIs(first))
        fuzz::fail("saving the reparsed document changed the text", first, twice);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const VelByteArray bytes(reinterpret_cast<const char *>(data), std::int64_t(size));
    static const struct {
        ParseOptions options;
        int indent;
    } runs[] = {
        {ParseOptions(ParseOption::NoParseOptions), 1},
        {ParseOptions(ParseOption::ProcessNamespaces), 4},
        {ParseOptions(ParseOption::KeepSpacingOnlyText), 2},
        {ParseOption::ProcessNamespaces | ParseOption::KeepSpacingOnlyText, -1},
    };
    for (const auto &run : runs)
        roundTrip(bytes, run.options, run.indent);
    return 0;
}
