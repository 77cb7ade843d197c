// Documents whose DOCTYPE has an internal subset: the scanner takes those of element type and
// attribute-list declarations, comments and instructions, and must then give the Expat path's
// tokens, attribute defaults, normalized values, faults and trees; it declines every other subset
// before any event.
#include "differential.h"
#include "parse/drivers_support.h"
#include "support/conformance_suite.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Case {
    std::string doc;
    // Which settings of namespace processing the scanner takes the document under.
    bool takenWithNamespaces, takenWithout;
};

std::string utf16le(const std::string &ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Both settings, both ways in: the scanner's tokens against the tokenizer's, and the DOM built from
// bytes (scanner first) against the DOM pulled from a tokenizer and built in Expat's callbacks.
void expectSamePaths(const Case &c)
{
    for (const bool ns : {true, false}) {
        SCOPED_TRACE(c.doc + (ns ? " (namespaces)" : " (no namespaces)"));
        bool handled = false;
        EXPECT_EQ(ScanDiff::compare(c.doc, ns, &handled), "");
        EXPECT_EQ(handled, ns ? c.takenWithNamespaces : c.takenWithout);
        for (const bool keepSpacing : {false, true}) {
            const parsetest::DriverResults r = parsetest::parseWithBothDrivers(c.doc, ns, keepSpacing);
            EXPECT_EQ(r.scanned, r.pulled);
            EXPECT_EQ(r.scanned, r.callbacks);
            EXPECT_EQ(r.scannerTook, handled);
        }
    }
}

const std::string kMimeLike =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE mime-info [\n"
    "<!ELEMENT mime-info (mime-type)+>\n"
    "<!ATTLIST mime-info xmlns CDATA #FIXED \"urn:mime\">\n"
    "<!ELEMENT mime-type (comment+ , (acronym , expanded-acronym)? , (glob | magic | alias)*)>\n"
    "<!ATTLIST mime-type type CDATA #REQUIRED>\n"
    "<!-- a comment, \"quoted\" --><!ELEMENT comment (#PCDATA)>\n"
    "<!ATTLIST comment xml:lang CDATA #IMPLIED>\n"
    "<!ELEMENT glob EMPTY>\n<!ATTLIST glob pattern CDATA #REQUIRED>\n<!ATTLIST glob weight CDATA \"50\">\n"
    "<!ELEMENT magic (match)+>\n<!ATTLIST magic priority CDATA \"50\">\n"
    "<!ATTLIST match type (string | big16 | byte) #REQUIRED>\n"
    "]>\n<!-- after -->\n"
    "<mime-info xmlns=\"urn:mime\">\n  <mime-type type=\"a/b\">\n    <comment>C</comment>\n"
    "    <comment xml:lang=\"fr\">D</comment>\n    <glob pattern=\"*.b\"/><glob pattern=\"*.c\" weight=\"10\"/>\n"
    "    <magic><match type=\" string \"/></magic>\n  </mime-type>\n</mime-info>\n";

const std::string kIsoLike = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--\n\tLicence\n-->\n\n"
                             "<!DOCTYPE iso_entries [\n\t<!ELEMENT iso_entries (iso_entry+)>\n"
                             "\t<!ELEMENT iso_entry EMPTY>\n\t<!ATTLIST iso_entry\n\t\tid\t\tCDATA\t#REQUIRED\n"
                             "\t\tpart1_code\tCDATA\t#IMPLIED\n\t\tname\t\tCDATA\t#REQUIRED\n\t>\n]>\n\n"
                             "<iso_entries>\n\t<iso_entry\n\t\tid=\"aaa\"\n\t\tname=\"Ghotuo\" />\n"
                             "\t<iso_entry id=\"aab\" part1_code=\"ab\" name=\"Alumu-Tesu\" />\n</iso_entries>\n";

TEST(ScannerSubset, TakenSubsetsGiveTheExpatPathsTokensAndTrees)
{
    const std::vector<Case> cases = {
        {kMimeLike, true, true},
        {kIsoLike, true, true},
        {"<!DOCTYPE a[]><a/>", true, true},
        {"<!DOCTYPE a [ \r\n\t ]  ><a/>", true, true},
        {"<!DOCTYPE a SYSTEM 'a.dtd' [<!ATTLIST a b CDATA 'x'>]><a/>", true, true},
        {"<!DOCTYPE a PUBLIC '-//A//B' \"a.dtd\"[<!ATTLIST a b CDATA 'x'>]><a/>", true, true},
        {"<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM 'a.dtd' [<!ATTLIST a b CDATA 'x'>]><a/>", true,
         true},
        // every form of content model
        {"<!DOCTYPE a [<!ELEMENT a EMPTY><!ELEMENT b ANY ><!ELEMENT c (#PCDATA)><!ELEMENT d ( #PCDATA )*>"
         "<!ELEMENT e (#PCDATA|a|b)*><!ELEMENT f ( #PCDATA | a )*><!ELEMENT g (a,b?,(c|d)*,e+)+>"
         "<!ELEMENT h ((((a))))><!ELEMENT i ( a , b ) ><!ELEMENT j (a|(b,c)|d)?><!ELEMENT k (a*)>]><a/>",
         true, true},
        // comments and instructions between declarations; a '%' or '&' inside them is no reference
        {"<!DOCTYPE a [<!-- % & --><?pi?><?pi data %x; &y;?>\n<!ELEMENT a EMPTY><!--\r\n-->]><!--c--><a/>", true, true},
        // every attribute type and default
        {"<!DOCTYPE a [<!ATTLIST a c CDATA #IMPLIED i ID #IMPLIED r IDREF #IMPLIED rs IDREFS #IMPLIED "
         "e ENTITY #IMPLIED es ENTITIES #IMPLIED n NMTOKEN #IMPLIED ns NMTOKENS #IMPLIED "
         "no NOTATION ( x | y ) #IMPLIED en (p|q|1|-.x) 'q' f CDATA #FIXED 'fixed' d CDATA '%50'>]>"
         "<a c=' 1  2 ' i=' i1 ' r='  r1' rs='r1   r2 ' e=' e ' es=' e1  e2' n=' n ' ns=' n1 \t\r\n n2 ' "
         "no=' x ' en=' 1 '/>",
         true, true},
        // tokenized values: character references stay as they are, except a space; an empty result
        {"<!DOCTYPE a [<!ATTLIST a t NMTOKENS #IMPLIED u NMTOKENS #IMPLIED v NMTOKEN #IMPLIED>]>"
         "<a t='&#32; x&#32;&#32;y &#9;&#9;z&#10;  ' u='   ' v='&lt;&amp;'/>",
         true, true},
        // default values normalized by their own type, line ends and tabs included
        {"<!DOCTYPE a [<!ATTLIST a c CDATA 'x\r\ny\tz\rw\nv' t NMTOKENS ' \r\n p \t q\r\n' e NMTOKEN '' "
         "s NMTOKENS '   '>]><a/>",
         true, true},
        // the first declaration of a name holds, also across lists; later ones change nothing
        {"<!DOCTYPE a [<!ATTLIST a x CDATA '1' x CDATA '2'><!ATTLIST a x NMTOKEN ' 3 ' y NMTOKEN #IMPLIED>"
         "<!ATTLIST a y CDATA ' z ' z CDATA #IMPLIED z NMTOKEN 'zz' w ID #IMPLIED w CDATA 'ww'>]>"
         "<a y=' v  w '/>",
         true, true},
        // defaults follow the tag's own attributes; with namespaces the declarations among them first
        {"<!DOCTYPE e [<!ATTLIST e b CDATA 'b' a CDATA 'a' xmlns:p CDATA 'urn:p' p:c CDATA 'c' xmlns CDATA 'urn:d' "
         "xml:space (default|preserve) 'preserve'>]><e a='A'><e xmlns='' b='B' xmlns:p='urn:q'/></e>",
         true, true},
        // a defaulted declaration puts the element in its namespace; one of the tag wins
        {"<!DOCTYPE r [<!ATTLIST r xmlns CDATA #FIXED 'urn:r'><!ATTLIST p:e xmlns:p CDATA 'urn:p' p:x CDATA '1'>]>"
         "<r><p:e/><p:e xmlns:p='urn:other'/><r xmlns='urn:s'/></r>",
         true, true},
        // declarations of element types that never occur, and of names with colons
        {"<!DOCTYPE a [<!ATTLIST z q CDATA 'x'><!ATTLIST a:b c:d CDATA 'x'><!ATTLIST a>]><a/>", true, true},
        {"<!DOCTYPE a:b [<!ATTLIST a:b c:d CDATA 'x' e NOTATION (f:g) #IMPLIED h (i:j) #IMPLIED>]><a:b/>", false, true},
        // names and values beyond ASCII
        {"<!DOCTYPE \xC3\xA9 [<!ELEMENT \xC3\xA9 (\xE2\x84\xAA)*><!ATTLIST \xC3\xA9 \xC3\xB1 CDATA '\xF0\x9F\x98\x80' "
         "t (\xC3\xA9\xC3\xA9|x) '\xC3\xA9\xC3\xA9'>]><\xC3\xA9/>",
         true, true},
        // more declared attributes than the short list holds, and more given than the short check takes
        {"<!DOCTYPE a [<!ATTLIST a a0 CDATA '0' a1 CDATA '1' a2 NMTOKEN ' 2 ' a3 CDATA '3' a4 CDATA '4' a5 CDATA '5' "
         "a6 CDATA '6' a7 CDATA '7' a8 CDATA '8' a9 NMTOKEN '9' a10 CDATA '10'>]>"
         "<a a9=' x ' b0='' b1='' b2='' b3='' b4='' b5='' b6='' b7='' b8='' a2=' y  z '/>",
         true, true},
        {utf16le("<!DOCTYPE a [<!ATTLIST a b NMTOKENS ' x  y ' c CDATA 'c'>]><a c=' 1  2 '/>"), true, true},
        // text, references and all else after such a subset as without one
        {"<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]><a>x&amp;y&#65;<![CDATA[z]]><?p?></a><!--e-->", true, true},
    };
    for (const Case &c : cases)
        expectSamePaths(c);
}

// References to entities the subset does not declare: an error where Expat knows every declaration
// (no external subset, or a standalone document), else a skipped reference, which the scanner
// leaves to the Expat path.
TEST(ScannerSubset, UndeclaredEntitiesFollowTheStandaloneRules)
{
    const std::vector<Case> cases = {
        {"<!DOCTYPE a [<!ATTLIST a b CDATA 'x'>]><a>&e;</a>", true, true},
        {"<?xml version='1.0' standalone='no'?><!DOCTYPE a [<!ELEMENT a ANY>]><a b='&e;'/>", true, true},
        {"<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM 'a.dtd' [<!ATTLIST a b CDATA 'x'>]><a>&e;</a>", true,
         true},
        {"<!DOCTYPE a SYSTEM 'a.dtd' [<!ATTLIST a b CDATA 'x'>]><a>&e;</a>", false, false},
        {"<?xml version='1.0' standalone='no'?><!DOCTYPE a PUBLIC 'p' 'a.dtd' [<!ELEMENT a ANY>]><a b='&e;'/>", false,
         false},
    };
    for (const Case &c : cases) {
        expectSamePaths(c);
        ScanDiff::Transcript s;
        if (ScanDiff::scannerTranscript(c.doc, true, s)) {
            EXPECT_EQ(s.lines.back().rfind("ERROR undefined entity 'e' @1:", 0), 0u) << s.lines.back();
        }
    }
}

// What the defaults and the normalization come to, spelled out (the Expat path's verdict too).
TEST(ScannerSubset, DefaultsAndTokenizedValuesAsExpatGivesThem)
{
    const struct {
        std::string doc;
        bool ns;
        std::string startTag; // the first start tag's transcript line, position left out
    } cases[] = {
        {"<!DOCTYPE a [<!ATTLIST a t NMTOKENS #IMPLIED c CDATA #IMPLIED>]><a t='  x &#32; y&#9; ' c='  x  '/>", false,
         "SE <null>|a|<null>|a {<null>|t|<null>|t=x y\t} {<null>|c|<null>|c=  x  }"},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA '1' x CDATA '2' y NMTOKENS ' p\r\n q ' z CDATA #IMPLIED>]><a z='3'/>", false,
         "SE <null>|a|<null>|a {<null>|z|<null>|z=3} {<null>|x|<null>|x=1 default} {<null>|y|<null>|y=p q default}"},
        {"<!DOCTYPE e [<!ATTLIST e b CDATA 'b' xmlns:p CDATA 'urn:p' p:c CDATA 'c'>]><e/>", true,
         "SE <null>|e|<null>|e {http://www.w3.org/2000/xmlns/|p|xmlns|xmlns:p=urn:p default} "
         "{<null>|b|<null>|b=b default} {urn:p|c|p|p:c=c default}"},
        {"<!DOCTYPE e [<!ATTLIST e xmlns CDATA #FIXED 'urn:d'>]><e/>", true,
         "SE urn:d|e|<null>|e {http://www.w3.org/2000/xmlns/|xmlns|<null>|xmlns=urn:d default}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.doc);
        ScanDiff::Transcript s;
        ASSERT_TRUE(ScanDiff::scannerTranscript(c.doc, c.ns, s));
        std::string found;
        for (const std::string &line : s.lines)
            if (line.rfind("SE ", 0) == 0) {
                found = line.substr(0, line.rfind(" @"));
                break;
            }
        EXPECT_EQ(found, c.startTag);
        EXPECT_EQ(ScanDiff::compare(c.doc, c.ns), "");
    }
}

// Tags of element types the subset declares defaults or tokenized types for, read in one pass:
// defaults given and left out (a CDATA one, one normalized in the subset, a namespace declaration,
// a prefixed name), tokenized values that need no collapsing and ones that do (left to the full
// reading), beside references, declarations of the tag's own and prefixed names. Each tag whole,
// cut at every byte and with a byte made wrong at every place, with names after it that need the
// defaults' bindings in scope right.
TEST(ScannerSubset, TagsOfDeclaredTypesReadInOnePassAgreeWithTheExpatPath)
{
    const std::string subset = "<!DOCTYPE r [<!ATTLIST g w CDATA '50' n CDATA ' a\tb ' c CDATA #IMPLIED>"
                               "<!ATTLIST m t (x|y) #REQUIRED v NMTOKENS #IMPLIED o CDATA #IMPLIED>"
                               "<!ATTLIST d xmlns:p CDATA 'urn:p' p:q CDATA 'pq' xml:lang CDATA 'en'>"
                               "<!ATTLIST r xmlns CDATA #FIXED 'urn:root'>]>";
    const std::string root = subset + "<r>";
    const char *tags[] = {
        "<g/>",
        "<g c='1'/>",
        "<g w='7' c='&amp;'>t</g>",
        "<g n='x' w='1' c='2' w2='3'/>",
        "<g w='1' w='2'/>",
        "<m t='x' o='1'/>",
        "<m t='y' v='a b'>t</m>",
        "<m t=' x' v='a'/>",
        "<m t='x' v='a  b'/>",
        "<m t='x' v='a&#32;b'/>",
        "<m t='x&amp;' v='a&lt;'/>",
        "<d><p:c p:a='1'/></d><p:c/>",
        "<d p:q='given'/>",
        "<d xmlns:p='urn:own' p:q='1'><p:c/></d>",
        "<d xmlns:p='urn:own'><p:c p:q='2'/></d>",
        "<d xml:lang='fr' p:z='1'/>",
        "<p:d xmlns:p='urn:x'/>",
        "<d xmlns:p=''/>",
    };
    const std::string wrong = {'\'', ' ', '&', '\x01', ':'};
    for (const char *tag : tags) {
        const std::string probe = tag;
        const std::vector<std::string> docs = ScanDiff::cutAndBroken(root, probe, "</r>", wrong, probe.find('>') + 1);
        for (const std::string &d : docs) {
            for (bool ns : {true, false}) {
                bool handled = false;
                ASSERT_EQ(ScanDiff::compare(d, ns, &handled), "") << d << (ns ? " (namespaces)" : "");
                EXPECT_TRUE(handled) << d;
            }
        }
        // The trees, from the whole document.
        expectSamePaths(Case{root + probe + "</r>", true, true});
    }
}

// Subsets the scanner leaves to the Expat path: what it does not handle, and faults, which the
// Expat path words and places.
TEST(ScannerSubset, OtherSubsetsAndFaultsInThemAreDeclined)
{
    const std::vector<std::string> wellFormed = {
        // declarations and references it does not handle
        "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY % p 'x'>]><a/>",
        "<!DOCTYPE a [<!ENTITY % p '<!ATTLIST a b CDATA \"x\">'>%p;]><a/>",
        "<!DOCTYPE a [%p;]><a/>",
        "<!DOCTYPE a [<!NOTATION n SYSTEM 'n'>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b CDATA '&amp;'>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b CDATA '&#32;'>]><a/>",
        "<!DOCTYPE a [<!ENTITY e 'v'><!ATTLIST a b CDATA '&e;'>]><a/>",
    };
    const std::vector<std::string> faults = {
        "<!DOCTYPE a [<![INCLUDE[<!ELEMENT a EMPTY>]]>]><a/>", // only in an external subset
        "<!DOCTYPE a [<!ATTLIST a b CDATA '&e;'>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b CDATA '<'>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b CDATA>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b CDATA #IMPLIED]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b FOO #IMPLIED>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b CDATA #IMPLIEDc CDATA #IMPLIED>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b CDATA 'x'c CDATA #IMPLIED>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b CDATA #FIXED>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b CDATA #FIXED'x'>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b (x|) #IMPLIED>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b (x y) #IMPLIED>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b (x)#IMPLIED>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b NOTATION(x) #IMPLIED>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b CDATA '\x01'>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b CDATA '\xC3'>]><a/>",
        "<!DOCTYPE a [<!ATTLIST 1a b CDATA #IMPLIED>]><a/>",
        "<!DOCTYPE a [<!ELEMENT a (b|c,d)>]><a/>",
        "<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)>]><a/>",
        "<!DOCTYPE a [<!ELEMENT a (#PCDATA)+>]><a/>",
        "<!DOCTYPE a [<!ELEMENT a ((#PCDATA))>]><a/>",
        "<!DOCTYPE a [<!ELEMENT a ()>]><a/>",
        "<!DOCTYPE a [<!ELEMENT a (b,)>]><a/>",
        "<!DOCTYPE a [<!ELEMENT a (b) c>]><a/>",
        "<!DOCTYPE a [<!ELEMENT a (b)#>]><a/>",
        "<!DOCTYPE a [<!ELEMENT a (b +)>]><a/>",
        "<!DOCTYPE a [<!ELEMENT a(b)>]><a/>",
        "<!DOCTYPE a [<!ELEMENT a EMPTY]><a/>",
        "<!DOCTYPE a [<!ELEMENT a empty>]><a/>",
        "<!DOCTYPE a [<!ELEMENTS a EMPTY>]><a/>",
        "<!DOCTYPE a [<!ELEMENT a EMPTY>",
        "<!DOCTYPE a [<!-- x -- y -->]><a/>",
        "<!DOCTYPE a [<?xml version='1.0'?>]><a/>",
        "<!DOCTYPE a [<?XML x?>]><a/>",
        "<!DOCTYPE a [ ]]><a/>",
        "<!DOCTYPE a [ ] x><a/>",
        "<!DOCTYPE a [ x ]><a/>",
        "<!DOCTYPE a [<a/>]><a/>",
    };
    for (const std::vector<std::string> *list : {&wellFormed, &faults}) {
        for (const std::string &doc : *list) {
            expectSamePaths({doc, false, false});
            VelDomDocument d;
            const VelDomDocument::ParseOutcome o = d.setContent(VelByteArray(doc.data(), std::int64_t(doc.size())));
            EXPECT_EQ(o.message.isEmpty(), list == &wellFormed) << doc << ": " << o.message;
        }
    }
    // A prefixed notation name, or a name token with a colon, reads otherwise under namespace
    // processing.
    for (const std::string doc :
         {"<!DOCTYPE a [<!ATTLIST a b NOTATION (p:x) #IMPLIED>]><a/>",
          "<!DOCTYPE a [<!ATTLIST a b (p:x|y) #IMPLIED>]><a/>", "<!DOCTYPE a [<!ATTLIST a p: CDATA #IMPLIED>]><a/>"})
        expectSamePaths({doc, false, true});
}

// Faults in start tags that come of the declarations: the scanner finds them where Expat does.
TEST(ScannerSubset, FaultsFromDeclarationsInTheDocumentElement)
{
    const struct {
        std::string doc;
        const char *withNamespaces, *without; // the error lines; "" for none
    } cases[] = {
        {"<!DOCTYPE a [<!ATTLIST a p:x CDATA '1'>]><a/>", "ERROR unbound prefix @1:41", ""},
        {"<!DOCTYPE a [<!ATTLIST a xmlns:p CDATA 'u' xmlns:q CDATA 'u' p:x CDATA '1' q:x CDATA '2'>]><a/>",
         "ERROR duplicate attribute @1:91", ""},
        {"<!DOCTYPE a [<!ATTLIST a xmlns:p CDATA 'u' p:x CDATA '1'>]><a xmlns:q='u' q:x='2'/>",
         "ERROR duplicate attribute @1:59", ""},
        {"<!DOCTYPE a [<!ATTLIST a xmlns:p CDATA ''>]><a/>", "ERROR must not undeclare prefix @1:44", ""},
        {"<!DOCTYPE a [<!ATTLIST a xmlns:p NMTOKEN '  '>]><a/>", "ERROR must not undeclare prefix @1:48", ""},
        {"<!DOCTYPE a [<!ATTLIST a xmlns:p NMTOKEN #IMPLIED>]><a xmlns:p='  '/>",
         "ERROR must not undeclare prefix @1:52", ""},
        {"<!DOCTYPE a [<!ATTLIST a xmlns:xml CDATA 'urn:x'>]><a/>",
         "ERROR reserved prefix (xml) must not be undeclared or bound to another namespace name @1:51", ""},
        {"<!DOCTYPE a [<!ATTLIST a xmlns CDATA 'http://www.w3.org/2000/xmlns/'>]><a/>",
         "ERROR prefix must not be bound to one of the reserved namespace names @1:71", ""},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA '1'>]><a x='1' x='2'/>", "ERROR duplicate attribute @1:48",
         "ERROR duplicate attribute @1:48"},
        {"<!DOCTYPE a [<!ATTLIST a x NMTOKEN #IMPLIED>]><a x=' &u; '/>", "ERROR undefined entity 'u' @1:53",
         "ERROR undefined entity 'u' @1:53"},
        {"<!DOCTYPE a [<!ATTLIST b x CDATA '1'>]><a><b></a>", "ERROR mismatched tag @1:47",
         "ERROR mismatched tag @1:47"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.doc);
        for (const bool ns : {true, false}) {
            const std::string error = ns ? c.withNamespaces : c.without;
            ScanDiff::Transcript s;
            ASSERT_TRUE(ScanDiff::scannerTranscript(c.doc, ns, s));
            EXPECT_EQ(s.failed, !error.empty()) << s.lines.back();
            if (!error.empty()) {
                EXPECT_EQ(s.lines.back(), error);
            }
        }
        expectSamePaths({c.doc, true, true});
    }
}

