// The native scanner against the tokenizer over Expat, on the same bytes, with and without
// namespace processing: wherever the scanner takes an input, both must give the same tokens at
// the same positions, or the same error at the same place. Then the trees: setContent from the
// bytes (the scanner first) against setContent pulling from a tokenizer, node for node with
// positions and the outcome. Any difference aborts.
#include "differential.h"
#include "parse/drivers_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void abortOn(const char *what, bool ns, const std::string &diff)
{
    std::fprintf(stderr, "paths disagree on %s (%s):\n%s\n", what, ns ? "namespaces" : "no namespaces", diff.c_str());
    std::abort();
}

std::string firstDifference(const std::string &a, const std::string &b)
{
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    const std::size_t from = at > 200 ? at - 200 : 0;
    return "scanner path:\n" + a.substr(from, 400) + "\npulled:\n" + b.substr(from, 400);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using Opt = VelDomDocument::ParseOption;
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const VelByteArray array(bytes.data(), std::int64_t(bytes.size()));
    // Kept white space is chosen by the input, so both settings are reached.
    const bool keepSpacing = size % 2 == 1;
    for (bool ns : {true, false}) {
        const std::string diff = ScanDiff::compare(bytes, ns);
        if (!diff.empty())
            abortOn("tokens", ns, diff);

        VelDomDocument::ParseOptions options = ns ? Opt::ProcessNamespaces : Opt::NoParseOptions;
        if (keepSpacing)
            options |= Opt::KeepSpacingOnlyText;
        VelDomDocument scanned, pulled;
        const std::string a = parsetest::describe(scanned, scanned.setContent(array, options));
        VelXmlStreamReader reader;
        VelXmlStreamReaderAccess::setCompleteInput(reader, array);
        reader.setNamespaceProcessing(ns);
        const std::string b = parsetest::describe(pulled, pulled.setContent(&reader, options));
        if (a != b)
            abortOn("trees", ns, firstDifference(a, b));
    }
    return 0;
}
