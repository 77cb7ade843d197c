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

// The text after a leading XML declaration: toByteArray names UTF-8 there when the declared
// encoding cannot be written.
std::u16string_view afterDeclaration(const VelString &text)
{
    const std::u16string_view v = text.view();
    if (v.substr(0, 5) != std::u16string_view(u"<?xml"))
        return v;
    const std::size_t end = v.find(u"?>");
    return end == std::u16string_view::npos ? v : v.substr(end + 2);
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
    // toByteArray writes the declared encoding: its bytes read back as the same document.
    if (const VelByteArray bytes = doc.toByteArray(indent); outcome && bytes != first.toUtf8()) {
        VelDomDocument fromBytes;
        const VelDomDocument::ParseOutcome bytesOutcome = fromBytes.setContent(bytes, options);
        if (!bytesOutcome)
            fuzz::fail("toByteArray does not parse again", first, bytesOutcome.message);
        const VelString again = fromBytes.toString(indent);
        if (afterDeclaration(again) != afterDeclaration(first))
            fuzz::fail("toByteArray reads back as another document", first, again);
    }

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
    if (!second)
        fuzz::fail("saved text does not parse again", first, second.message);
    const VelString twice = again.toString(indent);
    if (twice != first)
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
