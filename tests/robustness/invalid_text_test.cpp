// Malformed UTF-8 in every place a document holds names or values, and lone surrogates put into
// a tree through the API and saved: a clean error that says where, never a crash, never bytes
// that are not UTF-8.
#include "robustness_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ParseOption = VelDomDocument::ParseOption;
using ParseOptions = VelDomDocument::ParseOptions;

const ParseOptions bothNamespaceModes[] = {ParseOptions(ParseOption::NoParseOptions),
                                           ParseOptions(ParseOption::ProcessNamespaces)};

struct BadSequence {
    const char *name;
    std::string bytes;
    int goodCharacters = 0; // how many characters the bytes begin with before the bad ones
};

const BadSequence badSequences[] = {
    {"overlong NUL", "\xC0\x80"},
    {"overlong solidus in two bytes", "\xC0\xAF"},
    {"overlong U+007F", "\xC1\xBF"},
    {"overlong solidus in three bytes", "\xE0\x80\xAF"},
    {"overlong U+07FF", "\xE0\x9F\xBF"},
    {"overlong solidus in four bytes", "\xF0\x80\x80\xAF"},
    {"overlong U+FFFF", "\xF0\x8F\xBF\xBF"},
    {"high surrogate U+D800", "\xED\xA0\x80"},
    {"high surrogate U+DBFF", "\xED\xAF\xBF"},
    {"low surrogate U+DC00", "\xED\xB0\x80"},
    {"low surrogate U+DFFF", "\xED\xBF\xBF"},
    {"surrogate pair encoded in halves", "\xED\xA0\xBD\xED\xB8\x80"},
    {"U+110000", "\xF4\x90\x80\x80"},
    {"lead byte F5", "\xF5\x80\x80\x80"},
    {"lead byte F7", "\xF7\xBF\xBF\xBF"},
    {"five-byte form", "\xF8\x88\x80\x80\x80"},
    {"six-byte form", "\xFC\x84\x80\x80\x80\x80"},
    {"byte FE", "\xFE"},
    {"byte FF", "\xFF"},
    {"two-byte form cut short", "\xC3"},
    {"three-byte form cut short after one", "\xE2"},
    {"three-byte form cut short after two", "\xE2\x82"},
    {"four-byte form cut short after three", "\xF0\x9F\x98"},
    {"stray continuation 80", "\x80"},
    {"stray continuation BF", "\xBF"},
    {"two stray continuations", "\x80\x80"},
    {"continuation after a complete character", "\xC3\xA9\xA9", 1},
};

// Where the bad bytes go: the text before them on their line, and what closes the markup.
struct Place {
    const char *name;
    std::string before, after;
};

const Place places[] = {
    {"element name", "<a", "/>"},
    {"end tag name", "<ab></ab", ">"},
    {"attribute name", "<a b", "='x'/>"},
    {"attribute value", "<a b='x", "'/>"},
    {"text", "t\xC3\xA9xt ", ""},
    {"comment", "<!--c", "-->"},
    {"processing instruction target", "<?p", " d?>"},
    {"processing instruction data", "<?pi d", "?>"},
    {"CDATA section", "<![CDATA[c", "]]>"},
};