// Defaults are bounded as on the Expat path: a few bytes of tags that each get a long list of
// defaults fail at the tag where the total passes the bound, with the same message and place.
TEST(ScannerSubset, DefaultsAmplifiedPastTheBoundFailAsOnTheExpatPath)
{
    for (const bool ns : {true, false}) {
        std::string subset = "<!ATTLIST e";
        for (int i = 0; i < 200; ++i)
            subset += " a" + std::to_string(i) + " CDATA '" + std::string(100, 'v') + "'";
        if (ns)
            subset += " xmlns:p CDATA 'urn:\xC3\xA9' p:q CDATA 'x'";
        subset += ">";
        for (const std::string tag : {"<e/>", "<e></e>"}) {
            std::string doc = "<!DOCTYPE r [" + subset + "]><r>";
            for (int i = 0; i < 400; ++i)
                doc += tag;
            doc += "</r>";
            SCOPED_TRACE(tag + (ns ? " (namespaces)" : ""));
            ScanDiff::Transcript s;
            ASSERT_TRUE(ScanDiff::scannerTranscript(doc, ns, s));
            ASSERT_TRUE(s.failed);
            EXPECT_EQ(s.lines.back().rfind("ERROR attribute defaults exceed the amplification limit @1:", 0), 0u)
                << s.lines.back();
            EXPECT_EQ(ScanDiff::compare(doc, ns), "");
            const parsetest::DriverResults r = parsetest::parseWithBothDrivers(doc, ns);
            EXPECT_EQ(r.scanned, r.pulled);
        }
        // Fewer tags stay within it.
        const std::string fewer = "<!DOCTYPE r [" + subset + "]><r><e/><e/></r>";
        ScanDiff::Transcript s;
        ASSERT_TRUE(ScanDiff::scannerTranscript(fewer, ns, s));
        EXPECT_FALSE(s.failed) << s.lines.back();
        EXPECT_EQ(ScanDiff::compare(fewer, ns), "");
    }
}

