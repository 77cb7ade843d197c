// The native scanner against the tokenizer over Expat: on every input the scanner takes, the same
// tokens at the same positions, or the same error at the same place.
#include "differential.h"
#include "support/conformance_suite.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using conformance::readFile;

struct Case {
    const char *input;
    bool namespaces;
    // Empty: well-formed. Otherwise the error line as both paths give it.
    const char *error;
};

// One fault (or none) each, with where Expat's path reports it.
const Case kCases[] = {
    // well-formed shapes
    {"<a/>", true, ""},
    {"\xEF\xBB\xBF<a>x</a>", true, ""},
    {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<!-- c -->\n<?pi data ?>\n<a/>\n<!--e-->", true,
     ""},
    {"<?xml version='1.0' encoding='us-ascii'?><a/>", true, ""},
    {"<!DOCTYPE a PUBLIC \" -//A//B \n x \" 'sys'><a/>", true, ""},
    {"<!DOCTYPE a><a>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x10000;</a>", true, ""},
    {"<a b='1\r\n2\t3&#10;4&#13;' c=\"&lt;\"/>", false, ""},
    {"<a>x\r\ny\rz<![CDATA[p\r\nq]]>]]<!--\r\n--><?t\r\n?></a>", true, ""},
    {"<p:a xmlns:p='u' xmlns='d' p:x='1' x='2'><b xmlns=''/><xml:c xml:lang='en'/></p:a>", true, ""},
    {"<a:b:c d:e:f='1'/>", false, ""},
    {"<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>\n<!--\xF0\x9F\x98\x80-->", true, ""},
    // characters and references
    {"<a>\x01</a>", true, "ERROR not well-formed (invalid token) @1:3"},
    {"<a>x]]>y</a>", true, "ERROR not well-formed (invalid token) @1:6"},
    {"<a>\xEF\xBF\xBE</a>", true, "ERROR not well-formed (invalid token) @1:3"},
    {"<a>\xED\xA0\x80</a>", true, "ERROR not well-formed (invalid token) @1:3"},
    {"<a>\xC0\x80</a>", true, "ERROR not well-formed (invalid token) @1:3"},
    {"<a>&#0;</a>", true, "ERROR reference to invalid character number @1:3"},
    {"<a>&#xD800;</a>", true, "ERROR reference to invalid character number @1:3"},
    {"<a>&#x110000;</a>", true, "ERROR reference to invalid character number @1:3"},
    {"<a>&#x;</a>", true, "ERROR not well-formed (invalid token) @1:6"},
    {"<a>&#X41;</a>", true, "ERROR not well-formed (invalid token) @1:5"},
    {"<a>&a b;</a>", true, "ERROR not well-formed (invalid token) @1:5"},
    {"<a>&nbsp;</a>", true, "ERROR undefined entity 'nbsp' @1:3"},
    {"<a b='&nbsp;'/>", true, "ERROR undefined entity 'nbsp' @1:6"},
    {"<a b='&#1;'/>", true, "ERROR reference to invalid character number @1:6"},
    {"<a b='<'/>", true, "ERROR not well-formed (invalid token) @1:6"},
    {"<a>&a:b;</a>", true, "ERROR not well-formed (invalid token) @1:5"},
    {"<a>&a:b;</a>", false, "ERROR undefined entity 'a:b' @1:3"},
    {"<!DOCTYPE a SYSTEM 'x' ><?xml-stylesheet x?><a>&e;</a>", true, nullptr}, // not the scanner's
    {"<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM 'x'><a>&e;</a>", true,
     "ERROR undefined entity 'e' @1:64"},
    // markup
    {"<a></b>", true, "ERROR mismatched tag @1:5"},
    {"<a><b></a>", true, "ERROR mismatched tag @1:8"},
    {"<a x='1' x='2'/>", true, "ERROR duplicate attribute @1:9"},
    {"<a p:x='1' q:x='2' xmlns:p='u' xmlns:q='u'/>", true, "ERROR duplicate attribute @1:0"},
    {"<a p:x='1' q:x='2' xmlns:p='u' xmlns:q='u'/>", false, ""},
    {"<p:a/>", true, "ERROR unbound prefix @1:0"},
    {"<a xmlns:p=''/>", true, "ERROR must not undeclare prefix @1:0"},
    {"<a xmlns:xml='x'/>", true,
     "ERROR reserved prefix (xml) must not be undeclared or bound to another namespace name @1:0"},
    {"<a xmlns:xmlns='x'/>", true, "ERROR reserved prefix (xmlns) must not be declared or undeclared @1:0"},
    {"<a xmlns='http://www.w3.org/2000/xmlns/'/>", true,
     "ERROR prefix must not be bound to one of the reserved namespace names @1:0"},
    {"<a:/>", true, "ERROR not well-formed (invalid token) @1:3"},
    {"<a:b:c/>", true, "ERROR not well-formed (invalid token) @1:4"},
    {"<a b:='1'/>", true, "ERROR not well-formed (invalid token) @1:5"},
    {"<a b='1'c='2'/>", true, "ERROR not well-formed (invalid token) @1:8"},
    {"<a b/>", true, "ERROR not well-formed (invalid token) @1:4"},
    {"<a / >", true, "ERROR not well-formed (invalid token) @1:4"},
    {"<a><!-- x -- y --></a>", true, "ERROR not well-formed (invalid token) @1:12"},
    {"<a><!- x --></a>", true, "ERROR not well-formed (invalid token) @1:6"},
    {"<a><![CDAT[x]]></a>", true, "ERROR not well-formed (invalid token) @1:10"},
    {"<a><!DOCTYPE a></a>", true, "ERROR not well-formed (invalid token) @1:5"},
    {"<a><?xml version='1.0'?></a>", true, "ERROR XML or text declaration not at start of entity @1:3"},
    {"<a><?XmL x?></a>", true, "ERROR not well-formed (invalid token) @1:8"},
    {"<a><?p:q x?></a>", true, "ERROR not well-formed (invalid token) @1:6"},
    {"<a><?p:q x?></a>", false, ""},
    {"<a><?t?x?></a>", true, "ERROR not well-formed (invalid token) @1:7"},
    {"<a>\n<1/></a>", true, "ERROR not well-formed (invalid token) @2:1"},
    {"<a>\r\n\r\n  </b>", true, "ERROR mismatched tag @3:4"},
    // text that no later token closed is not reported before the fault (the tree kept is the same)
    {"<a>hello<1", true, "ERROR not well-formed (invalid token) @1:9"},
    {"<a>hello<![CDATA[x\x01]]></a>", true, "ERROR not well-formed (invalid token) @1:18"},
    {"<a>hi<!-- -- --></a>", true, "ERROR not well-formed (invalid token) @1:12"},
    // the input ending inside the document element
    {"<a>x", true, "ERROR premature end of document @1:4"},
    {"<a>", true, nullptr}, // under four bytes the encoding is never decided: reported at the start
    {"<a><b x='1", true, "ERROR premature end of document @1:10"},
    {"<a>\xC3", true, "ERROR premature end of document @1:4"},
    {"<a><!-- x", true, "ERROR premature end of document @1:9"},
    {"<a><![TA[", true, "ERROR premature end of document @1:9"},
    // after the document element, faults as Expat's prolog rules give them
    {"<a/><b/>", true, "ERROR junk after document element @1:4"},
    {"<a/>\n x", false, "ERROR junk after document element @2:1"},
    {"<a/><!-- x", true, "ERROR unclosed token @1:4"},
    {"<a/>\xC3", true, "ERROR partial character @1:4"},
    {"<a/> ]]", true, "ERROR unclosed token @1:5"},
    {"<a/><?xml version='1.0'?>", true, "ERROR junk after document element @1:4"},
    {"<a/><!-- -- -->", true, "ERROR not well-formed (invalid token) @1:11"},
    {"<a/><!--ok--><?ok?>&amp;", true, "ERROR not well-formed (invalid token) @1:19"},
    // the prolog: only what is plainly well-formed is taken
    {"", true, nullptr},
    {"x<a/>", true, nullptr},
    {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", true, nullptr},
    {"<?xml version='1.0' encoding='ISO-8859-1'?><a/>", true, nullptr},
    {"<?xml version='1.0' encoding='us-ascii'?><a>\xC3\xA9</a>", true, nullptr},
    {"\xEF\xBB\xBF<?xml version='1.0' encoding='latin1'?><a/>", true, nullptr},
    {"\xFF\xFE<", true, nullptr},
    // first bytes that look like an unclosed declaration: the Expat path never decides the encoding
    {"<\xFBxml \x16\"1.0\">\r\n", true, nullptr},
    // an XML declaration out of its plain forms: Expat's path words the fault
    {"<?xml version='1.0' standalone='maybe'?><a/>", true, nullptr},
    {"<?xml version='1.0' standalone='yes' encoding='UTF-8'?><a/>", true, nullptr},
    {"<?xml encoding='UTF-8'?><a/>", true, nullptr},
    {"<?xml version='1.0'encoding='UTF-8'?><a/>", true, nullptr},
    {"<?xml version='1.1'?><a/>", true, nullptr},
    {" <?xml version='1.0'?><a/>", true, nullptr},
    {"<a/><?xml version='1.0'?>", true, "ERROR junk after document element @1:4"},
    {"<!DOCTYPE a SYSTEM 'x'><!DOCTYPE a SYSTEM 'x'><a/>", true, nullptr},
    {"<!DOCTYPE a PUBLIC '\t' 'x'><a/>", true, nullptr}, // UTF-16
};

TEST(Scanner, FocusedCasesAgreeWithTheTokenizer)
{
    for (const Case &c : kCases) {
        const std::string input = c.input;
        SCOPED_TRACE(input + (c.namespaces ? " (namespaces)" : ""));
        ScanDiff::Transcript s;
        const bool mine = ScanDiff::scannerTranscript(input, c.namespaces, s);
        if (!c.error) {
            EXPECT_FALSE(mine) << "taken: " << (s.lines.empty() ? "" : s.lines.back());
            EXPECT_TRUE(s.lines.empty()) << "events before NotMine";
            continue;
        }
        ASSERT_TRUE(mine);
        if (*c.error) {
            EXPECT_TRUE(s.failed);
            EXPECT_EQ(s.lines.back(), c.error);
        } else {
            EXPECT_FALSE(s.failed) << s.lines.back();
        }
        EXPECT_EQ(ScanDiff::compare(input, c.namespaces), "");
    }
}

// Bytes from 0x80 and control bytes as \xHH, for a failure's message.
std::string escapedBytes(const std::string &s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Both paths agree on each document, with and without namespaces, and the scanner reads each
// itself.
void expectTheScannerAgrees(const std::vector<std::string> &docs)
{
    for (const std::string &d : docs) {
        for (bool ns : {true, false}) {
            bool handled = false;
            ASSERT_EQ(ScanDiff::compare(d, ns, &handled), "") << escapedBytes(d) << " ns " << ns;
            EXPECT_TRUE(handled) << escapedBytes(d);
        }
    }
}

// Every lead byte from 0x80 with second and later bytes at the edges of their ranges, in text
// after ASCII and after another character, whole and cut off after it: verdicts, messages and
// places against the tokenizer's.
TEST(Scanner, MultibyteCharactersInTextAgreeWithTheTokenizer)
{
    const unsigned char seconds[] = {0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBE, 0xBF, 0xC0};
    const unsigned char laters[] = {'<', 0x80, 0xBD, 0xBE, 0xBF, 0xC0};
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned char second : seconds) {
            for (unsigned char later : laters) {
                std::string seq;
                seq += char(lead);
                seq += char(second);
                seq += char(later);
                seq += char(0x80);
                for (const char *before : {"x", "\xC3\xA9"}) {
                    const std::string whole = std::string("<a>") + before + seq + "y</a>";
                    const std::string cut = std::string("<a>") + before + seq.substr(0, 2);
                    for (const std::string &doc : {whole, cut}) {
                        bool handled = false;
                        const std::string diff = ScanDiff::compare(doc, true, &handled);
                        ASSERT_EQ(diff, "") << escapedBytes(doc);
                        EXPECT_TRUE(handled) << escapedBytes(doc);
                    }
                }
            }
        }
    }
}