// Strict UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(const char *data, std::int64_t size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    for (std::int64_t i = 0; i < size;) {
        const unsigned c = p[i];
        int extra = 0;
        unsigned cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= size)
            return false; // cut short
        for (int k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        const unsigned least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

TEST(InvalidText, MalformedUtf8IsACleanErrorAtItsPosition)
{
    for (const bool declared : {false, true}) {
        const std::string prolog = declared ? "<?xml version='1.0' encoding='UTF-8'?>\n<r>\n" : "<r>\n";
        const std::int64_t line = declared ? 3 : 2;
        for (const Place &place : places) {
            for (const BadSequence &bad : badSequences) {
                const std::string input = prolog + place.before + bad.bytes + place.after + "</r>";
                for (const ParseOptions options : bothNamespaceModes) {
                    SCOPED_TRACE(std::string(bad.name) + " in " + place.name + (declared ? ", declared" : "") +
                                 ", options " + std::to_string(options.toInt()));
                    VelDomDocument doc;
                    const auto outcome = robust::parse(doc, input, options);
                    EXPECT_FALSE(outcome);
                    EXPECT_FALSE(outcome.message.isEmpty());
                    EXPECT_EQ(outcome.line, line);
                    // The column counts the characters before the bad bytes on their line.
                    EXPECT_EQ(outcome.column, VelString::fromUtf8(place.before).size() + bad.goodCharacters);
                    // What was built before the error is a tree that saves as UTF-8.
                    const VelByteArray saved = doc.toByteArray();
                    EXPECT_TRUE(isUtf8(saved.constData(), saved.size()));
                }
            }
        }
    }
}

// Cut short by the end of the input, in the middle of a character.
TEST(InvalidText, CharacterCutShortByTheEndOfInput)
{
    for (const std::string cut : {"\xC3", "\xE2\x82", "\xF0\x9F\x98"}) {
        for (const ParseOptions options : bothNamespaceModes) {
            VelDomDocument doc;
            const auto outcome = robust::parse(doc, "<r>\ntext" + cut, options);
            EXPECT_FALSE(outcome);
            EXPECT_FALSE(outcome.message.isEmpty());
            // At the cut character, or at the end of the input just after it.
            EXPECT_EQ(outcome.line, 2);
            EXPECT_GE(outcome.column, 4);
            EXPECT_LE(outcome.column, std::int64_t(4 + cut.size()));
        }
    }
}

// The strict check the tests above rely on does refuse what it must.
TEST(InvalidText, StrictUtf8CheckRefusesEveryBadSequence)
{
    for (const BadSequence &bad : badSequences) {
        const std::string s = "a" + bad.bytes + "b";
        EXPECT_FALSE(isUtf8(s.data(), std::int64_t(s.size()))) << bad.name;
    }
    const std::string good = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xEF\xBF\xBD";
    EXPECT_TRUE(isUtf8(good.data(), std::int64_t(good.size())));
}

namespace {

// A tree given lone surrogates through the API, which accepts any data by default.
struct SurrogatePlace {
    const char *name;
    bool inName; // a name cannot hold the replacement character either
    void (*build)(VelDomDocument &doc, const VelString &bad);
    VelString (*read)(const VelDomDocument &doc); // the value where the bad units went, parsed back
};

VelDomElement rootOf(VelDomDocument &doc)
{
    VelDomElement root = doc.createElement("r");
    doc.appendChild(root);
    return root;
}

const SurrogatePlace surrogatePlaces[] = {
    {"element name", true,
     [](VelDomDocument &doc, const VelString &bad) { rootOf(doc).appendChild(doc.createElement("e" + bad)); }, nullptr},
    {"attribute name", true,
     [](VelDomDocument &doc, const VelString &bad) { rootOf(doc).setAttribute("a" + bad, "v"); }, nullptr},
    {"attribute value", false,
     [](VelDomDocument &doc, const VelString &bad) { rootOf(doc).setAttribute("a", "v" + bad); },
     [](const VelDomDocument &doc) { return doc.documentElement().attribute("a"); }},
    {"text", false,
     [](VelDomDocument &doc, const VelString &bad) { rootOf(doc).appendChild(doc.createTextNode("t" + bad)); },
     [](const VelDomDocument &doc) { return doc.documentElement().text(); }},
    {"text set after creation", false,
     [](VelDomDocument &doc, const VelString &bad) {
         VelDomText text = doc.createTextNode("ok");
         rootOf(doc).appendChild(text);
         text.setData("t" + bad);
     },
     [](const VelDomDocument &doc) { return doc.documentElement().text(); }},
    {"comment", false,
     [](VelDomDocument &doc, const VelString &bad) { rootOf(doc).appendChild(doc.createComment("c" + bad)); },
     [](const VelDomDocument &doc) { return doc.documentElement().firstChild().nodeValue(); }},
    {"CDATA section", false,
     [](VelDomDocument &doc, const VelString &bad) { rootOf(doc).appendChild(doc.createCDATASection("d" + bad)); },
     [](const VelDomDocument &doc) { return doc.documentElement().firstChild().nodeValue(); }},
    {"processing instruction data", false,
     [](VelDomDocument &doc, const VelString &bad) {
         rootOf(doc).appendChild(doc.createProcessingInstruction("pi", "d" + bad));
     },
     [](const VelDomDocument &doc) { return doc.documentElement().firstChild().nodeValue(); }},
};

struct LoneSurrogates {
    const char *name;
    std::u16string units;
};

const LoneSurrogates loneSurrogates[] = {
    {"a high surrogate", u"\xD800"},
    {"a low surrogate", u"\xDFFF"},
    {"two high surrogates", u"\xDBFF\xD800"},
    {"low before high", u"\xDC00\xD800"},
    {"a high surrogate before a letter", u"\xD83D"
                                         "x"},
};

} // namespace

TEST(InvalidText, LoneSurrogatesSetThroughTheApiAndSaved)
{
    ASSERT_EQ(VelDomImplementation::invalidDataPolicy(), VelDomImplementation::AcceptInvalidData);
    for (const SurrogatePlace &place : surrogatePlaces) {
        for (const LoneSurrogates &lone : loneSurrogates) {
            SCOPED_TRACE(std::string(lone.name) + " in " + place.name);
            const VelString bad = VelString::fromUtf16(lone.units);
            VelDomDocument doc;
            place.build(doc, bad);

            // As text, the units are written as they are; reading that text back refuses them
            // at the first one.
            const VelString text = doc.toString(-1);
            const std::int64_t at = text.indexOf(bad.at(0));
            ASSERT_GE(at, 0) << "the bad units were not saved";
            VelDomDocument fromText;
            const auto outcome = fromText.setContent(text);
            EXPECT_FALSE(outcome);
            EXPECT_TRUE(outcome.message.contains(VelString("surrogate"))) << outcome.message;
            EXPECT_EQ(outcome.line, 1);
            EXPECT_EQ(outcome.column, at);

            // As bytes, every lone surrogate becomes U+FFFD: always UTF-8, and data reads back
            // with the replacement where the surrogates were.
            const VelByteArray bytes = doc.toByteArray(-1);
            EXPECT_TRUE(isUtf8(bytes.constData(), bytes.size()));
            VelDomDocument fromBytes;
            const auto back = fromBytes.setContent(bytes);
            if (place.inName) {
                EXPECT_FALSE(back);
                EXPECT_FALSE(back.message.isEmpty());
                EXPECT_EQ(back.line, 1);
                EXPECT_GE(back.column, 1);
            } else {
                ASSERT_TRUE(back) << back.message;
                VelString expected = place.read(doc);
                for (std::int64_t i = 0; i < expected.size(); ++i)
                    if (expected.at(i) >= 0xD800 && expected.at(i) <= 0xDFFF)
                        expected.data()[i] = u'\xFFFD';
                EXPECT_EQ(place.read(fromBytes), expected);
            }
        }
    }
}

// A UTF-16 document whose bytes hold a lone surrogate.
TEST(InvalidText, LoneSurrogateInUtf16Bytes)
{
    for (const bool bigEndian : {false, true}) {
        for (const std::u16string &bad :
             {std::u16string(u"\xD800"), std::u16string(u"\xDC00"), std::u16string(u"\xD800<")}) {
            const std::u16string text = u"\xFEFF<r>\nab" + bad + u"</r>";
            std::string bytes;
            for (const char16_t c : text) {
                const char hi = char(c >> 8), lo = char(c & 0xFF);
                bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
            }
            for (const ParseOptions options : bothNamespaceModes) {
                VelDomDocument doc;
                const auto outcome = robust::parse(doc, bytes, options);
                EXPECT_FALSE(outcome);
                EXPECT_FALSE(outcome.message.isEmpty());
                EXPECT_EQ(outcome.line, 2);
                EXPECT_GE(outcome.column, 0);
                EXPECT_LE(outcome.column, 3);
            }
        }
    }
}
