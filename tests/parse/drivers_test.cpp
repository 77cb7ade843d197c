// The two ways the tree builder is driven: inside Expat's callbacks (setContent from a string,
// a byte array or a device) and pulled from a tokenizer (setContent with a tokenizer). Both must
// give the same tree, the same positions and the same message for the same bytes.
#include "drivers_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace parsetest;

namespace {

std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Documents that reach every token kind, every error path of the builder and of the tokenizer,
// text and tokens longer than a feed, and inputs in other encodings.
std::vector<std::string> documents()
{
    std::vector<std::string> docs = {
        "<r/>",
        "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<!--c--><?p d?>\n<r a='1'>t</r>\n<!--after-->",
        "<!DOCTYPE r PUBLIC 'p' 's' [<!ENTITY e 'v'><!ENTITY x SYSTEM 'x.xml'><!NOTATION n SYSTEM 'n'>"
        "<!ENTITY u SYSTEM 'u' NDATA n><!ATTLIST r d CDATA 'dv'>]><r>&e;&x;<a>&e;</a></r>",
        "<r xmlns='urn:d' xmlns:p='urn:p' p:a='1' b='2'><p:c xmlns:q='urn:q' q:z=''/><d/></r>",
        "<r>\r\n  <a>x\ry</a>\n\t<![CDATA[ <cd> ]]>  <b>\xC3\xA9\xF0\x9F\x98\x80</b>\n</r>",
        "<r>a&amp;b&#x41;&#66;<![CDATA[c]]>d</r>",
        "<!DOCTYPE r [<!ENTITY m '<i>1</i><!--c--><?p?>text'>]><r>&m;&m;<x a='&#x20;'/>&m;</r>",
        "<r><a>" + std::string(40000, 'x') + "</a><!--" + std::string(70000, 'c') + "--><b/></r>",
        "<r>" + repeat("<e n='1'>t</e>\n", 20000) + "</r>",
        "<r>" + repeat("<a>", 3000) + repeat("</a>", 3000) + "</r>",
        // errors
        "",
        "<r>",
        "<r><a></r>",
        "<r></a>",
        "<r>text",
        "<r>&undefined;</r>",
        "<r a='1' a='2'/>",
        "<r/><s/>",
        "<r/>junk",
        "<!DOCTYPE r><!DOCTYPE r><r/>",
        "<r>" + repeat("<e>t</e>", 5000) + "<bad<</r>",
        "<r>" + std::string(30000, 'y') + "&#0;</r>",
        "<p:r xmlns:p='urn:p'><q:x/></p:r>",
        "<?xml version='1.0' encoding='ISO-8859-1'?><r>caf\xE9</r>",
        "<?xml version='1.0' encoding='nope'?><r/>",
        "<r>\xFF\xFE</r>",
        std::string("\xFF\xFE<\0r\0>\0x\0<\0/\0r\0>\0", 18),
    };
    // Line breaks of every kind at every place in a 64-byte block, beside characters of one to
    // four bytes, and a mismatched end tag found inside the callbacks after them.
    std::string breaks = "<r>";
    const char *const kinds[] = {"\r\n", "\r", "\n", "", "\n\r"};
    const char *const chars[] = {"\xC3\xA9", "\xF0\x9F\x98\x80", "\xE2\x82\xAC", "", "\t"};
    for (int i = 0; i < 700; ++i)
        breaks += "<e>" + std::string(std::size_t(i % 67), 'a') + chars[i % 5] + "</e>" + kinds[i % 4] +
                  (i % 7 == 0 ? "<!--" + std::string(std::size_t(i % 13), 'c') + kinds[(i / 7) % 5] + "-->" : "") +
                  (i % 11 == 0 ? std::string("<![CDATA[\r\n]]>") + chars[(i / 11) % 5] : "");
    docs.push_back(breaks + "</r>");
    docs.push_back(breaks + "</e></r>");
    // The same breaks in UTF-16, whose nodes wait for their positions until the whole document
    // is decoded and scanned: thousands of them, past any batch.
    std::string wide = "\xFF\xFE";
    for (int i = 0; i < 3000; ++i) {
        const std::string part = "<e a='" + std::to_string(i) + "'>" + std::string(std::size_t(i % 5), 'a') + "</e>" +
                                 kinds[i % 5] + (i % 9 == 0 ? "<!--x\r\ny-->" : "");
        for (const char c : (i == 0 ? "<r>" + part : part))
            wide += std::string{c, '\0'};
    }
    for (const char c : std::string("</r>"))
        wide += std::string{c, '\0'};
    docs.push_back(wide);
    // Many tokens on one long line.
    docs.push_back("<r>" + repeat("<a/>x\xC3\xA9", 30000) + "</r>");
    // Past 4 MiB, where the rest of a byte array goes to Expat whole with one driver and in
    // pieces with the other: an error near the end, and the end cut off.
    const std::string big = "<r>\n" + repeat("<e n='1'>t\xC3\xA9xt</e>\n", 200000);
    docs.push_back(big + "<x></y></r>");
    docs.push_back(big);
    return docs;
}

// Many distinct names of one length that differ only in the middle, so that no cheap look at a
// name's length and ends tells them apart, each met twice, prefixed and not, beside the same
// local names in other namespaces.
std::string collidingNames()
{
    std::string xml = "<r xmlns:p='urn:p' xmlns:q='urn:q'>";
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 1500; ++i) {
            char middle[8];
            std::snprintf(middle, sizeof middle, "%04d", i);
            const std::string element = std::string("elementX") + middle + "Xelement";
            const std::string attribute = std::string("attrNameX") + middle + "Xattribute";
            xml += "<" + element + " " + attribute + "='" + middle + "' p:" + attribute + "='1' q:" + attribute +
                   "='2'><p:" + element + "/></" + element + ">";
        }
    }
    return xml + "</r>";
}

} // namespace