// End tags against open names of one to seventeen bytes: the same name, one ended by white space,
// one longer or shorter or unequal in any byte, with the input ending soon after the tag or not.
TEST(Scanner, EndTagsAgainstTheOpenNameAgreeWithTheTokenizer)
{
    const std::string names[] = {
        "a", "ab", "abcdefg", "abcdefgh", "abcdefghi", "p:bcdefghijklmno", "abcdefghijklmnopq", "\xC3\xA9t\xC3\xA9"};
    for (const std::string &name : names) {
        std::vector<std::string> ends = {name + ">",
                                         name + " >",
                                         name + "\t\n>",
                                         name + "x>",
                                         name + ":>",
                                         name + " x>",
                                         name.substr(0, name.size() - 1) + ">",
                                         name + "\xC3\xA9>",
                                         name + "\xC3>",
                                         name};
        for (std::size_t i = 0; i < name.size(); ++i) {
            std::string other = name;
            other[i] = other[i] == 'z' ? 'y' : 'z';
            ends.push_back(other + ">");
        }
        for (const std::string &end : ends) {
            for (const char *after : {"", "  ", "                                "}) {
                const std::string doc = "<" + name + ">t</" + end + after;
                for (bool ns : {true, false}) {
                    bool handled = false;
                    ASSERT_EQ(ScanDiff::compare(doc, ns, &handled), "") << escapedBytes(doc) << " ns " << ns;
                    EXPECT_TRUE(handled) << escapedBytes(doc);
                }
            }
        }
    }
}