// Subsets and tags drawn from small pools of names, types, defaults and values that meet in every
// way (defaults and given attributes, declarations and prefixes, tokenized values), a third of them
// with a byte or two changed: whatever the scanner takes, both paths must agree on.
TEST(ScannerSubset, DrawnSubsetsAndTagsAgreeWithTheExpatPath)
{
    std::mt19937_64 rng(22);
    const auto pick = [&](std::initializer_list<const char *> from) {
        return std::string(from.begin()[rng() % from.size()]);
    };
    const auto names = {"e", "f", "p:e"};
    const auto attributeNames = {"a", "b", "p:c", "xmlns", "xmlns:p", "xmlns:q", "xml:lang", "q:d", "xml:space"};
    const auto values = {"''",        "' x '",       "'urn:p'", "'urn:q'",
                         "'  a  b '", "'x\ty\r\nz'", "' '",     "'http://www.w3.org/XML/1998/namespace'"};
    int taken = 0, faults = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string subset;
        for (int i = int(rng() % 6); i > 0; --i) {
            switch (rng() % 5) {
            case 0:
                subset += "<!ELEMENT " + pick(names) + " " +
                          pick({"EMPTY", "ANY", "(#PCDATA)", "(#PCDATA|e|f)*", "(e,f?)+", "(e|(f,e))*", "( e )"}) + ">";
                break;
            case 1:
                subset += pick({"<!-- c -->", "<?pi x?>", "\n", " \t"});
                break;
            default:
                subset += "<!ATTLIST " + pick(names);
                for (int k = 1 + int(rng() % 4); k > 0; --k) {
                    subset += " " + pick(attributeNames) + " " +
                              pick({"CDATA", "ID", "NMTOKEN", "NMTOKENS", "(x|y)", "NOTATION (n)", "IDREFS"}) + " " +
                              pick({"#IMPLIED", "#REQUIRED", "#FIXED ", "", ""});
                    if (subset.back() == ' ')
                        subset += pick(values);
                }
                subset += ">";
            }
        }
        const auto attributes = [&] {
            std::string s;
            for (int k = int(rng() % 3); k > 0; --k)
                s += " " + pick(attributeNames) + "=" + pick(values);
            return s + pick({"", " a='x&#32; y'", " b='&#9;t'"});
        };
        const std::string root = pick(names);
        std::string body = "<" + root + attributes() + ">";
        for (int t = 1 + int(rng() % 6); t > 0; --t)
            body += "<" + pick(names) + attributes() + "/>" + pick({"", "t", " "});
        body += "</" + root + ">";
        std::string doc = pick({"", "<?xml version='1.0' standalone='yes'?>"}) + "<!DOCTYPE " + root +
                          pick({" ", " SYSTEM 's' "}) + "[" + subset + "]>" + body;
        if (rng() % 3 == 0) {
            static const char changes[] = " <>()|,*?+#%&'\"[]:x\t\r\n-";
            for (int k = 1 + int(rng() % 2); k > 0; --k) {
                const std::size_t at = rng() % doc.size();
                const char c = changes[rng() % (sizeof changes - 1)];
                switch (rng() % 3) {
                case 0:
                    doc.insert(doc.begin() + std::ptrdiff_t(at), c);
                    break;
                case 1:
                    doc.erase(at, 1);
                    break;
                default:
                    doc[at] = c;
                }
            }
        }
        for (const bool ns : {true, false}) {
            SCOPED_TRACE(doc + (ns ? " (namespaces)" : ""));
            bool handled = false;
            ASSERT_EQ(ScanDiff::compare(doc, ns, &handled), "");
            if (!handled)
                continue;
            ++taken;
            const parsetest::DriverResults r = parsetest::parseWithBothDrivers(doc, ns);
            ASSERT_EQ(r.scanned, r.pulled);
            ASSERT_EQ(r.scanned, r.callbacks);
            ScanDiff::Transcript s;
            ScanDiff::scannerTranscript(doc, ns, s);
            faults += s.failed;
        }
    }
    // Most are taken, well-formed and faulty alike: else the draw misses what it is for.
    EXPECT_GT(taken, 3000);
    EXPECT_GT(faults, 1000);
    EXPECT_LT(faults, taken - 1000);
}

// The real files of the benchmark have such subsets; where the machine has them, the scanner takes
// them and builds the Expat path's tree.
TEST(ScannerSubset, RealFilesWithSubsetsAreTaken)
{
    int found = 0;
    for (const char *path :
         {"/usr/share/mime/packages/freedesktop.org.xml", "/usr/share/xml/iso-codes/iso_639-3.xml"}) {
        bool ok = false;
        const std::string bytes = conformance::readFile(path, &ok);
        if (!ok)
            continue;
        ++found;
        for (const bool ns : {true, false}) {
            SCOPED_TRACE(std::string(path) + (ns ? " (namespaces)" : ""));
            bool handled = false;
            EXPECT_EQ(ScanDiff::compare(bytes, ns, &handled), "");
            EXPECT_TRUE(handled);
            const parsetest::DriverResults r = parsetest::parseWithBothDrivers(bytes, ns);
            EXPECT_TRUE(r.scannerTook);
            EXPECT_EQ(r.scanned, r.callbacks);
        }
    }
    if (found == 0)
        GTEST_SKIP() << "neither file is installed (packages shared-mime-info, iso-codes)";
}

} // namespace