TEST(Drivers, CallbacksAndPullGiveTheSameTreesPositionsAndMessages)
{
    for (const std::string &xml : documents()) {
        for (const bool namespaces : {false, true}) {
            const DriverResults r = parseWithBothDrivers(xml, namespaces);
            EXPECT_EQ(r.callbacks, r.pulled) << "namespaces " << namespaces << "\n" << xml.substr(0, 200);
            for (const std::string *fromDevice :
                 {&r.callbacksFromDevice, &r.callbacksFromUnsizedDevice, &r.callbacksFromMisreportedDevice})
                EXPECT_EQ(*fromDevice, r.pulledFromDevice) << "namespaces " << namespaces << "\n" << xml.substr(0, 200);
            EXPECT_EQ(r.scanned, r.pulled) << "namespaces " << namespaces << "\n" << xml.substr(0, 200);
        }
    }
}

// Documents the native scanner answers for: every event it gives, each way the sink can refuse
// one (white space beside the document element kept as text), and malformed input, whose tree,
// message and position must still be the Expat path's.
TEST(Drivers, TheScannerPathGivesTheSameTreesPositionsAndMessages)
{
    const std::vector<std::string> docs = {
        "<r/>",
        "<?xml version='1.0'?><r/>",
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n<r/>",
        "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<!--c--><?p  d e ?>\n<r a='1'>t</r>\n"
        "<!--after--><?q?>",
        "<!DOCTYPE r><r/>",
        "<!DOCTYPE r SYSTEM 's.dtd'>\n<r>&amp;&lt;&gt;&quot;&apos;</r>",
        "<!DOCTYPE r PUBLIC '-//p//EN' \"s[]\"><!--x--><r/>",
        "<r xmlns='urn:d' xmlns:p='urn:p' p:a='1' b='2'><p:c xmlns:q='urn:q' q:z=''/><d xmlns=''/></r>",
        "<r a=' x\ty\n\rz ' b='&#9;&#10;&#x20;' c=\"'\" d='&quot;&amp;'/>",
        "<r>\r\n  <a>x\ry</a>\n\t<![CDATA[ <cd> \r\n]]>  <b>\xC3\xA9\xF0\x9F\x98\x80</b>\n</r>",
        "<r>a&amp;b&#x41;&#66;<![CDATA[c]]><![CDATA[]]>d<!----></r>",
        "<r> <a> </a>&#32;<b>\xC2\xA0</b>\t</r>",
        "<r><a>" + std::string(40000, 'x') + "</a><!--" + std::string(70000, 'c') + "--><b/></r>",
        "<r>" + repeat("<e n='1'>t</e>\n", 2000) + "</r>",
        "<r>" + repeat("<a>", 3000) + repeat("</a>", 3000) + "</r>",
        "<x:r xmlns:x='urn:x' x:a='1' a='2'><x:e x:b=''/></x:r>",
        "<a:b:c/>",
        collidingNames(),
        "<r>\n<a>1\n2</a>\r\r\n<b\n c='3'\r\n/>\n</r>\n\n",
        std::string("\xFF\xFE<\0r\0>\0x\0\xE9\0<\0/\0r\0>\0", 20),
        std::string("\xFE\xFF\0<\0r\0/\0>", 10),
        // malformed
        "<r><a></r>",
        "<r></a>",
        "<r>text",
        "<r>&undefined;</r>",
        "<r a='1' a='2'/>",
        "<x:r xmlns:x='urn:x' xmlns:y='urn:x' x:a='1' y:a='2'/>",
        "<r/><s/>",
        "<r/>junk",
        "<r>" + repeat("<e>t</e>", 5000) + "<bad<</r>",
        "<r>" + std::string(30000, 'y') + "&#0;</r>",
        "<p:r xmlns:p='urn:p'><q:x/></p:r>",
        "<r>]]></r>",
        "<r><!-- a -- b --></r>",
        "<r><?xml x?></r>",
        "<r>\xFF\xFE</r>",
        "<r>a</r>\n<!--c-->\n<",
    };
    // Faults the scanner leaves to the Expat path before any event.
    const std::vector<std::string> declined = {"", "<r>", "<!DOCTYPE r><!DOCTYPE r><r/>",
                                               "<?xml version='1.0' standalone='maybe'?><r/>"};
    for (const std::vector<std::string> *list : {&docs, &declined}) {
        for (const std::string &xml : *list) {
            for (const bool namespaces : {false, true}) {
                for (const bool keepSpacing : {false, true}) {
                    const DriverResults r = parseWithBothDrivers(xml, namespaces, keepSpacing);
                    EXPECT_EQ(r.scanned, r.pulled)
                        << "namespaces " << namespaces << " keepSpacing " << keepSpacing << "\n"
                        << xml.substr(0, 200);
                    EXPECT_EQ(r.scanned, r.callbacks);
                    EXPECT_EQ(r.scannerTook, list == &docs) << xml.substr(0, 200);
                }
            }
        }
    }
}