// Tags of a few attributes, all as written or with one where a declaration, a prefix, a
// reference, white space or a type from the internal subset still makes work or a fault: each
// against the tokenizer, with and without namespace processing.
TEST(Scanner, StartTagsOfFewAttributesAgreeWithTheTokenizer)
{
    const char *docs[] = {
        "<a x='1'/>",
        "<a x='1' y='2' z=''><b a='1' b='2'/></a>",
        "<a x='1' y='2' x='3'/>",
        "<a x='1' y='&#0;' x='3'/>",
        "<a x='1' x='&#0;'/>",
        "<a x='1' y='2' p:z='3'/>",
        "<a x='1' y='2' xmlns='urn:u'><b x='1' y='2'/></a>",
        "<a x='1' xmlns:p='urn:p' y='2'><p:b x='1' y='2'/></a>",
        "<p:a x='1' y='2'/>",
        "<a x='1'><b/><c y=\"2\">t</c></a>",
        "<a xmlns='urn:u'><b x='1'/><c/></a>",
        "<a xmlns='urn:u'><b xmlns=''><c x='1'/></b><d/></a>",
        "<a xmlns:p='urn:p'><p:b/><b p:x='1'/><p:c x='2'/></a>",
        "<a p:x='1'/>",
        "<p:a/>",
        "<a xmlns=''/>",
        "<a xmlns:p=''/>",
        "<a xmlnsx='1'><xmlns/></a>",
        "<a xml:lang='en'/>",
        "<a xmlns:xml='http://www.w3.org/XML/1998/namespace'/>",
        "<a xmlns='http://www.w3.org/2000/xmlns/'/>",
        "<a x='&amp;&#65;'/>",
        "<a x='&bogus;'/>",
        "<a x='1\t2\r\n3'/>",
        "<a x:y:z='1'/>",
        "<a x='1' x='2'/>",
        "<!DOCTYPE a [<!ATTLIST a x NMTOKEN #IMPLIED>]><a x='  1  2 '/>",
        "<!DOCTYPE a [<!ATTLIST a y CDATA 'd'>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a y CDATA 'd'>]><a y='w'/>",
        "<!DOCTYPE a [<!ATTLIST b xmlns CDATA 'urn:d'>]><a><b/><b x='1'/></a>",
        "<!DOCTYPE a [<!ATTLIST a x CDATA #IMPLIED>]><a x=' 1 '><a/></a>",
        "<!DOCTYPE a [<!ATTLIST a x NMTOKENS #IMPLIED>]><a y='1' x=' 1  2 ' y='2'/>",
        "<!DOCTYPE a [<!ATTLIST b z CDATA 'd'>]><a x='1' y='2'><b x='1' y='2'/><b z='1' x='1'/></a>",
    };
    for (const char *doc : docs) {
        for (bool ns : {true, false}) {
            bool handled = false;
            EXPECT_EQ(ScanDiff::compare(doc, ns, &handled), "") << doc << " ns " << ns;
            EXPECT_TRUE(handled) << doc << " ns " << ns;
        }
    }
}

// Start tags that a one-pass reading takes and those it must leave to the full one: each kind of
// attribute that stops it (a reference, white space to normalize, '<', a control byte, UTF-8 good,
// bad and cut off, declarations, prefixes bound, unbound and equal once expanded, repeats) first,
// between and last among plain ones, on plain and prefixed, empty and open elements, whole and
// cut at every byte of the tag.
TEST(Scanner, StartTagsReadInOnePassOrAgainAgreeWithTheTokenizer)
{
    const char *attributes[] = {
        "x='1'",
        "x=\"a b\"",
        "x = '1'",
        "x='&amp;'",
        "x='a&#9;'",
        "x='a\tb'",
        "x='a\nb'",
        "x='a\r\nb'",
        "x='a<b'",
        "x='a\x01'",
        "x='\xC3\xA9t\xC3\xA9'",
        "x='\xF0\x9D\x84\x9E'",
        "x='\xC3\x28'",
        "x='\xED\xA0\x80'",
        "x='\xEF\xBF\xBE'",
        "x='a\"b'",
        "x=\"a'b\"",
        "xmlns='urn:d'",
        "xmlns:r='urn:r'",
        "xmlns:p=''",
        "p:x='1'",
        "u:x='1'",
        "xml:lang='en'",
        "xmlns:x='1'",
        "\xC3\xA9='1'",
        "x\xC3\xA9='1'",
        "x:='1'",
        "x:y:z='1'",
        "a='2'",   // a repeat of the plain ones
        "q:b='2'", // the same expanded name as p:b
        "x='1'y='2'",
        "x'1'",
        "x=1",
    };
    const std::string root = "<r xmlns:p='urn:p' xmlns:q='urn:p'>";
    for (const char *name : {"e", "p:e", "u:e", "xml:e", "element-name.with_more-than-sixteen.bytes"}) {
        for (const char *attribute : attributes) {
            for (int at = 0; at < 3; ++at) {
                std::string list;
                for (int k = 0; k < 3; ++k)
                    list += std::string(" ") + (k == at ? attribute : k == 0 ? "a='1'" : k == 1 ? "p:b='1'" : "c='1'");
                for (bool empty : {true, false}) {
                    const std::string tag = "<" + std::string(name) + list + (empty ? "/>" : ">");
                    const std::string doc = root + tag + (empty ? "" : "t</" + std::string(name) + ">") + "</r>";
                    for (std::size_t cut = root.size(); cut <= root.size() + tag.size(); ++cut) {
                        const std::string part = cut == root.size() + tag.size() ? doc : doc.substr(0, cut);
                        for (bool ns : {true, false}) {
                            bool handled = false;
                            ASSERT_EQ(ScanDiff::compare(part, ns, &handled), "") << escapedBytes(part) << " ns " << ns;
                            EXPECT_TRUE(handled) << escapedBytes(part);
                        }
                    }
                }
            }
        }
    }
}

