// Single huge nodes: a 100 MB text node parses in bounded memory and saves back to the same
// bytes, and one huge token of every kind (start tag, comment, instruction, section, name,
// entity value) costs work linear in its size.
#include "robustness_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using robust::HeapMeter;
using robust::WorkMeter;
using ParseOption = VelDomDocument::ParseOption;
using ParseOptions = VelDomDocument::ParseOptions;

// Text in which every escape of the save occurs, with characters of one to four UTF-8 bytes,
// written as the save writes it.
const std::string textBlock = "Some text, \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 &lt; &amp; ]]&gt; > \" ' \t\n";
// The same block as parsed.
const std::string textBlockRead = "Some text, \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 < & ]]> > \" ' \t\n";

std::string repeatedTo(const std::string &block, std::size_t bytes)
{
    std::string out;
    out.reserve(bytes + block.size());
    while (out.size() < bytes)
        out += block;
    return out;
}

} // namespace

TEST(LargeNodes, HundredMegabyteTextNodeParsesInBoundedMemoryAndSavesBack)
{
    const std::string body = repeatedTo(textBlock, std::size_t(100) << 20);
    const std::string input = "<r>" + body + "</r>";
    for (const ParseOptions options :
         {ParseOptions(ParseOption::NoParseOptions), ParseOptions(ParseOption::ProcessNamespaces)}) {
        SCOPED_TRACE(options.toInt());
        std::int64_t parsePeak = 0;
        std::int64_t units = 0;
        bool savedEqual = false;
        {
            VelDomDocument doc;
            const HeapMeter heap;
            const auto outcome = robust::parse(doc, input, options);
            parsePeak = heap.peakGrowth();
            ASSERT_TRUE(outcome) << outcome.message;
            const VelDomNode text = doc.documentElement().firstChild();
            ASSERT_TRUE(text.isText());
            EXPECT_TRUE(text.nextSibling().isNull()) << "the text came in more than one node";
            units = text.nodeValue().size();
            const VelByteArray saved = doc.toByteArray(-1);
            savedEqual = std::string(saved.constData(), std::size_t(saved.size())) == input;
        }
        const std::int64_t blocks = std::int64_t(body.size() / textBlock.size());
        EXPECT_EQ(units, blocks * VelString::fromUtf8(textBlockRead).size());
        EXPECT_TRUE(savedEqual);
        if (HeapMeter::available()) {
            // The node holds two bytes per unit; what the parse adds on top of that (input
            // windows, the joined text in the tokenizer, growth slack) stays a fixed multiple.
            EXPECT_LT(parsePeak, 4 * std::int64_t(input.size())) << "peak heap " << parsePeak;
        }
    }
}

namespace {

struct HugeToken {
    const char *name;
    std::string open, close;                                  // the token's content goes between
    const char *block;                                        // what the content is made of
    std::function<std::int64_t(const VelDomDocument &)> size; // of the content, as parsed
};

std::int64_t childValueSize(const VelDomDocument &doc)
{
    const VelDomNode child = doc.documentElement().firstChild();
    return child.isNull() ? -1 : child.nodeValue().size();
}

const HugeToken hugeTokens[] = {
    {"text", "<r>", "</r>", "text and ", childValueSize},
    {"comment", "<r><!--", "--></r>", "a comment ", childValueSize},
    {"processing instruction", "<r><?pi ", "?></r>", "some data ", childValueSize},
    {"CDATA section", "<r><![CDATA[", "]]></r>", "<cdata/> ", childValueSize},
    {"attribute value", "<r a='", "'/>", "a value ",
     [](const VelDomDocument &doc) { return doc.documentElement().attribute("a").size(); }},
    {"element name", "<r", "/>", "namepart",
     [](const VelDomDocument &doc) { return doc.documentElement().tagName().size() - 1; }},
    {"entity value", "<!DOCTYPE r [<!ENTITY e '", "'>]><r/>", "replacement ",
     [](const VelDomDocument &doc) {
         const VelString subset = doc.doctype().internalSubset();
         return subset.size() - std::int64_t(std::string("<!ENTITY e ''>").size());
     }},
};

struct TokenRun {
    VelString message;
    std::int64_t size = 0;
    std::uint64_t work = 0;
};

TokenRun parseHuge(const HugeToken &token, std::size_t bytes)
{
    const std::string content = repeatedTo(token.block, bytes);
    const std::string input = token.open + content + token.close;
    TokenRun run;
    VelDomDocument doc;
    WorkMeter work;
    work.start();
    run.message = robust::parse(doc, input).message;
    run.work = work.stop();
    run.size = run.message.isEmpty() ? token.size(doc) : -1;
    EXPECT_EQ(run.size, std::int64_t(content.size()));
    return run;
}

} // namespace

// The tokenizer hands its input over in chunks; a token that spans many of them must not be
// scanned again from its start for each one. Both sizes are above the few megabytes whose rest
// the tokenizer hands over whole, so that both are read in chunks.
TEST(LargeNodes, OneHugeTokenCostsLinearWork)
{
    constexpr std::size_t small = std::size_t(8) << 20;
    for (const HugeToken &token : hugeTokens) {
        SCOPED_TRACE(token.name);
        (void)parseHuge(token, small / 16);
        std::uint64_t smallWork = ~std::uint64_t(0);
        std::uint64_t largeWork = ~std::uint64_t(0);
        // The least of two runs: CPU time (where there are no instruction counts) only adds noise.
        for (int round = 0; round < 2; ++round) {
            const TokenRun a = parseHuge(token, small);
            const TokenRun b = parseHuge(token, 4 * small);
            EXPECT_TRUE(a.message.isEmpty()) << a.message;
            EXPECT_TRUE(b.message.isEmpty()) << b.message;
            smallWork = std::min(smallWork, a.work);
            largeWork = std::min(largeWork, b.work);
        }
        ASSERT_GT(smallWork, 0u);
        EXPECT_LT(double(largeWork), robust::linearGrowthBound() * double(smallWork))
            << smallWork << " for " << small << " bytes, " << largeWork << " for " << 4 * small;
    }
}