// Where two dumps part, line by line: comparing whole dumps of thousands of nodes would print a
// diff that costs memory quadratic in their size.
std::string firstDifference(const std::string &a, const std::string &b)
{
    std::size_t start = 0;
    while (start < a.size() && start < b.size()) {
        const std::size_t endA = std::min(a.find('\n', start), a.size());
        const std::size_t endB = std::min(b.find('\n', start), b.size());
        if (a.compare(start, endA - start, b, start, endB - start) != 0)
            return "line " + a.substr(start, endA - start) + "\n  vs " + b.substr(start, endB - start);
        start = endA + 1;
    }
    return a.size() == b.size() ? std::string() : "one dump is longer";
}

// The scanner takes `xml` and gives the other drivers' trees under every invalid-data policy,
// with and without namespace processing.
void expectTheDriversAgreeUnderEveryPolicy(const std::string &xml)
{
    using Policy = VelDomImplementation::InvalidDataPolicy;
    for (const Policy policy : {VelDomImplementation::AcceptInvalidData, VelDomImplementation::DropInvalidData,
                                VelDomImplementation::RejectInvalidData}) {
        const PolicyGuard guard(policy);
        for (const bool namespaces : {false, true}) {
            const DriverResults r = parseWithBothDrivers(xml, namespaces);
            EXPECT_TRUE(r.scannerTook);
            EXPECT_EQ(firstDifference(r.scanned, r.pulled), "") << "policy " << policy << " namespaces " << namespaces;
            EXPECT_EQ(firstDifference(r.scanned, r.callbacks), "")
                << "policy " << policy << " namespaces " << namespaces;
        }
    }
}