// Prefixes bound at every depth of a stack of declarations deeper than the few looked through
// directly: redeclared, bound to one name twice, the default declared and undeclared, out of scope
// again after a sibling and after half the stack closed. Each prefix used by a tag as its element's
// and its attributes' prefix; the tag whole, cut at every byte and with a byte made wrong at every
// place.
TEST(Scanner, PrefixesBoundAtEveryDepthAgreeWithTheTokenizer)
{
    // Sizes and ends of many kinds, more names than a small table has slots.
    std::vector<std::string> prefixes = {"a",
                                         "b",
                                         "dc",
                                         "geo",
                                         "media",
                                         "x",
                                         "xsi",
                                         "xlink",
                                         "soap",
                                         "ns1",
                                         "ns2",
                                         "p-q.r_s",
                                         "averyveryverylongprefixname"};
    for (int i = 0; i < 20; ++i)
        prefixes.push_back("p" + std::to_string(i));
    std::string open = "<r><s xmlns:gone='urn:g'><gone:t gone:x='1'/></s><s xmlns:gone2='urn:g2'/>";
    std::vector<std::string> names;
    const std::size_t depth = prefixes.size() - 4; // the last four are never bound
    for (std::size_t k = 0; k < depth; ++k) {
        const std::string name = "e" + std::to_string(k);
        names.push_back(name);
        open += "<" + name + " xmlns:" + prefixes[k] +
                "='urn:" + (k % 6 == 5 ? std::string("same") : std::to_string(k)) + "'";
        if (k % 5 == 3)
            open += " xmlns:" + prefixes[k - 3] + "='urn:re" + std::to_string(k) + "'";
        if (k % 7 == 1)
            open += " xmlns='urn:d" + std::to_string(k) + "'";
        else if (k % 7 == 4)
            open += " xmlns=''";
        open += ">";
    }
    // All in scope, then half of the stack closed again.
    std::string half = open;
    for (std::size_t k = depth; k-- > depth / 2;)
        half += "</" + names[k] + ">";
    std::vector<std::string> probes;
    std::vector<std::string> used = prefixes;
    used.insert(used.end(), {"gone", "gone2", "xml"});
    for (const std::string &pre : used) {
        probes.push_back("<" + pre + ":e " + pre + ":a='1' b='2' c:d='3'/>");
        probes.push_back("<e b='2' " + pre + ":a='1'>t</e>");
    }
    // Two prefixes bound to one name: equal once expanded.
    probes.push_back("<e " + prefixes[5] + ":a='1' " + prefixes[11] + ":a='2'/>");
    probes.push_back("<e " + prefixes[5] + ":a='1' " + prefixes[11] + ":b='2'/>");
    const std::string wrong = {':', ' ', '\x01', '\'', '\xC3'};
    for (const std::string *context : {&open, &half}) {
        for (const std::string &probe : probes) {
            expectTheScannerAgrees(ScanDiff::cutAndBroken(*context, probe, "</r>", wrong, probe.size()));
        }
    }
}

// Tags that declare namespaces, read in one pass when the declarations come before any prefixed
// name and reserve nothing: the default namespace and prefixes declared, redeclared over outer
// ones and undeclared, used by the element and the attributes after them, repeated once expanded,
// and in scope only until the element ends (at once for an empty one). Each whole, cut at every
// byte and with a byte made wrong at every place, followed by names that need the scope right.
TEST(Scanner, TagsThatDeclareNamespacesAgreeWithTheTokenizer)
{
    const std::string root = "<r xmlns:o='urn:outer' xmlns='urn:default'>";
    const char *declarations[] = {
        "xmlns:p='urn:p'",
        "xmlns='urn:d2'",
        "xmlns=''",
        "xmlns:o='urn:o2'",
        "xmlns:p='urn:p' xmlns:q='urn:p'",
        "xmlns:p='urn:p' xmlns:o='urn:p'",
        "xmlns:p=''",
        "xmlns:xml='http://www.w3.org/XML/1998/namespace'",
        "xmlns:xml='urn:x'",
        "xmlns:xmlns='urn:x'",
        "xmlns:p='http://www.w3.org/2000/xmlns/'",
        "xmlns='http://www.w3.org/XML/1998/namespace'",
        "xmlns:p='urn:p' xmlns:p='urn:p'",
        "xmlns:p='a&amp;b'",
        "xmlns:p='a\tb'",
        "xmlns:p=\"urn:\xC3\xA9\"",
    };
    const char *after[] = {
        "", " p:a='1'", " o:a='1' p:a='2'", " q:a='1' p:a='2'", " p:a='1' xml:lang='en' b='2'", " u:a='1'"};
    std::vector<std::string> probes;
    for (const char *name : {"e", "p:e", "o:e", "q:e"}) {
        for (const char *declaration : declarations) {
            for (const char *rest : after) {
                for (bool empty : {true, false}) {
                    const std::string tag = "<" + std::string(name) + " " + declaration + rest + (empty ? "/>" : ">");
                    // Inside: the tag's own bindings; after its end: the outer ones again.
                    const std::string inside = "<p:c p:d='1' o:d='2'/><c d='1'/>";
                    const std::string outside = "<o:c o:d='1'/><c/><p:c/>";
                    probes.push_back(tag + (empty ? "" : inside + "</" + std::string(name) + ">") + outside);
                }
            }
        }
        // A prefixed name before the declaration: left to the full reading.
        probes.push_back("<" + std::string(name) + " p:a='1' xmlns:p='urn:p'><p:c/></" + name + ">");
        probes.push_back("<" + std::string(name) + " o:a='1' xmlns:o='urn:o2' o:b='2'/>");
    }
    const std::string wrong = {':', ' ', '\x01', '\'', '\xC3'};
    for (const std::string &probe : probes) {
        expectTheScannerAgrees(ScanDiff::cutAndBroken(root, probe, "</r>", wrong, probe.find('>') + 1));
    }
}

