// Token streams, accessors and errors of the XML pull tokenizer.
#include "reader_support.h"

#include <gtest/gtest.h>

using namespace readertest;
using R = VelXmlStreamReader;

namespace {

// The expected strings are in the form describe() gives: kind, name or text, then the line and
// column just after the token.
struct StreamCase {
    const char *label;
    std::string doc;
    bool namespaces;
    std::vector<std::string> expected;
};

// Names a case in test messages; otherwise its bytes are printed, uninitialised padding included.
void PrintTo(const StreamCase &c, std::ostream *os)
{
    *os << c.label;
}

class TokenStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(TokenStream, TypesNamesTextsAndPositions)
{
    // The whole vectors are compared, so a surplus, absent or reordered token fails as well as a
    // wrong text or position.
    const StreamCase &c = GetParam();
    EXPECT_EQ(tokens(c.doc, c.namespaces), c.expected);
}

// An empty element gives a start and an end token at the same position, since the end uses up no
// further input: in "declaration" both stand at 1:25. StartDocument stands at 1:0 without an XML
// declaration and just after it otherwise, 1:21 in that case. EndDocument repeats the position of
// the last token unless something such as a final line end follows it.
const StreamCase kStreams[] = {
    {"simple", "<a>hi</a>", false, {"SD @1:0", "SE a @1:3", "CH 'hi' @1:5", "EE a @1:9", "ED @1:9"}},
    {"declaration", "<?xml version=\"1.0\"?><a/>", false, {"SD @1:21", "SE a @1:25", "EE a @1:25", "ED @1:25"}},
    // Character and predefined references are expanded into one token.
    {"references joined",
     "<a>x&amp;y&#65;&#x42;z</a>",
     false,
     {"SD @1:0", "SE a @1:3", "CH 'x&yABz' @1:22", "EE a @1:26", "ED @1:26"}},
    {"cdata is its own token",
     "<a>p<![CDATA[<q>&amp;]]>r</a>",
     false,
     {"SD @1:0", "SE a @1:3", "CH 'p' @1:4", "CD '<q>&amp;' @1:24", "CH 'r' @1:25", "EE a @1:29", "ED @1:29"}},
    {"empty cdata", "<a><![CDATA[]]></a>", false, {"SD @1:0", "SE a @1:3", "CD '' ws @1:15", "EE a @1:19", "ED @1:19"}},
    {"prolog and epilog",
     "<!--c--><?pi d?><a/><!--e--><?q?>",
     false,
     {"SD @1:0", "CO 'c' @1:8", "PI pi 'd' @1:16", "SE a @1:20", "EE a @1:20", "CO 'e' @1:28", "PI q '' @1:33",
      "ED @1:33"}},
    // No character data outside the document element; lines count from 1, columns from 0.
    {"white space and lines",
     "\n<a>\n <b/>\n</a>\n",
     false,
     {"SD @1:0", "SE a @2:3", "CH '\n ' ws @3:1", "SE b @3:5", "EE b @3:5", "CH '\n' ws @4:0", "EE a @4:4", "ED @5:0"}},
    // CR LF and lone CR are one line end each, and become LF.
    {"carriage returns",
     "<a>\r\nx\ry\r\n</a>",
     false,
     {"SD @1:0", "SE a @1:3", "CH '\nx\ny\n' @4:0", "EE a @4:4", "ED @4:4"}},
    // Columns count UTF-16 units: é is one, U+1D11E two.
    {"columns in UTF-16 units",
     "<a>\xC3\xA9\xF0\x9D\x84\x9E</a><!--\xE2\x82\xAC-->",
     false,
     {"SD @1:0", "SE a @1:3", "CH '\xC3\xA9\xF0\x9D\x84\x9E' @1:6", "EE a @1:10", "CO '\xE2\x82\xAC' @1:18",
      "ED @1:18"}},
    {"attributes in order",
     "<a z='1' y=\"2\" x='3'/>",
     false,
     {"SD @1:0", "SE a z=1 y=2 x=3 @1:22", "EE a @1:22", "ED @1:22"}},
    // An internal entity with markup gives the tokens of that markup.
    {"entity with markup",
     "<!DOCTYPE a [<!ENTITY e \"<b>x</b>y\">]><a>&e;</a>",
     false,
     {"SD @1:0", "DTD a @1:38", "SE a @1:41", "SE b @1:44", "CH 'x' @1:44", "EE b @1:44", "CH 'y' @1:44", "EE a @1:48",
      "ED @1:48"}},
    {"entity text joins its neighbours",
     "<!DOCTYPE a [<!ENTITY e \"mid\">]><a>l&e;r</a>",
     false,
     {"SD @1:0", "DTD a @1:32", "SE a @1:35", "CH 'lmidr' @1:40", "EE a @1:44", "ED @1:44"}},
    // References the tokenizer does not resolve.
    {"external entity",
     "<!DOCTYPE a [<!ENTITY x SYSTEM \"x.xml\">]><a>t&x;u</a>",
     false,
     {"SD @1:0", "DTD a @1:41", "SE a @1:44", "CH 't' @1:45", "ER x @1:48", "CH 'u' @1:49", "EE a @1:53", "ED @1:53"}},
    {"undeclared entity with an external subset",
     "<!DOCTYPE a SYSTEM \"a.dtd\"><a>&u;</a>",
     false,
     {"SD @1:0", "DTD a @1:27", "SE a @1:30", "ER u @1:33", "EE a @1:37", "ED @1:37"}},
    {"undeclared entity after a parameter entity reference",
     "<!DOCTYPE a [<!ENTITY % p SYSTEM \"p.ent\"> %p;]><a>&u;</a>",
     false,
     {"SD @1:0", "DTD a @1:47", "SE a @1:50", "ER u @1:53", "EE a @1:57", "ED @1:57"}},
    {"namespaces",
     "<p:a xmlns:p='urn:p'><p:b/></p:a>",
     true,
     {"SD @1:0", "SE p:a xmlns:p=urn:p @1:21", "SE p:b @1:27", "EE p:b @1:27", "EE p:a @1:33", "ED @1:33"}},
    {"large text stays one token",
     "<a>" + std::string(300000, 'x') + "</a>",
     false,
     {"SD @1:0", "SE a @1:3", "CH '" + std::string(300000, 'x') + "' @1:300003", "EE a @1:300007", "ED @1:300007"}},
};

INSTANTIATE_TEST_SUITE_P(Reader, TokenStream, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<StreamCase> &i) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // names must be unique within the suite. Labels therefore have to
                             // differ even after the replacement: "columns in UTF-16 units"
                             // becomes columns_in_UTF_16_units.
                             std::string n;
                             for (const char *p = i.param.label; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// Line and column tell where the error was found, unlike the positions in StreamCase, which lie
// after a token. For an undefined entity that is the start of the reference: 2:2 for the one after
// a line end and two spaces.
struct ErrorCase {
    const char *label;
    std::string doc;
    bool namespaces;
    R::Error error;
    std::string message;
    std::int64_t line, column;
    std::size_t tokensBefore; // tokens read before the error
};

void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << c.label;
}

class TokenErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(TokenErrors, MessageAndPosition)
{
    const ErrorCase &c = GetParam();
    VelXmlStreamReader r(VelByteArray(c.doc.data(), std::int64_t(c.doc.size())));
    r.setNamespaceProcessing(c.namespaces);
    std::size_t before = 0;
    // The error token ends the loop without being counted, so before holds just the tokens
    // delivered ahead of it. The atEnd() test ends the loop if a document is unexpectedly
    // accepted, and the assertion below then reports it.
    while (!r.atEnd() && r.readNext() != R::Invalid)
        ++before;
    ASSERT_EQ(r.tokenType(), R::Invalid);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(u8(r.errorString()), c.message);
    EXPECT_EQ(r.lineNumber(), c.line);
    EXPECT_EQ(r.columnNumber(), c.column);
    EXPECT_EQ(before, c.tokensBefore);
    // An error counts as the end, which is what lets loops on atEnd() finish on a broken document.
    EXPECT_TRUE(r.atEnd());
    // A fatal error stays.
    EXPECT_EQ(r.readNext(), R::Invalid);
    EXPECT_EQ(r.error(), c.error);
}

// Text still being gathered when the error comes is not delivered: "<a><b>te" gives 3 tokens
// (StartDocument and two StartElement), without "te". When the first tag itself is at fault, as
// with the duplicate attribute, not even StartDocument comes out and the count is 0. The
// standalone case is the counterpart of the stream with an external subset: there &u; became an
// EntityReference token, here standalone='yes' makes it an error.
const ErrorCase kErrors[] = {
    {"mismatched tag", "<a><b></a>", false, R::NotWellFormedError, "mismatched tag", 1, 8, 3},
    {"undefined entity", "<a>\n  &foo;</a>", false, R::NotWellFormedError, "undefined entity 'foo'", 2, 2, 2},
    {"undefined entity in attribute", "<a v='&bar;'/>", false, R::NotWellFormedError, "undefined entity 'bar'", 1, 6,
     0},
    {"undeclared entity when standalone", "<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM 'a.dtd'><a>&u;</a>",
     false, R::NotWellFormedError, "undefined entity 'u'", 1, 68, 3},
    {"junk after the document element", "<a/>\n<b/>", false, R::NotWellFormedError, "junk after document element", 2, 0,
     3},
    {"duplicate attribute", "<a x='1' x='2'/>", false, R::NotWellFormedError, "duplicate attribute", 1, 9, 0},
    {"unbound prefix", "<a><p:b/></a>", true, R::NotWellFormedError, "unbound prefix", 1, 3, 2},
    {"invalid character", "<a>x\x01</a>", false, R::NotWellFormedError, "not well-formed (invalid token)", 1, 4, 2},
    {"premature end", "<a><b>te", false, R::PrematureEndOfDocumentError, "premature end of document", 1, 8, 3},
    {"empty input", "", false, R::PrematureEndOfDocumentError, "premature end of document", 1, 0, 0},
    {"only white space", "  \n ", false, R::PrematureEndOfDocumentError, "premature end of document", 2, 1, 0},
    {"unclosed comment after the root", "<a/><!-- x", false, R::PrematureEndOfDocumentError, "unclosed token", 1, 4, 3},
    {"double hyphen in comment", "<a><!-- x -- y --></a>", false, R::NotWellFormedError,
     "not well-formed (invalid token)", 1, 12, 2},
    {"unknown encoding", "<?xml version='1.0' encoding='x-no-such'?><a/>", false, R::NotWellFormedError,
     "unknown encoding 'x-no-such'", 1, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Reader, TokenErrors, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase> &i) {
                             // The same replacement as for the streams. The two tables feed
                             // different suites, so a label has to be unique only within its own
                             // table.
                             std::string n;
                             for (const char *p = i.param.label; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// Reads up to the first token of the type; false if the stream ends first.
bool advanceTo(R &r, R::TokenType t)
{
    // Reads before it compares, so a current token of the wanted type is not found again; the
    // search starts at the next one. On success the match is the current token. An error also ends
    // the loop, so callers that need a clean end check hasError() after a false result.
    while (!r.atEnd())
        if (r.readNext() == t)
            return true;
    return false;
}

TEST(ReaderAccessors, StartDocumentAnswers)
{
    // A nullptr means that the declaration does not give the value, and the accessor must then
    // return a null string. standalone='no' differs from no mention at all: standalone is false in
    // both, but hasStandalone is true only for the first.
    struct Case {
        const char *doc;
        const char *version, *encoding;
        bool standalone, hasStandalone;
    } cases[] = {
        {"<a/>", nullptr, nullptr, false, false},
        {"<?xml version='1.0'?><a/>", "1.0", nullptr, false, false},
        {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><a/>", "1.0", "utf-8", true, true},
        {"<?xml version='1.0' standalone='no'?><a/>", "1.0", nullptr, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.doc);
        R r{VelByteArray(c.doc)};
        ASSERT_EQ(r.readNext(), R::StartDocument);
        // u8() gives "" for a null string as well as for an empty one, so null has to be checked
        // apart from the text.
        EXPECT_EQ(r.documentVersion().isNull(), c.version == nullptr);
        EXPECT_EQ(u8(r.documentVersion()), c.version ? c.version : "");
        EXPECT_EQ(r.documentEncoding().isNull(), c.encoding == nullptr);
        EXPECT_EQ(u8(r.documentEncoding()), c.encoding ? c.encoding : "");
        EXPECT_EQ(r.isStandaloneDocument(), c.standalone);
        EXPECT_EQ(r.hasStandaloneDeclaration(), c.hasStandalone);
        EXPECT_EQ(u8(r.tokenString()), "StartDocument");
    }
}

TEST(ReaderAccessors, DocumentTypeDeclaration)
{
    // Holds one entity of each sort: internal, external by system id, external by public id,
    // unparsed and parameter. The bracket inside the comment must not be taken for the end of the
    // subset.
    const std::string dtd = "<!DOCTYPE r PUBLIC \"-//X//DTD R//EN\" \"r.dtd\" [\n"
                            "  <!ENTITY i \"v&#65;l\">\n"
                            "  <!-- a [comment] -->\n"
                            "  <!ENTITY x SYSTEM \"x.xml\">\n"
                            "  <!ENTITY p PUBLIC \"pub-id\" \"p.xml\">\n"
                            "  <!ENTITY u SYSTEM \"u.gif\" NDATA gif>\n"
                            "  <!ENTITY % pe \"not a general entity\">\n"
                            "  <!NOTATION gif SYSTEM \"image/gif\">\n"
                            "  <!NOTATION n PUBLIC \"n-id\">\n"
                            "  <?pi in the subset?>\n"
                            "]>";
    const std::string doc = "<?xml version='1.0'?>\n<!--before-->\n" + dtd + "\n<r/>";
    R r{VelByteArray(doc.data(), std::int64_t(doc.size()))};
    std::vector<R::TokenType> seen;
    // The DTD token itself is not stored, so seen holds exactly what came before it.
    while (!r.atEnd() && r.readNext() != R::DTD)
        seen.push_back(r.tokenType());
    ASSERT_EQ(r.tokenType(), R::DTD);
    // Comments and processing instructions of the subset are part of the DTD, not tokens.
    EXPECT_EQ(seen, (std::vector<R::TokenType>{R::StartDocument, R::Comment}));
    EXPECT_EQ(u8(r.dtdName()), "r");
    EXPECT_EQ(u8(r.dtdPublicId()), "-//X//DTD R//EN");
    EXPECT_EQ(u8(r.dtdSystemId()), "r.dtd");
    // The text is the declaration as written, from <!DOCTYPE to the closing >, with &#65; left as
    // it stands. The reference is resolved only in the value of the entity, checked below.
    EXPECT_EQ(u8(r.text()), dtd);
    EXPECT_EQ(r.lineNumber(), 13);
    EXPECT_EQ(r.columnNumber(), 2);

    const VelXmlStreamEntityDeclarations &e = r.entityDeclarations();
    // The list keeps the order of declaration: i, x, p, u. The parameter entity pe is left out,
    // since it cannot be referred to from content.
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(u8(e[0].name()), "i");
    EXPECT_EQ(u8(e[0].value()), "vAl");
    EXPECT_TRUE(e[0].systemId().isNull());
    EXPECT_TRUE(e[0].publicId().isNull());
    EXPECT_TRUE(e[0].notationName().isNull());
    EXPECT_EQ(u8(e[1].name()), "x");
    EXPECT_EQ(u8(e[1].systemId()), "x.xml");
    EXPECT_TRUE(e[1].publicId().isNull());
    // An external entity has a null value, just as the internal one above has null ids; this is
    // how a caller tells the two apart.
    EXPECT_TRUE(e[1].value().isNull());
    EXPECT_EQ(u8(e[2].name()), "p");
    EXPECT_EQ(u8(e[2].publicId()), "pub-id");
    EXPECT_EQ(u8(e[2].systemId()), "p.xml");
    EXPECT_EQ(u8(e[3].name()), "u");
    EXPECT_EQ(u8(e[3].notationName()), "gif");
    EXPECT_EQ(u8(e[3].systemId()), "u.gif");

    const VelXmlStreamNotationDeclarations &n = r.notationDeclarations();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(u8(n[0].name()), "gif");
    EXPECT_EQ(u8(n[0].systemId()), "image/gif");
    EXPECT_TRUE(n[0].publicId().isNull());
    EXPECT_EQ(u8(n[1].name()), "n");
    EXPECT_EQ(u8(n[1].publicId()), "n-id");
    // A notation may have a public id alone, whereas an external entity has a system id too.
    EXPECT_TRUE(n[1].systemId().isNull());

    // The line end between the DTD and the root gives no token.
    ASSERT_EQ(r.readNext(), R::StartElement);
    // The search fails only after reading to the end, so the next check covers the whole document.
    EXPECT_FALSE(advanceTo(r, R::DTD));
    EXPECT_FALSE(r.hasError());
}

TEST(ReaderAccessors, DocumentTypeWithoutIds)
{
    R r{VelByteArray("<!DOCTYPE a><a/>")};
    ASSERT_TRUE(advanceTo(r, R::DTD));
    EXPECT_EQ(u8(r.text()), "<!DOCTYPE a>");
    EXPECT_TRUE(r.dtdPublicId().isNull());
    EXPECT_TRUE(r.dtdSystemId().isNull());
    EXPECT_TRUE(r.entityDeclarations().empty());

    // The bracket lies inside the quoted system id, so it must not be read as the start of an
    // internal subset.
    R s{VelByteArray("<!DOCTYPE a SYSTEM 'a[1].dtd'><a/>")};
    ASSERT_TRUE(advanceTo(s, R::DTD));
    EXPECT_TRUE(s.dtdPublicId().isNull());
    EXPECT_EQ(u8(s.dtdSystemId()), "a[1].dtd");
}

TEST(ReaderAccessors, AttributeDefaultsAndNormalisation)
{
    // The attribute s is both declared and given, k is given but not declared, and d and t come
    // only from their defaults.
    const std::string doc = "<!DOCTYPE a [<!ATTLIST a d CDATA 'dv' t NMTOKENS '  x   y ' s CDATA #IMPLIED>]>"
                            "<a s=' 1&#10;2\n3\t4 ' k='&lt;&#x20;'/>";
    R r{VelByteArray(doc.data(), std::int64_t(doc.size()))};
    ASSERT_TRUE(advanceTo(r, R::StartElement));
    const VelXmlStreamAttributes &a = r.attributes();
    // Attributes written in the tag come first, in their order, and the defaults follow in order
    // of declaration: s, k, d, t. #IMPLIED supplies no value, so it adds nothing.
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(u8(a[0].qualifiedName()), "s");
    // A literal line end or tab becomes a space; a character reference is kept.
    EXPECT_EQ(u8(a[0].value()), " 1\n2 3 4 ");
    EXPECT_FALSE(a[0].isDefault());
    EXPECT_EQ(u8(a[1].qualifiedName()), "k");
    // An undeclared attribute is treated as CDATA, so the space at the end is kept.
    EXPECT_EQ(u8(a[1].value()), "< ");
    EXPECT_EQ(u8(a[2].qualifiedName()), "d");
    EXPECT_EQ(u8(a[2].value()), "dv");
    EXPECT_TRUE(a[2].isDefault());
    EXPECT_EQ(u8(a[3].qualifiedName()), "t");
    // Not CDATA: spaces collapse.
    EXPECT_EQ(u8(a[3].value()), "x y");
    EXPECT_TRUE(a[3].isDefault());
}

TEST(ReaderAccessors, NamespaceProcessingOn)
{
    const std::string doc = "<p:a xmlns:p='urn:p' x='1' xmlns='urn:d' p:y='2' xml:lang='en'><b c='3'/></p:a>";
    R r{VelByteArray(doc.data(), std::int64_t(doc.size()))};
    // Processing is on without any call to setNamespaceProcessing().
    EXPECT_TRUE(r.namespaceProcessing());
    ASSERT_TRUE(advanceTo(r, R::StartElement));
    EXPECT_EQ(u8(r.qualifiedName()), "p:a");
    EXPECT_EQ(u8(r.name()), "a");
    EXPECT_EQ(u8(r.prefix()), "p");
    // The prefix is declared on this same tag, so the declarations of a tag have to be taken in
    // before its own name is resolved.
    EXPECT_EQ(u8(r.namespaceUri()), "urn:p");

    const VelXmlStreamAttributes &a = r.attributes();
    // Namespace declarations are listed among the other attributes, in document order.
    ASSERT_EQ(a.size(), 5u);
    // A nullptr stands for a null string. The rows show the special cases: xmlns:p has the prefix
    // xmlns, a plain xmlns has no prefix but still the namespace of declarations, and xml is bound
    // without being declared. An attribute without a prefix, x, has no namespace.
    struct Want {
        const char *qname, *name, *prefix, *uri, *value;
    } want[] = {
        {"xmlns:p", "p", "xmlns", "http://www.w3.org/2000/xmlns/", "urn:p"},       {"x", "x", nullptr, nullptr, "1"},
        {"xmlns", "xmlns", nullptr, "http://www.w3.org/2000/xmlns/", "urn:d"},     {"p:y", "y", "p", "urn:p", "2"},
        {"xml:lang", "lang", "xml", "http://www.w3.org/XML/1998/namespace", "en"},
    };
    // The size assertion above keeps want[i] within its five rows.
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(want[i].qname);
        EXPECT_EQ(u8(a[i].qualifiedName()), want[i].qname);
        EXPECT_EQ(u8(a[i].name()), want[i].name);
        EXPECT_EQ(a[i].prefix().isNull(), want[i].prefix == nullptr);
        EXPECT_EQ(u8(a[i].prefix()), want[i].prefix ? want[i].prefix : "");
        EXPECT_EQ(a[i].namespaceUri().isNull(), want[i].uri == nullptr);
        EXPECT_EQ(u8(a[i].namespaceUri()), want[i].uri ? want[i].uri : "");
        EXPECT_EQ(u8(a[i].value()), want[i].value);
        EXPECT_FALSE(a[i].isDefault());
    }

    ASSERT_EQ(r.readNext(), R::StartElement);
    EXPECT_EQ(u8(r.qualifiedName()), "b");
    // The element has no prefix, so it takes the default namespace declared on its parent.
    EXPECT_EQ(u8(r.namespaceUri()), "urn:d");
    EXPECT_TRUE(r.prefix().isNull());
    // The default namespace does not reach attributes.
    ASSERT_EQ(r.attributes().size(), 1u);
    EXPECT_TRUE(r.attributes()[0].namespaceUri().isNull());
    ASSERT_EQ(r.readNext(), R::EndElement);
    EXPECT_EQ(u8(r.namespaceUri()), "urn:d");
    ASSERT_EQ(r.readNext(), R::EndElement);
    EXPECT_EQ(u8(r.name()), "a");
    EXPECT_EQ(u8(r.qualifiedName()), "p:a");
    // The binding of p was made on this element, so it has to last until the end tag has been
    // resolved and not be dropped with the last child.
    EXPECT_EQ(u8(r.namespaceUri()), "urn:p");
}

TEST(ReaderAccessors, NamespaceProcessingOff)
{
    R r{VelByteArray("<p:a xmlns:p='urn:p' p:y='2'><q:b/></p:a>")};
    r.setNamespaceProcessing(false);
    ASSERT_TRUE(advanceTo(r, R::StartElement));
    EXPECT_EQ(u8(r.qualifiedName()), "p:a");
    // Without namespace processing the name is not split at the colon: name() equals
    // qualifiedName(), and prefix and URI are null for elements and attributes alike.
    EXPECT_EQ(u8(r.name()), "p:a");
    EXPECT_TRUE(r.prefix().isNull());
    EXPECT_TRUE(r.namespaceUri().isNull());
    ASSERT_EQ(r.attributes().size(), 2u);
    EXPECT_EQ(u8(r.attributes()[0].qualifiedName()), "xmlns:p");
    EXPECT_EQ(u8(r.attributes()[0].name()), "xmlns:p");
    EXPECT_TRUE(r.attributes()[0].namespaceUri().isNull());
    EXPECT_TRUE(r.attributes()[1].prefix().isNull());
    // An unbound prefix is no error without namespace processing.
    ASSERT_EQ(r.readNext(), R::StartElement);
    EXPECT_EQ(u8(r.qualifiedName()), "q:b");
    EXPECT_TRUE(advanceTo(r, R::EndDocument));
    EXPECT_FALSE(r.hasError());
}

TEST(ReaderAccessors, NamespaceSettingIsFixedOnceReadingStarts)
{
    // The prefix p is unbound on purpose. Had the later call taken effect, the document could have
    // failed with an unbound prefix error.
    R r{VelByteArray("<p:a/>")};
    r.setNamespaceProcessing(false);
    r.readNext();
    // Ignored, because the first readNext() has already been made; the getter goes on reporting
    // the old setting.
    r.setNamespaceProcessing(true);
    EXPECT_FALSE(r.namespaceProcessing());
    EXPECT_TRUE(advanceTo(r, R::EndDocument));
    EXPECT_FALSE(r.hasError());
}

TEST(ReaderAccessors, RepeatedNamesAreShared)
{
    R r{VelByteArray("<r xmlns:p='urn:p'><p:i k='v'/><p:i k='w'/><p:j/></r>")};
    ASSERT_TRUE(advanceTo(r, R::StartElement));
    ASSERT_EQ(r.readNext(), R::StartElement);
    // These copies keep the strings alive across later readNext() calls, so the checks below
    // compare against storage that is still held. isSharedWith() looks at the storage, where equal
    // text alone would not be enough.
    const VelString first = r.qualifiedName(), firstLocal = r.name(), uri = r.namespaceUri(), prefix = r.prefix();
    const VelString attr = r.attributes().at(0).qualifiedName();
    ASSERT_EQ(r.readNext(), R::EndElement);
    // The end tag reuses the name string of its start tag, and the second p:i below reuses it
    // again.
    EXPECT_TRUE(r.qualifiedName().isSharedWith(first));
    ASSERT_EQ(r.readNext(), R::StartElement);
    EXPECT_TRUE(r.qualifiedName().isSharedWith(first));
    EXPECT_TRUE(r.name().isSharedWith(firstLocal));
    EXPECT_TRUE(r.attributes().at(0).qualifiedName().isSharedWith(attr));
    EXPECT_FALSE(r.attributes().at(0).value().isSharedWith(VelString("v")));
    ASSERT_EQ(r.readNext(), R::EndElement);
    ASSERT_EQ(r.readNext(), R::StartElement);
    EXPECT_EQ(u8(r.qualifiedName()), "p:j");
    // A different name in the same namespace shares the URI and the prefix.
    EXPECT_TRUE(r.namespaceUri().isSharedWith(uri));
    EXPECT_TRUE(r.prefix().isSharedWith(prefix));
}

TEST(ReaderAccessors, TextFlagsAndProcessingInstructions)
{
    // Gives five tokens inside the root: blank text, blank CDATA, CDATA x, text y and the
    // instruction. Two CDATA sections side by side stay apart, and neither joins the text next to
    // it.
    R r{VelByteArray("<a> \t\n<![CDATA[  ]]><![CDATA[x]]>y<?t  some data ?></a>")};
    ASSERT_TRUE(advanceTo(r, R::Characters));
    EXPECT_TRUE(r.isWhitespace());
    EXPECT_FALSE(r.isCDATA());
    EXPECT_TRUE(r.isCharacters());
    ASSERT_EQ(r.readNext(), R::Characters);
    // Depends on the content alone, so a CDATA section of blanks counts as white space too.
    EXPECT_TRUE(r.isWhitespace());
    EXPECT_TRUE(r.isCDATA());
    ASSERT_EQ(r.readNext(), R::Characters);
    EXPECT_FALSE(r.isWhitespace());
    EXPECT_TRUE(r.isCDATA());
    ASSERT_EQ(r.readNext(), R::Characters);
    EXPECT_FALSE(r.isCDATA());
    EXPECT_EQ(u8(r.text()), "y");
    // The same string comes back from a second call.
    EXPECT_TRUE(r.text().isSharedWith(r.text()));
    ASSERT_EQ(r.readNext(), R::ProcessingInstruction);
    EXPECT_EQ(u8(r.processingInstructionTarget()), "t");
    // The spaces between target and data are dropped, while the one before ?> belongs to the data.
    EXPECT_EQ(u8(r.processingInstructionData()), "some data ");
    // Accessors that do not fit the current token give null or false and do not keep the value of
    // an earlier token, here the text "y".
    EXPECT_TRUE(r.text().isNull());
    EXPECT_FALSE(r.isWhitespace());
    ASSERT_EQ(r.readNext(), R::EndElement);
    // The target of the previous token is gone once the reader moves on.
    EXPECT_TRUE(r.processingInstructionTarget().isNull());
    EXPECT_TRUE(r.attributes().empty());
}

TEST(ReaderAccessors, EntityReferenceToken)
{
    R r{VelByteArray("<!DOCTYPE a [<!ENTITY ext SYSTEM 'e.xml'>]><a>&ext;</a>")};
    ASSERT_TRUE(advanceTo(r, R::EntityReference));
    // The name is that of the entity, without & and ;. There is no replacement text to give, as
    // the entity is external.
    EXPECT_EQ(u8(r.name()), "ext");
    EXPECT_TRUE(r.text().isEmpty());
    EXPECT_EQ(u8(r.tokenString()), "EntityReference");
}

TEST(ReaderAccessors, TokenStrings)
{
    R r{VelByteArray("<?xml version='1.0'?><!DOCTYPE a><!--c--><?p?><a>t</a>")};
    // Before the first read there is no current token, which differs from StartDocument.
    EXPECT_EQ(r.tokenType(), R::NoToken);
    EXPECT_EQ(u8(r.tokenString()), "NoToken");
    std::vector<std::string> names;
    while (!r.atEnd()) {
        r.readNext();
        names.push_back(u8(r.tokenString()));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"StartDocument", "DTD", "Comment", "ProcessingInstruction",
                                               "StartElement", "Characters", "EndElement", "EndDocument"}));
    // Reading past the end stays at the end.
    EXPECT_EQ(r.readNext(), R::EndDocument);
    EXPECT_FALSE(r.hasError());
}

TEST(ReaderAccessors, RaiseErrorStopsReading)
{
    R r{VelByteArray("<a><b/></a>")};
    ASSERT_TRUE(advanceTo(r, R::StartElement));
    // Acts at once: the current token becomes Invalid without another readNext(), although <b/> is
    // still unread.
    r.raiseError(VelString("not the element I wanted"));
    EXPECT_EQ(r.error(), R::CustomError);
    EXPECT_EQ(u8(r.errorString()), "not the element I wanted");
    EXPECT_EQ(r.tokenType(), R::Invalid);
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(r.readNext(), R::Invalid);
    // The later readNext() must not replace the caller's error with one of its own.
    EXPECT_EQ(r.error(), R::CustomError);
}

TEST(ReaderAccessors, ClearStartsOver)
{
    R r{VelByteArray("<a><b>")};
    r.setNamespaceProcessing(false);
    // Leaves the reader in an error state, as both elements are unclosed, so that clear() has
    // something to undo.
    EXPECT_FALSE(advanceTo(r, R::EndDocument));
    r.clear();
    EXPECT_EQ(r.tokenType(), R::NoToken);
    EXPECT_FALSE(r.hasError());
    r.addData(VelByteArray("<x:c/>"));
    // Positions start again at 1:0. The unbound prefix x passes without an error, which shows that
    // clear() keeps the namespace setting made above.
    EXPECT_EQ(tokens(r), (std::vector<std::string>{"SD @1:0", "SE x:c @1:6", "EE x:c @1:6", "ED @1:6"}));
}

TEST(ReaderAccessors, ManyTokensFromOneChunkAndFromEntities)
{
    // Far more tokens than one refill queues, from plain markup and from entity expansion.
    std::string entity;
    for (int i = 0; i < 100; ++i)
        entity += "<i/>";
    // The whole document is one line of ASCII, so the column equals the number of bytes read; the
    // checks at the end rely on this.
    std::string doc = "<!DOCTYPE r [<!ENTITY e '" + entity + "'>]><r>";
    for (int i = 0; i < 20000; ++i)
        doc += "<j/>";
    for (int i = 0; i < 400; ++i)
        doc += "&e;";
    doc += "</r>";
    R r{VelByteArray(doc.data(), std::int64_t(doc.size()))};
    std::size_t i = 0, j = 0;
    std::int64_t lastColumn = -1;
    bool ordered = true;
    while (!r.atEnd()) {
        if (r.readNext() != R::StartElement)
            continue;
        // The tokens of one expansion share the position after their reference, so columns may
        // repeat but must not go back. A token handed out with the position of a later one would
        // break the order.
        ordered = ordered && r.columnNumber() >= lastColumn;
        lastColumn = r.columnNumber();
        if (r.qualifiedName() == "i")
            ++i;
        else if (r.qualifiedName() == "j")
            ++j;
    }
    EXPECT_FALSE(r.hasError()) << u8(r.errorString());
    EXPECT_EQ(j, 20000u);
    // 400 references with 100 elements each.
    EXPECT_EQ(i, 40000u);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(r.columnNumber(), std::int64_t(doc.size()));
}

TEST(ReaderAccessors, DeepNestingReadsThrough)
{
    // With a million open elements, work that recursed once per level could run out of stack.
    const std::size_t depth = 1000000;
    std::string doc;
    // <e> and </e> take 7 bytes per level, and the 8 more leave room for the "x".
    doc.reserve(depth * 7 + 8);
    for (std::size_t i = 0; i < depth; ++i)
        doc += "<e>";
    doc += "x";
    for (std::size_t i = 0; i < depth; ++i)
        doc += "</e>";
    R r{VelByteArray(doc.data(), std::int64_t(doc.size()))};
    std::size_t level = 0, maxLevel = 0, ends = 0;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case R::StartElement:
            // The level is raised before the comparison, so the root counts as level 1 and the
            // deepest element as depth.
            maxLevel = std::max(maxLevel, ++level);
            break;
        case R::EndElement:
            --level;
            ++ends;
            break;
        default:
            break;
        }
    }
    EXPECT_FALSE(r.hasError()) << u8(r.errorString());
    EXPECT_EQ(maxLevel, depth);
    EXPECT_EQ(ends, depth);
    EXPECT_EQ(r.columnNumber(), std::int64_t(doc.size()));
}

} // namespace