// The scanner's text, comments, instruction data and attribute values decode without a second
// check, and its text nodes skip the invalid-data check that could not change them: the trees
// must still be the Expat path's under every policy. Characters of each length stand at every
// offset of the blocks the decoder reads, in strings short, long and past a slab record, in runs,
// beside references and line breaks, and as the only content of a CDATA section (empty too).
TEST(Drivers, TheScannerDecodesTextAsTheExpatPathUnderEveryPolicy)
{
    const char *const characters[] = {"\xC3\xA9",     "\xD0\xB6",     "\xE2\x82\xAC",
                                      "\xE6\x97\xA5", "\xEF\xBF\xBD", "\xF0\x9D\x84\x9E"};
    std::string body;
    for (const char *c : characters) {
        for (std::size_t before = 0; before < 40; before += 3) {
            const std::string run = std::string(before, 'a') + c + std::string(before % 17, 'z');
            body += "<t>" + run + "</t><t>" + c + c + c + c + c + c + c + c + c + c + "&amp;" + run + "\r\n" + c +
                    "</t><v a='" + run + "' b='" + c + "&#x20AC;" + c + "'/><!--" + run + "--><?p " + run + "?>";
        }
        body += "<long>" + repeat(std::string("word ") + c, 300) + "</long><![CDATA[" + c + "]]><![CDATA[]]>";
    }
    const std::string xml = "<r>" + body + "<e>" + repeat("\xD0\xBF\xD1\x80\xD0\xB8 ", 40) + "</e></r>";
    ASSERT_TRUE(scannerTakes(xml, false));
    expectTheDriversAgreeUnderEveryPolicy(xml);
}

// The scanner path asks the builder's check of each distinct element name once and keeps the
// answer with the name: many names (more than a small table by address would hold apart), met
// again in other orders, depths and namespaces, must give the Expat path's tree under every policy.
TEST(Drivers, EachElementNameIsCheckedAsTheExpatPathChecksItUnderEveryPolicy)
{
    std::vector<std::string> names;
    for (int i = 0; i < 48; ++i)
        names.push_back((i % 3 == 0 ? "p:n" : "n") + std::to_string(i * 7 % 48));
    std::string xml = "<r xmlns:p='urn:p'>";
    for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string &a = names[(i * (round + 1)) % names.size()];
            const std::string &b = names[(i * 5 + round) % names.size()];
            xml += "<" + a + " k='" + std::to_string(i) + "'><" + b + "/>t</" + a + "><" + b + "/>";
        }
    }
    xml += "</r>";
    ASSERT_TRUE(scannerTakes(xml, true));
    expectTheDriversAgreeUnderEveryPolicy(xml);
}

// Short attribute values are shared through a small cache keyed by their bytes. Values of every
// length it takes, many more than it has slots, each differing from the others only in two bytes
// at the start, the middle or the end, must keep their own text.
// An attribute whose values the cache hardly ever has (an identifier) stops asking it for a
// while, then asks again: its values, and those of the attributes beside it that repeat, keep
// their own text through every change, also when a tag puts another name in its place.
TEST(Drivers, ValuesThatSkipTheCacheKeepTheirOwnText)
{
    std::string xml = "<r>";
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 700; ++i) // unique, then back to a few that repeat
            xml += "<e id='" + std::to_string(round * 1000 + i) + "' k='" + std::to_string(i % 3) + "'/>";
        for (int i = 0; i < 700; ++i)
            xml += "<e id='" + std::to_string(i % 5) + "' k='" + std::to_string(i % 7) + "'/>";
        for (int i = 0; i < 100; ++i) // another name in the first place, then the first again
            xml += "<e other='" + std::to_string(i) + "' id='" + std::to_string(i % 2) + "'/>";
    }
    xml += "</r>";
    for (const bool namespaces : {false, true}) {
        const DriverResults r = parseWithBothDrivers(xml, namespaces);
        EXPECT_TRUE(r.scannerTook);
        EXPECT_EQ(firstDifference(r.scanned, r.pulled), "") << "namespaces " << namespaces;
    }
}

