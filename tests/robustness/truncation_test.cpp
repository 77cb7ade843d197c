// A sample document that uses every construct, cut short at every byte (and, as UTF-16, at every
// byte and every code unit): each cut is a clean error with a position inside what was given,
// never a success that quietly lost the rest, never a crash. The tree built before the error
// saves as usual.
#include "robustness_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using ParseOption = VelDomDocument::ParseOption;
using ParseOptions = VelDomDocument::ParseOptions;

const ParseOptions optionSets[] = {
    ParseOptions(ParseOption::NoParseOptions),
    ParseOptions(ParseOption::ProcessNamespaces),
    ParseOption::ProcessNamespaces | ParseOption::KeepSpacingOnlyText,
};

const std::string rootPart = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE book [
  <!ENTITY publisher "Vel &#38;amp; Sons">
  <!ENTITY logo SYSTEM "logo.png" NDATA png>
  <!NOTATION png SYSTEM "image/png">
  <!ATTLIST book edition CDATA "first">
  <!-- in the subset -->
]>
<!-- a catalogue entry -->
<?style sheet="plain"?>
<book xmlns="urn:books" xmlns:x="urn:extra" id="b1" x:rating='5' note="a &lt; b &amp; &#x263A;">
  <title lang="fr">Caf&#xE9; &amp; cr&#233;me, r)"
                             "\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"
                             R"(</title>
  <author>&publisher;</author>
  <x:note><![CDATA[<not markup> & ]]]]><![CDATA[>]]></x:note>
  <empty/><x:empty x:a="1"/>
  <?pi some data?>
  text &lt;with&gt; escapes&#10;and a reference&#x20;
</book>)";
// After the root: a line end and a comment. A cut inside the comment is an error; a cut just
// after the root or its line end leaves a whole document without the comment.
const std::string trailer = "\n<!-- end -->";
const std::string sample = rootPart + trailer;

std::int64_t linesIn(const std::string &s)
{
    return std::int64_t(std::count(s.begin(), s.end(), '\n')) + 1;
}

std::string utf16Bytes(const std::string &utf8, bool bigEndian)
{
    const VelString text = VelString::fromUtf8("\xEF\xBB\xBF" + utf8); // a byte order mark first
    std::string bytes;
    for (const char16_t c : text) {
        const char hi = char(c >> 8), lo = char(c & 0xFF);
        bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
}

struct Whole {
    VelString saved; // the full sample, saved
    VelString savedWithoutTrailer;
};

Whole whole(ParseOptions options, const std::string &full = sample, const std::string &withoutTrailer = rootPart)
{
    Whole w;
    VelDomDocument doc;
    EXPECT_TRUE(robust::parse(doc, full, options));
    w.saved = doc.toString();
    EXPECT_TRUE(robust::parse(doc, withoutTrailer, options));
    w.savedWithoutTrailer = doc.toString();
    return w;
}

// Checks one cut. `lines` is how many lines the part given holds; `mayEnd` says whether the cut
// falls just after the root or its line end.
void checkCut(VelDomDocument &doc, const VelDomDocument::ParseOutcome &outcome, std::int64_t lines, bool mayEnd,
              const Whole &expected)
{
    if (mayEnd && outcome) {
        EXPECT_EQ(doc.toString(), expected.savedWithoutTrailer);
        return;
    }
    ASSERT_FALSE(outcome) << "a cut document parsed";
    EXPECT_FALSE(outcome.message.isEmpty());
    EXPECT_GE(outcome.line, 1);
    EXPECT_LE(outcome.line, lines);
    EXPECT_GE(outcome.column, 0);
    // The partial tree is whole enough to save.
    const VelString partial = doc.toString();
    EXPECT_LE(partial.size(), expected.saved.size() + 64);
}

} // namespace

TEST(Truncation, Utf8CutAtEveryByte)
{
    const std::size_t rootEnd = rootPart.size();
    for (const ParseOptions options : optionSets) {
        const Whole expected = whole(options);
        ASSERT_FALSE(expected.saved.isEmpty());
        for (std::size_t cut = 0; cut < sample.size(); ++cut) {
            SCOPED_TRACE("options " + std::to_string(options.toInt()) + ", cut at byte " + std::to_string(cut));
            const std::string part = sample.substr(0, cut);
            VelDomDocument doc;
            const auto outcome = robust::parse(doc, part, options);
            checkCut(doc, outcome, linesIn(part), cut == rootEnd || cut == rootEnd + 1, expected);
            if (cut == rootEnd) {
                EXPECT_TRUE(outcome) << outcome.message; // the whole document without its trailer
            }
        }
    }
}

TEST(Truncation, Utf16CutAtEveryByte)
{
    // As UTF-16 the declaration's encoding name is wrong; the byte order mark decides.
    std::string root = rootPart;
    root.replace(root.find("UTF-8"), 5, "UTF-16");
    const VelString text = VelString::fromUtf8(root + trailer);
    const std::int64_t rootEnd = VelString::fromUtf8(root).size();
    const ParseOptions options(ParseOption::ProcessNamespaces);
    for (const bool bigEndian : {false, true}) {
        const std::string bytes = utf16Bytes(root + trailer, bigEndian);
        const Whole expected = whole(options, bytes, utf16Bytes(root, bigEndian));
        // The same tree as from UTF-8, but for the declared encoding.
        VelString asUtf8 = expected.saved;
        ASSERT_EQ(asUtf8.replace(VelString("UTF-16"), VelString("UTF-8")), whole(options).saved);
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(std::string(bigEndian ? "big" : "little") + " endian, cut at byte " + std::to_string(cut));
            VelDomDocument doc;
            const auto outcome = robust::parse(doc, bytes.substr(0, cut), options);
            const std::int64_t units = std::int64_t(cut / 2) - 1; // after the byte order mark
            const bool mayEnd = cut % 2 == 0 && (units == rootEnd || units == rootEnd + 1);
            const VelString given = text.left(std::max<std::int64_t>(units + 1, 0)); // with a half unit
            checkCut(doc, outcome, std::count(given.begin(), given.end(), u'\n') + 1, mayEnd, expected);
        }
    }
}

TEST(Truncation, TextCutAtEveryCodeUnit)
{
    const VelString text = VelString::fromUtf8(sample);
    const std::int64_t rootEnd = VelString::fromUtf8(rootPart).size();
    const ParseOptions options(ParseOption::ProcessNamespaces);
    const Whole expected = whole(options);
    int splitPairs = 0;
    for (std::int64_t cut = 0; cut < text.size(); ++cut) {
        SCOPED_TRACE("cut at unit " + std::to_string(cut));
        const VelString part = text.left(cut);
        if (cut > 0 && part.at(cut - 1) >= 0xD800 && part.at(cut - 1) <= 0xDBFF)
            ++splitPairs; // the cut falls inside a surrogate pair
        VelDomDocument doc;
        const auto outcome = doc.setContent(part, options);
        const std::int64_t lines = std::count(part.begin(), part.end(), u'\n') + 1;
        checkCut(doc, outcome, lines, cut == rootEnd || cut == rootEnd + 1, expected);
    }
    EXPECT_EQ(splitPairs, 1);
}