// Positions over mixes of one- to four-byte characters and line breaks, with tokens ending at
// every offset of a run of bytes, checked against a count made byte by byte.
TEST(ReaderPositions, MatchACountMadeByteByByte)
{
    // The first four are one, two, three and four bytes long in UTF-8; the loop below picks
    // pieces[3] and pieces[0] by that order. A "\r" may also be followed by a "\n" piece and so
    // form one line break, which is why the count below works on bytes and not on pieces.
    const char *pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E", "\n", "\r\n", "\r", " "};
    std::string doc = "<r>";
    std::vector<std::size_t> tagEnds; // the byte after each <e/>
    // A fixed start makes the same document on each run, so a failing tag number can be found
    // again.
    unsigned state = 1;
    for (int t = 0; doc.size() < 40000; ++t) {
        // Runs of up to a few hundred pieces, and long ones without line breaks.
        if (t == 50 || t == 51) {
            // One run is 12000 bytes with 6000 columns and the next 3000 bytes with as many
            // columns, so bytes and columns drift apart in one and not in the other.
            for (int i = 0; i < 3000; ++i)
                doc += t == 50 ? pieces[3] : pieces[0];
        }
        // The length goes from 0 to 40, with 300 more at each seventh round: t = 41 gives none, so
        // two tags touch, and t = 49 gives 8 + 300 = 308.
        for (int i = 0, n = t % 41 + (t % 7 == 0 ? 300 : 0); i < n; ++i) {
            state = state * 1103515245u + 12345u;
            // The low bits of such a generator repeat after a few steps, so the choice is made
            // from higher ones.
            doc += pieces[(state >> 16) % 8];
        }
        doc += "<e/>";
        tagEnds.push_back(doc.size());
    }
    doc += "</r>";

    // Lines count from 1, columns and offsets from 0, the last two in UTF-16 units.
    struct Position {
        std::int64_t line = 1, column = 0, offset = 0;
    };
    std::vector<Position> expected;
    Position p;
    bool afterCR = false;
    std::size_t next = 0;
    for (std::size_t i = 0; i < doc.size() && next < tagEnds.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(doc[i]);
        // The LF of a CR LF pair starts no second line, as its CR has already done so.
        if (c == '\r' || (c == '\n' && !afterCR))
            ++p.line;
        if (c == '\r' || c == '\n') {
            p.column = 0;
            // Unlike the line, the offset counts both halves of a pair: "\r\n" adds 1 to the line
            // and 2 to the offset.
            ++p.offset;
        } else if ((c & 0xC0) != 0x80) {
            // Only the first byte of a character gets here; continuation bytes (10xxxxxx) are
            // skipped. A first byte from 0xF0 up starts a four-byte character, which takes two
            // UTF-16 units: F0 9D 84 9E adds 2 and C3 A9 adds 1.
            p.column += c >= 0xF0 ? 2 : 1;
            p.offset += c >= 0xF0 ? 2 : 1;
        }
        afterCR = c == '\r';
        // Byte i has just been counted, so p is the position after the closing > when the next
        // index is the recorded end.
        if (i + 1 == tagEnds[next]) {
            expected.push_back(p);
            ++next;
        }
    }

    VelXmlStreamReader r(VelByteArray(doc.data(), std::int64_t(doc.size())));
    std::size_t seen = 0;
    while (!r.atEnd()) {
        // The end token of each <e/> carries the position after the tag. The name test leaves out
        // the closing </r>, which has no entry in expected.
        if (r.readNext() != R::EndElement || r.name() != VelString("e"))
            continue;
        // Stops before expected[seen] could go out of range if the reader reports too many tags;
        // too few are caught by the last check.
        ASSERT_LT(seen, expected.size());
        EXPECT_EQ(r.lineNumber(), expected[seen].line) << "tag " << seen;
        EXPECT_EQ(r.columnNumber(), expected[seen].column) << "tag " << seen;
        EXPECT_EQ(r.characterOffset(), expected[seen].offset) << "tag " << seen;
        ++seen;
    }
    EXPECT_FALSE(r.hasError()) << u8(r.errorString());
    EXPECT_EQ(seen, expected.size());
}