TEST(Drivers, SharedShortValuesKeepTheirOwnText)
{
    std::string xml = "<r>";
    for (std::size_t length = 1; length <= 25; ++length) {
        const std::size_t places[] = {0, length / 2, length > 1 ? length - 2 : 0};
        for (const std::size_t at : places) {
            // 400 values to a group, past the cache's 256 slots.
            for (char a = 'a'; a <= 't'; ++a) {
                for (char b = 'a'; b <= (length > 1 ? 't' : 'a'); ++b) {
                    std::string v(length, 'v');
                    v[at] = a;
                    if (length > 1)
                        v[at + 1] = b;
                    xml += "<a v='" + v + "'/>";
                }
            }
        }
    }
    xml += "</r>";
    const DriverResults r = parseWithBothDrivers(xml, false);
    EXPECT_TRUE(r.scannerTook);
    EXPECT_EQ(firstDifference(r.scanned, r.pulled), "");
}

TEST(Drivers, TheCallbackDriverMatchesThePullDriverOverStrings)
{
    for (const std::string &xml : documents()) {
        VelString text = VelString::fromUtf8(xml);
        if (text.toUtf8() != VelByteArray(xml.data(), std::int64_t(xml.size())))
            continue; // not UTF-8: no string holds it
        VelDomDocument viaCallbacks, pulled;
        const Outcome a = viaCallbacks.setContent(text);
        VelXmlStreamReader reader{VelAnyStringView(text)};
        reader.setNamespaceProcessing(false);
        const Outcome b = pulled.setContent(&reader);
        EXPECT_EQ(describe(viaCallbacks, a), describe(pulled, b)) << xml.substr(0, 200);
    }
    // Text that is not UTF-16 (a lone surrogate), early and late.
    const char16_t lone[] = {u'<', u'r', u'>', u'a', char16_t(0xD800), u'b', u'<', u'/', u'r', u'>'};
    const char16_t late[] = {char16_t(0xDC00), u'<', u'/', u'r', u'>'};
    for (const VelString &text :
         {VelString(lone, 10), VelString("<r>") + VelString(repeat("<e/>", 9000).c_str()) + VelString(late, 5)}) {
        VelDomDocument viaCallbacks, pulled;
        const Outcome a = viaCallbacks.setContent(text);
        VelXmlStreamReader reader{VelAnyStringView(text)};
        reader.setNamespaceProcessing(false);
        const Outcome b = pulled.setContent(&reader);
        EXPECT_FALSE(a.message.isEmpty());
        EXPECT_EQ(describe(viaCallbacks, a), describe(pulled, b));
    }
}