// Values with the predefined references, read in one pass with the values replaced: each of the
// five first, last, alone and side by side, in several attributes of a tag (and long enough that
// the buffer they are replaced in grows), in a namespace declaration, beside near misses that
// the full reading takes (other references, white space, '<'). Each tag whole, cut at every
// byte and with a byte made wrong at every place.
TEST(Scanner, ValuesWithPredefinedReferencesAgreeWithTheTokenizer)
{
    const char *values[] = {
        "&amp;",           "&lt;x",         "x&gt;",   "&quot;&apos;", "a&amp;b&lt;c&gt;d",
        "&amp;&amp;&amp;", "&apos;'&quot;", "&amp",    "&amp ;",       "&#38;",
        "&#x26;",          "&nbsp;",        "&amp;\t", "&lt;<",        "&AMP;",
        "&amp;\xC3\xA9",   "\xC3\xA9&gt;",  "&quot\"",
    };
    std::vector<std::string> probes;
    for (const char *v : values) {
        for (const char *quote : {"'", "\""}) {
            const std::string q = quote;
            probes.push_back("<e a=" + q + v + q + "/>");
            probes.push_back("<e a='1' b=" + q + v + q + " c=" + q + v + q + ">t</e>");
        }
    }
    // Many replaced values in one tag, the buffer growing under them.
    std::string many = "<e";
    for (int i = 0; i < 24; ++i)
        many += " a" + std::to_string(i) + "='" + std::string(std::size_t(i * 7), 'x') + "&amp;&lt;" +
                std::string(std::size_t(i), 'y') + "'";
    probes.push_back(many + "/>");
    probes.push_back("<e a='&amp;' a='&amp;'/>");
    probes.push_back("<p:e xmlns:p='urn:a&amp;b' p:x='&lt;'><p:c/></p:e><p:c/>");
    probes.push_back("<e xmlns='urn:&quot;d&quot;' x='&gt;'><c/></e>");
    const std::string root = "<r xmlns:o='urn:o'>";
    const std::string wrong = {'&', ';', ' ', '\x01', '\''};
    for (const std::string &probe : probes) {
        const bool long_ = probe.size() > 200; // a sample of its cuts and broken bytes
        expectTheScannerAgrees(
            ScanDiff::cutAndBroken(root, probe, "</r>", wrong, probe.find('>') + 1, long_ ? 7 : 1, long_ ? 5 : 1));
    }
}

// Names of every length up to forty bytes as element and attribute names, ended by each kind of
// byte or going on in a character from 0x80 at every offset: the places where a name is read a
// byte at a time and sixteen at a time meet.
TEST(Scanner, NamesOfEveryLengthAgreeWithTheTokenizer)
{
    const std::string chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._";
    for (std::size_t n = 1; n <= 40; ++n) {
        std::string name;
        for (std::size_t i = 0; i < n; ++i)
            name += i == 0 ? chars[(i * 7) % 52] : chars[(i * 7 + n) % chars.size()];
        std::vector<std::string> tags;
        for (const char *end : {">", " >", "\t/>", "/>", "=>", "\xC3\xA9>", ":x>", ":>", "!>", "\x01>", "\x7F>"}) {
            tags.push_back("<" + name + end);
            tags.push_back("<e " + name + (end[0] == '>' ? "='1'>" : end));
        }
        tags.push_back("<e " + name + "='1' " + name + "x='2'>");
        tags.push_back("<e " + name + "='1' " + name + "='2'>");
        for (std::size_t i = 1; i < n; ++i) {
            std::string high = name;
            high.replace(i, 1, "\xC3\xA9");
            tags.push_back("<" + high + ">");
            tags.push_back("<e " + high + "='1'>");
            std::string bad = name;
            bad[i] = '\xC3';
            tags.push_back("<e " + bad + "='1'>");
        }
        for (const std::string &tag : tags) {
            const std::string doc = "<r>" + tag + "</r>";
            for (bool ns : {true, false}) {
                bool handled = false;
                ASSERT_EQ(ScanDiff::compare(doc, ns, &handled), "") << escapedBytes(doc) << " ns " << ns;
                EXPECT_TRUE(handled) << escapedBytes(doc);
            }
        }
    }
}

// A well-formed document's tokens, names and positions, against the tokenizer's.
TEST(Scanner, TokensOfAWellFormedDocument)
{
    const std::string doc =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"r.dtd\">\n<r xmlns='urn:d' xmlns:p='urn:p'>\n"
        "  <p:e p:a='x &amp; y' b=\"2\">t&#233;xt<![CDATA[<raw>]]></p:e>\n"
        "  <e xmlns=''><!--c--><?pi d?></e>\n</r>\n";
    for (bool ns : {true, false}) {
        SCOPED_TRACE(ns);
        ScanDiff::Transcript s;
        ASSERT_TRUE(ScanDiff::scannerTranscript(doc, ns, s));
        EXPECT_FALSE(s.failed);
        EXPECT_EQ(ScanDiff::compare(doc, ns), "");
        const ScanDiff::Transcript t = ScanDiff::tokenizerTranscript(doc, ns);
        EXPECT_EQ(s.lines, t.lines);
        EXPECT_GT(s.lines.size(), 12u);
    }
}

