// Single huge nodes: a 100 MB text node parses in bounded memory and saves back to the same
// bytes, and one huge token of every kind (start tag, comment, instruction, section, name,
// entity value) parses whole. How their work grows with the size is measured by bench/'s
// scaling report.
#include "robustness_support.h"
#include "support/huge_tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using robust::HeapMeter;
using ParseOption = VelDomDocument::ParseOption;
using ParseOptions = VelDomDocument::ParseOptions;

// Text in which every escape of the save occurs, with characters of one to four UTF-8 bytes,
// written as the save writes it.
const std::string textBlock = "Some text, \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 &lt; &amp; ]]&gt; > \" ' \t\n";
// The same block as parsed.
const std::string textBlockRead = "Some text, \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 < & ]]> > \" ' \t\n";

using huge::repeatedTo;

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

// The tokenizer hands its input over in chunks; a token that spans many of them must come out
// whole. 8 MB is above the few megabytes whose rest the tokenizer hands over in one piece.
TEST(LargeNodes, OneHugeTokenOfEveryKindParsesWhole)
{
    constexpr std::size_t bytes = std::size_t(8) << 20;
    for (const huge::HugeToken &token : huge::hugeTokens) {
        SCOPED_TRACE(token.name);
        std::string content;
        const std::string input = huge::documentFor(token, bytes, &content);
        VelDomDocument doc;
        const auto outcome = robust::parse(doc, input);
        ASSERT_TRUE(outcome) << outcome.message;
        EXPECT_EQ(token.size(doc), std::int64_t(content.size()));
    }
}