// Text goes to the native scanner as its UTF-8 when the scanner would read those bytes as text is
// read (text ignores its declared encoding); anything the scanner does not build whole is parsed by
// the tokenizer as text. Either way the tree, the positions and the message are the Expat path's.
TEST(Drivers, TheScannerPathOverTextGivesTheExpatPathsResults)
{
    struct Text {
        VelAnyStringView view;
        std::string utf8; // for the label and for asking the scanner
    };
    std::vector<std::u16string> utf16;
    std::vector<std::string> bytes;
    for (const std::string &xml : documents()) {
        const VelString text = VelString::fromUtf8(xml);
        if (text.toUtf8() == VelByteArray(xml.data(), std::int64_t(xml.size())))
            utf16.emplace_back(text.utf16(), std::size_t(text.size()));
    }
    for (const char16_t *extra : {
             u"<?xml version='1.0' encoding='ISO-8859-1'?><r>caf\u00E9</r>",
             u"<?xml version='1.0' encoding='UTF-16'?><r>x</r>",
             u"<?xml version='1.0' encoding='US-ASCII'?><r>\u00E9</r>",
             u"<?xml version='1.0' encoding='us-ascii'?>\r\n<r a='1'>x</r>",
             u"<?xml version='1.0' encoding='bogus'?><r/>",
             u"<?xml version='1.0' encoding='utf-8' standalone='yes'?><r>\U0001F600\r\n\u20AC</r>",
             u"\uFEFF<r>a</r>",
             u"\uFEFF<?xml version='1.0' encoding='latin1'?><r/>",
             u"<r>\u00A0</r> \n",
             u"<r><a>x</a></b>",
             u"<r>&e;</r>",
         })
        utf16.emplace_back(extra);
    // A character U+0000 first: bytes 00 3C 00 3F would be taken for UTF-16 by a byte reader.
    utf16.push_back(std::u16string(u"\0<\0?r/>", 7));
    utf16.push_back(std::u16string(u"<\0?\0<r/>", 7));
    // UTF-8 views, one whose bytes look like UTF-16 with a byte order mark, and Latin-1.
    bytes = {"<r a='\xC3\xA9'>t\xF0\x9F\x98\x80</r>", std::string("\xFF\xFE<\0r\0/\0>\0", 10), "\xEF\xBB\xBF<r/>",
             "<?xml version='1.0' encoding='ISO-8859-1'?><r>\xC3\xA9</r>"};
    const std::string latin1 = "<?xml version='1.0' encoding='UTF-8'?><r>caf\xE9</r>";
    std::vector<Text> texts;
    for (const std::u16string &u : utf16)
        texts.push_back(
            {VelAnyStringView(std::u16string_view(u)), VelString(u.data(), std::int64_t(u.size())).toStdString()});
    for (const std::string &b : bytes)
        texts.push_back({VelAnyStringView(std::string_view(b)), b});
    texts.push_back({VelAnyStringView(VelLatin1StringView(latin1.data(), std::int64_t(latin1.size()))),
                     VelString::fromLatin1(latin1).toStdString()});

    using Opt = VelDomDocument::ParseOption;
    int scannerBuilt = 0;
    for (const Text &t : texts) {
        const VelDomDocument::ParseOptions all[] = {VelDomDocument::ParseOptions(Opt::NoParseOptions),
                                                    VelDomDocument::ParseOptions(Opt::ProcessNamespaces),
                                                    VelDomDocument::ParseOptions(Opt::KeepSpacingOnlyText)};
        // The documents of megabytes once: they are there for the way the input is fed.
        const std::size_t optionCount = t.utf8.size() > (std::size_t(1) << 20) ? 1 : 3;
        for (const VelDomDocument::ParseOptions options : std::vector(all, all + optionCount)) {
            std::string results[2];
            for (const bool scanner : {false, true}) {
                const ScannerChoice choice(scanner);
                VelDomDocument doc;
                const Outcome o = doc.setContent(t.view, options);
                results[scanner] = describe(doc, o);
            }
            VelXmlStreamReader reader{t.view};
            reader.setNamespaceProcessing(options.testFlag(Opt::ProcessNamespaces));
            VelDomDocument pulled;
            const Outcome o = pulled.setContent(&reader, options);
            EXPECT_EQ(results[true], results[false]) << t.utf8.substr(0, 200);
            EXPECT_EQ(results[true], describe(pulled, o)) << t.utf8.substr(0, 200);
            scannerBuilt += results[true].rfind("message=<null> ", 0) == 0 && scannerTakes(t.utf8, false);
        }
    }
    // The scanner did answer for most of the well-formed ones.
    EXPECT_GT(scannerBuilt, 20);
}

// VELDOM_PARSER=expat in the environment turns the scanner off for the process (extra.cmake runs
// this test so); without it the scanner is on.
TEST(Drivers, TheEnvironmentCanRuleTheScannerOut)
{
    const char *choice = std::getenv("VELDOM_PARSER");
    const bool expatChosen = choice && std::string(choice) == "expat";
    EXPECT_EQ(VelDomScanParse::enabled(), !expatChosen);
}