// Namespace names that are not as written (references, normalized white space) outlive the tag
// that declared them; tags with many attributes check uniqueness through a table.
TEST(Scanner, DeclarationsAndManyAttributes)
{
    std::string many = "<r xmlns:p='urn:p' xmlns:q='urn:p'>";
    std::string manyNs = many;
    for (int i = 0; i < 20; ++i) {
        many += "<e" + std::to_string(i);
        manyNs += "<e";
        for (int k = 0; k <= i; ++k) {
            many += " a" + std::to_string(k) + "='" + std::to_string(k) + "'";
            manyNs += " p:a" + std::to_string(k) + "='x'";
        }
        many += "/>";
        manyNs += "/>";
    }
    const std::string dupLast = "<r a0='' a1='' a2='' a3='' a4='' a5='' a6='' a7='' a8='' a9='' a3=''/>";
    const std::string nsDupLast = "<r xmlns:p='urn:p' xmlns:q='urn:p' p:a0='' p:a1='' p:a2='' p:a3='' p:a4='' "
                                  "p:a5='' p:a6='' p:a7='' p:a8='' q:a8=''/>";
    const struct {
        std::string doc;
        const char *error;
    } cases[] = {
        {"<a xmlns:p='u&amp;v' xmlns='d&#x20;e\t'><p:b p:c='1'><c/></p:b>text<p:d/></a>", ""},
        {"<a xmlns:p='u'><b xmlns:p='w&#x41;'><p:c/></b><p:c/></a>", ""},
        {"<a xmlns='u'><b xmlns=''><c/></b><c/></a>", ""},
        {many + "</r>", ""},
        {manyNs + "</r>", ""},
        {dupLast, "ERROR duplicate attribute @1:63"},
        {nsDupLast, "ERROR duplicate attribute @1:0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.doc);
        ScanDiff::Transcript s;
        ASSERT_TRUE(ScanDiff::scannerTranscript(c.doc, true, s));
        if (*c.error)
            EXPECT_EQ(s.lines.back(), c.error);
        else
            EXPECT_FALSE(s.failed) << s.lines.back();
        EXPECT_EQ(ScanDiff::compare(c.doc, true), "");
    }
}

// Repeats among many attributes, as written and once expanded, where Expat's order of checks decides
// which fault is told: a repeat before a bad reference or an unbound prefix, or after it. The last
// tags' names all fall into one bucket of the uniqueness table (FNV-1a, 512 buckets for 200
// names), so that its collision fallback is what finds the repeat.
TEST(Scanner, RepeatedAttributesAmongMany)
{
    auto attrs = [](const std::string &prefix, int n) {
        std::string s;
        for (int k = 0; k < n; ++k)
            s += " " + prefix + "a" + std::to_string(k) + "=''";
        return s;
    };
    std::vector<std::string> colliding;
    for (std::uint64_t k = 0; colliding.size() < 200; ++k) {
        const std::string name = "n" + std::to_string(k);
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (unsigned char c : name)
            h = (h ^ c) * 0x100000001B3ull;
        if ((h & 511) == 0)
            colliding.push_back(name);
    }
    std::string collide, collideNs;
    for (const std::string &n : colliding) {
        collide += " " + n + "=''";
        collideNs += " p:" + n + "=''";
    }
    const std::string ns = "<r xmlns:p='urn:p' xmlns:q='urn:p'";
    const std::string dup = "ERROR duplicate attribute", unbound = "ERROR unbound prefix";
    const std::string badRef = "ERROR reference to invalid character number";
    const struct {
        std::string doc;
        std::string error; // how the scanner's last line starts; empty: well-formed
        std::string at;    // where the fault is: the last place of this (past a leading space), or the tag
    } cases[] = {
        {"<r" + attrs("", 40) + " a17=''/>", dup, " a17=''"},
        {"<r" + attrs("", 40) + " b='&#0;' a0=''/>", badRef, "&#0;"},
        {"<r" + attrs("", 20) + " a3='' a40='&#0;'" + attrs("b", 20) + "/>", dup, "a3='' a40"},
        {ns + attrs("p:", 30) + " q:a29=''/>", dup, ""},
        {ns + attrs("p:", 30) + " x:a=''" + " q:a29=''/>", unbound, ""},
        {ns + attrs("p:", 30) + " q:a29='' x:a=''/>", dup, ""},
        {ns + attrs("p:", 30) + "/>", "", ""},
        {"<r" + collide + "/>", "", ""},
        {"<r" + collide + " " + colliding[150] + "=''/>", dup, " " + colliding[150] + "=''/>"},
        {"<r" + collide + " " + colliding[0] + "=''" + collide + "/>", dup, " " + colliding[0] + "=''" + collide},
        {ns + collideNs + " q:" + colliding[199] + "=''/>", dup, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.doc.substr(0, 120));
        ScanDiff::Transcript s;
        ASSERT_TRUE(ScanDiff::scannerTranscript(c.doc, true, s));
        if (c.error.empty()) {
            EXPECT_FALSE(s.failed) << s.lines.back();
        } else {
            std::size_t column = 0;
            if (!c.at.empty()) {
                column = c.doc.rfind(c.at);
                ASSERT_NE(column, std::string::npos);
                column += c.at[0] == ' ' ? 1 : 0;
            }
            EXPECT_EQ(s.lines.back(), c.error + " @1:" + std::to_string(column));
        }
        EXPECT_EQ(ScanDiff::compare(c.doc, true), "");
        EXPECT_EQ(ScanDiff::compare(c.doc, false), "");
    }
}

// Line and column of every token through text whose characters take one to four bytes, with line
// ends of each kind falling on every offset of a block.
TEST(Scanner, PositionsThroughMultibyteTextAndLineEnds)
{
    const char *pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\n", "\r\n", "\r", " "};
    std::string body;
    std::uint64_t state = 12345;
    for (int i = 0; i < 3000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        body += pieces[(state >> 33) % 8];
        if (i % 37 == 0)
            body += "<b x='1'/>";
        if (i % 101 == 0)
            body += "<!--\r\n-->";
    }
    const std::string doc = "<a>" + body + "</a>";
    for (bool ns : {true, false}) {
        bool handled = false;
        EXPECT_EQ(ScanDiff::compare(doc, ns, &handled), "");
        EXPECT_TRUE(handled);
    }
}

// Line and column at each offset (ascending) of body, counted a byte at a time.
std::vector<VelXmlScan::Position> positionsByBytes(const std::string &body, const std::vector<std::size_t> &offsets)
{
    std::vector<VelXmlScan::Position> out;
    std::int64_t line = 1, column = 0;
    bool afterCr = false;
    std::size_t at = 0;
    for (std::size_t o : offsets) {
        for (; at < o && at < body.size(); ++at) {
            const unsigned char c = static_cast<unsigned char>(body[at]);
            if (c == '\n' || c == '\r') {
                line += c == '\r' || !afterCr;
                column = 0;
            } else if ((c & 0xC0) != 0x80) {
                column += c >= 0xF0 ? 2 : 1;
            }
            afterCr = c == '\r';
        }
        out.push_back(VelXmlScan::Position{line, column});
    }
    return out;
}

// Offsets far apart, so that many blocks between two of them hold no event: long lines of text
// with characters of one to four bytes (blocks without a break), some with line ends of each
// kind (blocks with one, a CR LF pair split across blocks), gaps of every length up to 40 blocks.
TEST(Scanner, PositionsBetweenSparseOffsetsAgreeWithAByteCount)
{
    const char *pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\n", "\r\n", "\r", " "};
    std::uint64_t state = 7;
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return unsigned(state >> 33);
    };
    for (int round = 0; round < 60; ++round) {
        std::string body;
        // Rounds differ in how often a line ends: never, seldom, often.
        const unsigned breakEvery = round % 3 == 0 ? 0 : round % 3 == 1 ? 900 : 40;
        while (body.size() < 12000) {
            const unsigned pick = next();
            if (breakEvery && pick % breakEvery == 0)
                body += pieces[4 + (pick >> 8) % 3];
            else
                body += pick % 7 ? "x" : pieces[(pick >> 4) % 4];
        }
        std::vector<std::size_t> offsets;
        for (std::size_t o = next() % 64; o < body.size() + 100; o += 1 + next() % (64u * (1 + round % 40)))
            offsets.push_back(o);
        const std::vector<VelXmlScan::Position> want = positionsByBytes(body, offsets);
        std::vector<VelXmlScan::Position> got(offsets.size());
        VelXmlScan::positionsOf(body.data(), body.size(), offsets.data(), offsets.size(), got.data());
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            SCOPED_TRACE("round " + std::to_string(round) + ", offset " + std::to_string(offsets[k]));
            EXPECT_EQ(got[k].line, want[k].line);
            EXPECT_EQ(got[k].column, want[k].column);
        }
    }
}