// A complete input whose first piece cannot settle its encoding (under four bytes, or a prefix of
// an XML declaration that does not close) is decided on all there is: its fault is the one Expat
// finds, where it finds it, through every entry point and both drivers, as for longer inputs.
TEST(Drivers, InputTooShortToSettleItsEncodingReportsItsOwnFault)
{
    struct Case {
        std::string xml;
        std::string message;
        int line, column;
    };
    const std::vector<Case> cases = {
        {"<", "premature end of document", 1, 1},
        {"<a", "premature end of document", 1, 2},
        {"<r>", "premature end of document", 1, 3},
        {"\n\n", "premature end of document", 3, 0},
        {"ab>", "syntax error", 1, 0},
        {"<\xFBxml v", "not well-formed (invalid token)", 1, 1},
        {"<\xFBxml version='1.0'" + std::string(3000, ' '), "not well-formed (invalid token)", 1, 1},
        {"<?xml version='1.0'", "premature end of document", 1, 19},
        // Past the first piece fed (16 KiB) and still not closed.
        {"<?xml v" + std::string(20000, ' '), "premature end of document", 1, 20007},
        // The declaration read as far as it goes still names the encoding.
        {"<?xml version='1.0' encoding='latin1' \xE9", "premature end of document", 1, 39},
        {"<?xml version='1.0' encoding='bogus'", "unknown encoding 'bogus'", 1, 0},
        {"<?xml version='1.0' encoding='UTF-16'", "encoding specified in XML declaration is incorrect", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml.substr(0, 60));
        const std::string expected =
            "message='" + c.message + "' at " + std::to_string(c.line) + ":" + std::to_string(c.column) + "\n";
        for (const bool namespaces : {false, true}) {
            const DriverResults r = parseWithBothDrivers(c.xml, namespaces);
            EXPECT_EQ(r.callbacks.substr(0, expected.size()), expected);
            for (const std::string *other : {&r.pulled, &r.scanned, &r.callbacksFromDevice, &r.pulledFromDevice,
                                             &r.callbacksFromUnsizedDevice, &r.callbacksFromMisreportedDevice})
                EXPECT_EQ(*other, r.callbacks);
        }
    }
}

namespace {

// `name` with the byte at `at` changed.
std::string changedAt(std::string name, std::size_t at)
{
    name[at] = name[at] == 'b' ? 'c' : 'b';
    return name;
}

// Runs of tags with one element name whose attribute lists change from tag to tag, and names
// that differ from the one before them in a single byte at each place, for every length class
// the scanner path compares by: each tag must keep its own names, prefixes, URIs and order.
std::vector<std::string> tagsLikeTheirPredecessors()
{
    std::vector<std::string> docs = {
        // Attributes dropped, added, reordered and renamed between siblings of one name.
        "<r><e a='1' b='2' c='3'/><e a='1' b='2'/><e a='1' b='2' c='3' d='4'/><e b='2' a='1'/>"
        "<e a='1' x='2' c='3'/><e/><e c='3'/><f a='1' b='2'/><e a='1' b='2' c='3' d='4'/></r>",
        // A name the last tag had at another place.
        "<r><e a='1' b='2'/><e c='1' a='2' b='3'/><e b='1' c='2' a='3'/><e a='1' b='2' c='3'/></r>",
        // The same qualified names in other scopes: other URIs for the element and its attributes.
        "<r xmlns:p='urn:one'><p:e p:a='1' b='2'/><s xmlns:p='urn:two'><p:e p:a='1' b='2'/></s>"
        "<s xmlns:p='urn:onf'><p:e p:a='1' b='2'/></s><p:e p:a='1' b='2'/>"
        "<s xmlns='urn:one'><e a='1'/></s><e a='1'/><s xmlns='urn:one'><e a='1'/><e xmlns='' a='1'/></s></r>",
        // Local names that were distinct in one tag and are the same in the next, and back.
        "<r xmlns:p='urn:p' xmlns:q='urn:q'><e p:a='1' q:b='2'/><e p:a='1' q:a='2'/><e p:a='1' q:b='2'/>"
        "<e p:a='1' q:b='2' a='3'/><e p:a='1'/><e p:a='1' q:a='2' b='3'/></r>",
        // One element name whose URI changes from tag to tag: rebound in a nested scope, back to
        // the outer one when that closes, to none and back, for a prefix and for the default.
        "<p:e xmlns:p='urn:a'><p:e xmlns:p='urn:b'><p:e/><p:e/></p:e><p:e/><x xmlns:p='urn:a'><p:e/></x>"
        "<p:e xmlns:p='urn:c'/><p:e/></p:e>",
        "<e xmlns='urn:a'><e xmlns='urn:b'><e/></e><e/><e xmlns=''><e/><e xmlns='urn:b'/></e><e/></e>",
        // Declarations among the attributes, rebinding the prefix the next attribute uses.
        "<r><e xmlns:p='urn:1' p:a='x'/><e xmlns:p='urn:2' p:a='x'/><e xmlns:p='urn:1' p:a='x' xmlns='urn:d'/></r>",
    };
    for (const std::size_t length : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23, 24, 25, 31, 33, 40}) {
        std::string name;
        for (std::size_t i = 0; i < length; ++i)
            name += char('a' + i % 20);
        std::string attributes = "<r>", elements = "<r>", uris = "<r>";
        for (std::size_t at = 0; at <= length; ++at) {
            // The unchanged name before each changed one, so that the changed one follows it.
            const std::string other = at < length ? changedAt(name, at) : name + "z";
            attributes += "<e " + name + "='1' k='2'/><e " + other + "='1' k='2'/>";
            elements += "<" + name + "/><" + other + "/>";
            uris += "<p:e xmlns:p='u" + name + "' p:k='1'/><p:e xmlns:p='u" + other + "' p:k='1'/>";
        }
        docs.push_back(attributes + "</r>");
        docs.push_back(elements + "</r>");
        docs.push_back(uris + "</r>");
    }
    return docs;
}

// Every element's attributes in the map's own order, with what the lookups by name and by
// namespace and local name find (the tree dump sorts them).
std::string attributeMaps(const VelDomDocument &doc)
{
    std::string out;
    VelDomNode n = doc.documentElement();
    while (!n.isNull()) {
        const VelDomNamedNodeMap map = n.attributes();
        out += show(n.nodeName()) + ":";
        for (int i = 0; i < map.length(); ++i) {
            const VelDomNode a = map.item(i);
            out += " " + show(a.nodeName()) + "|" + show(a.namespaceURI()) + "=" + show(a.nodeValue()) +
                   " byName=" + show(map.namedItem(a.nodeName()).nodeValue()) +
                   " byNS=" + show(map.namedItemNS(a.namespaceURI(), a.localName()).nodeValue());
        }
        out += "\n";
        if (n.firstChild().isElement()) {
            n = n.firstChild();
            continue;
        }
        while (!n.isNull() && n.nextSibling().isNull())
            n = n.parentNode().isElement() ? n.parentNode() : VelDomNode();
        if (!n.isNull())
            n = n.nextSibling();
    }
    return out;
}

} // namespace

TEST(Drivers, TheScannerPathGivesEachTagItsOwnAttributeNames)
{
    for (const std::string &xml : tagsLikeTheirPredecessors()) {
        for (const bool namespaces : {false, true}) {
            const DriverResults r = parseWithBothDrivers(xml, namespaces);
            ASSERT_TRUE(r.scannerTook) << xml.substr(0, 200);
            EXPECT_EQ(r.scanned, r.pulled) << "namespaces " << namespaces << "\n" << xml.substr(0, 300);

            const VelByteArray bytes(xml.data(), std::int64_t(xml.size()));
            const VelDomDocument::ParseOptions options = namespaces ? VelDomDocument::ParseOption::ProcessNamespaces
                                                                    : VelDomDocument::ParseOption::NoParseOptions;
            VelDomDocument scanned, pulled;
            {
                const ScannerChoice scanner(true);
                ASSERT_TRUE(scanned.setContent(bytes, options)) << xml;
            }
            VelXmlStreamReader reader;
            VelXmlStreamReaderAccess::setCompleteInput(reader, bytes);
            reader.setNamespaceProcessing(namespaces);
            ASSERT_TRUE(pulled.setContent(&reader, options));
            EXPECT_EQ(attributeMaps(scanned), attributeMaps(pulled)) << "namespaces " << namespaces << "\n" << xml;
        }
    }
}