// positionsOf against a byte-at-a-time count, at every offset of bodies where line ends (a CR LF
// pair split across blocks too) and characters of one to four bytes fall on every place of a block;
// offsets past the end count as the end. Sparse rounds give blocks of plain ASCII, and of ASCII
// with line ends only, between the others.
TEST(Scanner, PositionsAtEveryOffsetAgreeWithAByteCount)
{
    const char *pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\n", "\r\n", "\r", "\r\r\n\n"};
    std::uint64_t state = 99;
    for (int round = 0; round < 80; ++round) {
        std::string body;
        const bool sparse = round >= 40;
        const int n = sparse ? 1 + (round - 40) * 29 : 1 + round * 7;
        for (int i = 0; i < n; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const unsigned pick = unsigned(state >> 33);
            // Mostly single bytes, so that breaks land at every offset.
            body += pick % (sparse ? 53 : 3) ? "x" : pieces[(pick >> 4) % 8];
        }
        std::vector<std::size_t> offsets;
        for (std::size_t k = 0; k <= body.size() + 2; ++k)
            offsets.push_back(k);
        std::vector<VelXmlScan::Position> got(offsets.size());
        VelXmlScan::positionsOf(body.data(), body.size(), offsets.data(), offsets.size(), got.data());
        const std::vector<VelXmlScan::Position> want = positionsByBytes(body, offsets);
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            SCOPED_TRACE("round " + std::to_string(round) + ", offset " + std::to_string(k));
            EXPECT_EQ(got[k].line, want[k].line);
            EXPECT_EQ(got[k].column, want[k].column);
        }
    }
    // Events between offsets that skip whole blocks.
    const std::string body = std::string(200, 'y') + "\r" + std::string(130, 'z') + "\r\n" + std::string(64, 'w');
    const std::size_t offsets[] = {3, 150, 201, 330, 331, 332, 333, 396, 397, 1000};
    const std::pair<std::int64_t, std::int64_t> want[] = {{1, 3}, {1, 150}, {2, 0},  {2, 129}, {2, 130},
                                                          {3, 0}, {3, 0},   {3, 63}, {3, 64},  {3, 64}};
    VelXmlScan::Position got[10];
    VelXmlScan::positionsOf(body.data(), body.size(), offsets, 10, got);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(got[k].line, want[k].first) << k;
        EXPECT_EQ(got[k].column, want[k].second) << k;
    }
}

std::string utf16(const std::string &ascii, bool le, bool bom)
{
    std::string out;
    if (bom)
        out += le ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii) {
        out += le ? c : '\0';
        out += le ? '\0' : c;
    }
    return out;
}

// UTF-16 is decoded to UTF-8 first, as on the Expat path, whose offsets count that UTF-8.
TEST(Scanner, Utf16Documents)
{
    const struct {
        std::string doc;
        const char *error; // nullptr: not the scanner's
    } cases[] = {
        {utf16("<a x='1'>t\r\nu<b/></a>", true, true), ""},
        {utf16("<?xml version='1.0' encoding='UTF-16'?>\n<a>&#x10000;</a>", false, false), ""},
        {utf16("<?xml version='1.0' encoding='UTF-16'?>\n<a>\n</b>", false, true), "ERROR mismatched tag @3:2"},
        {utf16("<a>", true, true) + std::string("\x00\xD8", 2) + utf16("</a>", true, false),
         nullptr},                                  // a lone surrogate
        {utf16("<a/>", true, true) + "x", nullptr}, // half a unit
        {utf16("<?xml version='1.0' encoding='UTF-8'?><a/>", true, true), nullptr},
        {utf16("<?xml version='1.0' encoding='UTF-16BE'?><a/>", true, true), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.doc);
        ScanDiff::Transcript s;
        const bool mine = ScanDiff::scannerTranscript(c.doc, true, s);
        EXPECT_EQ(mine, c.error != nullptr) << &c - cases;
        if (c.error && *c.error) {
            EXPECT_EQ(s.lines.back(), c.error);
        } else if (c.error) {
            EXPECT_FALSE(s.failed) << s.lines.back();
        }
        EXPECT_EQ(ScanDiff::compare(c.doc, true), "");
    }
}

// The Expat path reads a large input in pieces (and the rest of it, once the document element has
// begun, as one final piece): faults and positions must not depend on where the pieces end.
TEST(Scanner, LargeDocumentsReadInPieces)
{
    const char *tails[] = {
        "</root>",
        "</root><!-- end -->\n",
        "<b>\xC3\xA9</c></root>",
        "<b x='1' x='2'/></root>",
        "&undefined;</root>",
        "text",
        "<b attr='unfinished",
        "</root><after/>",
        "</root><!-- unclosed",
        "</root>\xC3",
        "\x01</root>",
    };
    for (std::size_t prolog : {0, 16370, 40000}) {
        for (std::size_t body : {0, 16360, 16383, 70000}) {
            std::string head = "<?xml version='1.0'?>\n";
            if (prolog)
                head += "<!--" + std::string(prolog, 'p') + "-->\n";
            head += "<root>";
            std::string filler;
            while (filler.size() < body)
                filler += "<e a='1'>t\xC3\xA9xt\r\n</e>";
            for (const char *tail : tails) {
                const std::string doc = head + filler + tail;
                bool handled = false;
                EXPECT_EQ(ScanDiff::compare(doc, true, &handled), "")
                    << "prolog " << prolog << ", body " << body << ", tail " << tail;
                EXPECT_TRUE(handled) << tail;
            }
        }
    }
}

// Long runs go through the vector paths; a fault in every lane of a block is found where it is.
TEST(Scanner, FaultsAtEveryOffsetOfALongRun)
{
    for (const char *fault : {"\x01", "\xFF", "]]>", "\xC3(", "<", "&"}) {
        for (std::size_t at = 0; at < 70; ++at) {
            std::string text(80, 'x');
            text.replace(at, std::strlen(fault), fault);
            const std::string inText = "<a>" + text + "</a>";
            const std::string inValue = "<a v='" + text + "'/>";
            const std::string inComment = "<a><!--" + text + "--></a>";
            for (const std::string &doc : {inText, inValue, inComment}) {
                bool handled = false;
                EXPECT_EQ(ScanDiff::compare(doc, true, &handled), "") << doc;
                EXPECT_TRUE(handled) << doc;
            }
        }
    }
}

// Each byte value at every place of the finder's first blocks of a run of text (a lone byte from
// 0x80 is a fault; tab and line feed are text, the other control bytes faults; '<', '&' and ']'
// stop the run, and an escaped ']' too).
TEST(Scanner, EveryByteValueInARunOfTextAgreesWithTheTokenizer)
{
    for (unsigned c = 0; c < 256; ++c) {
        for (std::size_t at = 0; at < 80; ++at) {
            std::string text(90, 'x');
            text[at] = char(c);
            const std::string doc = "<a>" + text + "</a>";
            bool handled = false;
            ASSERT_EQ(ScanDiff::compare(doc, true, &handled), "") << escapedBytes(doc);
            EXPECT_TRUE(handled) << escapedBytes(doc);
        }
    }
}

// The five predefined references and near misses of each (a letter off, one short or long, the
// ';' missing), with zero to nine bytes after them before the input or the element ends (the
// reference read whole or byte by byte near the end), and many of them in one long run so that
// the kept text grows between them.
TEST(Scanner, PredefinedReferencesAndNearMissesAgreeWithTheTokenizer)
{
    const char *references[] = {"&amp;",  "&lt;",   "&gt;",   "&quot;", "&apos;", "&amq;", "&bmp;", "&am;",
                                "&ampx;", "&amp",   "&lt",    "&lu;",   "&mt;",   "&Lt;",  "&gtt;", "&quox;",
                                "&quo;",  "&apox;", "&aposs", "&apos",  "&qu;",   "&a;",   "&;",    "&l;"};
    for (const char *reference : references) {
        for (std::size_t after = 0; after < 10; ++after) {
            const std::string tail(after, 'y');
            for (const std::string &doc :
                 {"<a>x" + std::string(reference) + tail + "</a>", "<a>x" + std::string(reference) + tail,
                  "<a>" + std::string(reference) + tail + "</a>"}) {
                bool handled = false;
                ASSERT_EQ(ScanDiff::compare(doc, true, &handled), "") << doc;
                EXPECT_TRUE(handled) << doc;
            }
        }
        for (std::size_t gap : {0, 1, 15, 16, 17, 100, 5000}) {
            std::string t;
            while (t.size() < 200000)
                t += std::string(gap, 'z') + "&lt;" + reference;
            const std::string doc = "<a>" + t + "</a>";
            bool handled = false;
            ASSERT_EQ(ScanDiff::compare(doc, true, &handled), "") << reference << " gap " << gap;
            EXPECT_TRUE(handled);
        }
    }
}

// Text whose characters from 0x80 stop the finder often, with a fault, a reference, a line end or
// the input's end at every offset: stops before it in the same 32-byte block are passed, and
// characters cut by it or straddling a block's end are read as the tokenizer reads them.
TEST(Scanner, FaultsAmongCharactersFrom0x80AtEveryOffset)
{
    const char *fillers[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E", "xy\xC3\xA9zz\xE2\x82\xAC"};
    const char *faults[] = {"\x01",   "\xFF", "]]>",     "\xC3(", "\xEF\xBF\xBE", "&amp;",
                            "&#xE9;", "\r\n", "&bogus;", "]]",    "\xED\xA0\x80", "<"};
    for (const char *filler : fillers) {
        std::string text;
        while (text.size() < 120)
            text += filler;
        for (const char *fault : faults) {
            for (std::size_t at = 0; at < 110; ++at) {
                std::string t = text;
                t.insert(at, fault);
                for (const std::string &doc : {"<a>" + t + "</a>", "<a>" + t.substr(0, at + std::strlen(fault))}) {
                    bool handled = false;
                    ASSERT_EQ(ScanDiff::compare(doc, true, &handled), "") << escapedBytes(doc);
                    EXPECT_TRUE(handled) << escapedBytes(doc);
                }
            }
        }
    }
}

// Every prefix of a document whose names take each path (ASCII, one colon, non-ASCII, a colon
// without namespace processing): cut inside a name, the input ends in a name byte; cut after a
// tag, it does not.
TEST(Scanner, DocumentsCutAtEveryByte)
{
    const std::string doc = "<p:root xmlns:p='urn:p' a.b-c_d='1' p:e0='2'><p:\xC3\xA9t\xC3\xA9 x='\xC3\xA9'/>"
                            "<caf\xC3\xA9 n:o='3' xmlns:n='urn:n'>t</caf\xC3\xA9><long-name-of-an-element-x/>"
                            "</p:root>\n";
    for (std::size_t n = 1; n <= doc.size(); ++n) {
        const std::string cut = doc.substr(0, n);
        for (bool ns : {true, false}) {
            bool handled = false;
            EXPECT_EQ(ScanDiff::compare(cut, ns, &handled), "") << n << (ns ? " ns" : "");
            if (n > 4) {
                EXPECT_TRUE(handled) << n;
            }
        }
    }
}

// ------------------------------------------------------------------ the W3C suites

// Every test document of the suite, with and without namespace processing: where the scanner
// takes one, both paths must agree exactly.
TEST(Scanner, AgreesWithTheTokenizerOnTheW3CSuite)
{
    std::string why;
    const std::string root = conformance::locateSuite(why);
    if (root.empty())
        FAIL() << why;
    std::vector<conformance::SuiteCase> cases;
    ASSERT_TRUE(conformance::loadCatalogue(root, cases, why)) << why;
    ASSERT_GT(cases.size(), 1000u);

    std::map<std::string, int> seen, handled;
    for (const conformance::SuiteCase &c : cases) {
        bool found = false;
        const std::string bytes = readFile(c.path, &found);
        if (!found)
            continue;
        for (bool ns : {c.namespaces, !c.namespaces}) {
            const std::string group = ns ? "namespaces" : "no namespaces";
            bool mine = false;
            const std::string diff = ScanDiff::compare(bytes, ns, &mine);
            ++seen[group];
            handled[group] += mine;
            EXPECT_EQ(diff, "") << c.id << " (" << c.path << ", " << group << ")";
        }
    }
    for (const auto &[group, n] : seen)
        std::printf("scanner: %-14s %5d documents, %5d taken by the scanner\n", group.c_str(), n, handled[group]);
    // Much of the suite has entity declarations in its internal subset or a fault in the prolog,
    // which the scanner leaves to Expat; it takes about 760 of each. Far fewer would mean it
    // declines what it should take.
    EXPECT_GT(handled["namespaces"], 700);
    EXPECT_GT(handled["no namespaces"], 700);
}

} // namespace
