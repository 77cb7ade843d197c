// The save options: off, they write what the plain overloads write; each on, it changes only
// what it names.
#include <veldom/veldom.h>

#include <gtest/gtest.h>

namespace {

// The fixture gives each option something to act on: a processing instruction and a comment ahead
// of the doctype for doctypeInPlace, an internal subset for keepInternalSubset, a paragraph mixing
// text with elements for keepMixedContent, four nested elements for maxIndentDepth, and a pre
// element whose blanks must survive.
const char kDocument[] = "<?pi first?><!--c--><!DOCTYPE r [<!ELEMENT r ANY><!ENTITY e 'x'>]>"
                         "<r><p>text <b>bold</b> <i/></p><list><item><deep><deeper/></deep></item></list>"
                         "<pre xml:space='preserve'> <a/> </pre></r>";

VelDomDocument document()
{
    VelDomDocument doc;
    // The option keeps the blank between the b and i elements, which the expected output below
    // contains. EXPECT is used because a fatal ASSERT cannot stand in a function that returns a
    // value.
    EXPECT_TRUE(doc.setContent(VelString(kDocument), VelDomDocument::ParseOption::KeepSpacingOnlyText));
    return doc;
}

} // namespace

TEST(SaveOptions, OffTheyWriteWhatThePlainFormWrites)
{
    const VelDomDocument doc = document();
    for (const int indent : {-1, 0, 1, 4}) {
        SCOPED_TRACE(indent);
        VelDomNode::SaveOptions options;
        options.indent = indent;
        EXPECT_EQ(doc.toString(options), doc.toString(indent));
        EXPECT_EQ(doc.toByteArray(options), doc.toByteArray(indent));
        VelString viaStream;
        {
            // The inner block ends the stream's life before viaStream is compared, so nothing
            // still held in the stream can be missed.
            VelTextStream stream(&viaStream, VelIODevice::WriteOnly);
            doc.save(stream, options);
        }
        EXPECT_EQ(viaStream, doc.toString(indent));
    }
}

TEST(SaveOptions, EachChangesWhatItNames)
{
    const VelDomDocument doc = document();
    VelDomNode::SaveOptions options;
    options.indent = 2;
    options.keepMixedContent = true;
    // The paragraph holds text, so it stays on one line with its children, while the list holds
    // elements alone and is indented by two spaces a level. The doctype comes first and without
    // its subset because doctypeInPlace and keepInternalSubset are still off.
    EXPECT_EQ(doc.toString(options), "<!DOCTYPE r>\n<?pi first?>\n<!--c-->\n<r>\n"
                                     "  <p>text <b>bold</b> <i/></p>\n"
                                     "  <list>\n    <item>\n      <deep>\n        <deeper/>\n      </deep>\n"
                                     "    </item>\n  </list>\n  <pre xml:space=\"preserve\"> <a/> </pre>\n</r>\n");
    options.keepMixedContent = false;
    // The indent of 2 set above still applies. With a cap of 1, the list and everything nested in
    // it start at the same two spaces instead of moving on to four, six and eight.
    options.maxIndentDepth = 1;
    options.keepInternalSubset = true;
    options.doctypeInPlace = true;
    const VelString capped = doc.toString(options);
    EXPECT_TRUE(
        capped.startsWith(VelString("<?pi first?>\n<!--c-->\n<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY e 'x'>]>\n<r>")))
        << capped.toStdString();
    EXPECT_TRUE(capped.contains(VelString("\n  <list>\n  <item>\n  <deep>\n  <deeper/>\n  </deep>\n")))
        << capped.toStdString();
}

namespace {

// The bytes a save with the options writes in the named encoding, and the stream's status.
std::string savedIn(const VelDomNode &node, const char *encoding, const VelDomNode::SaveOptions &options,
                    VelTextStream::Status *status)
{
    VelBuffer buffer;
    EXPECT_TRUE(buffer.open(VelIODevice::WriteOnly));
    {
        VelTextStream stream(&buffer);
        stream.setEncoding(*VelStringConverter::encodingForName(encoding));
        // UseStreamEncoding makes the encoding set on the stream the one that counts; the expected
        // declarations below name it.
        node.save(stream, options, VelDomNode::UseStreamEncoding);
        // The status is read after the flush, so a failure while the last text is encoded and
        // written out is counted too.
        stream.flush();
        *status = stream.status();
    }
    return std::string(buffer.data().constData(), std::size_t(buffer.data().size()));
}

} // namespace

TEST(SaveOptions, CharacterReferencesWhereTheEncodingLacksACharacter)
{
    VelDomDocument doc;
    ASSERT_TRUE(
        doc.setContent(VelString::fromUtf8("<r a=\"\xc3\xa9\xe2\x82\xac\"><![CDATA[\xc3\xa9<\xf0\x9f\x98\x80>]]>"
                                           "caf\xc3\xa9 \xf0\x9f\x98\x80</r>")));
    VelDomNode::SaveOptions options;
    options.indent = -1;
    options.characterReferences = true;
    struct Case {
        const char *encoding;
        const char *body;
    };
    // No reference is recognised inside a CDATA section, so the section is closed before the
    // character and reopened after it. In US-ASCII the section's first character already needs a
    // reference, so nothing is opened ahead of it. ISO-8859-1 has U+00E9 but not U+20AC;
    // windows-1252 has both, the second as byte 0x80.
    const Case cases[] = {
        {"US-ASCII", "<r a=\"&#xE9;&#x20AC;\">&#xE9;<![CDATA[<]]>&#x1F600;<![CDATA[>]]>caf&#xE9; "
                     "&#x1F600;</r>"},
        {"ISO-8859-1", "<r a=\"\xe9&#x20AC;\"><![CDATA[\xe9<]]>&#x1F600;<![CDATA[>]]>caf\xe9 &#x1F600;</r>"},
        {"windows-1252", "<r a=\"\xe9\x80\"><![CDATA[\xe9<]]>&#x1F600;<![CDATA[>]]>caf\xe9 &#x1F600;</r>"},
        {"UTF-8",
         "<r a=\"\xc3\xa9\xe2\x82\xac\"><![CDATA[\xc3\xa9<\xf0\x9f\x98\x80>]]>caf\xc3\xa9 \xf0\x9f\x98\x80</r>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding);
        // Starting from the failing value means that Ok can only come from the save.
        VelTextStream::Status status = VelTextStream::WriteFailed;
        const std::string bytes = savedIn(doc, c.encoding, options, &status);
        EXPECT_EQ(status, VelTextStream::Ok);
        EXPECT_EQ(bytes, "<?xml version=\"1.0\" encoding=\"" + std::string(c.encoding) + "\"?>\n" + c.body);
        // Read back, the characters are the document's.
        VelDomDocument back;
        ASSERT_TRUE(back.setContent(VelByteArray(bytes.data(), std::int64_t(bytes.size()))));
        EXPECT_EQ(back.documentElement().attribute("a"), doc.documentElement().attribute("a"));
        // The reread tree has more nodes, since one section came back as sections and plain text.
        // Comparing the joined text checks the characters without depending on that split.
        EXPECT_EQ(back.documentElement().text(), doc.documentElement().text());
    }
    // A section's own split around "]]>" and the references together; no empty section.
    VelDomElement holder = doc.createElement("h");
    // The first value gives a reference, then a section ending in the two brackets and another
    // starting with the angle bracket. The second gives the same split with the reference last.
    // The third is a reference alone, with no section around it. The fourth, empty from the start,
    // is still written as an empty section.
    for (const char16_t *value : {u"\u00e9]]>x", u"]]>\u00e9", u"\u00e9", u""}) {
        holder.appendChild(doc.createCDATASection(VelString::fromUtf16(value)));
    }
    VelTextStream::Status held = VelTextStream::WriteFailed;
    EXPECT_EQ(savedIn(holder, "US-ASCII", options, &held),
              "<h>&#xE9;<![CDATA[]]]]><![CDATA[>x]]><![CDATA[]]]]><![CDATA[>]]>&#xE9;&#xE9;<![CDATA[]]></h>");
    EXPECT_EQ(held, VelTextStream::Ok);

    // Off, the encoder's substitute stays what it was, and the status still says so.
    options.characterReferences = false;
    // Here the start value is Ok, so that WriteFailed has to come from the substitution.
    VelTextStream::Status status = VelTextStream::Ok;
    // The last child is the text after the section. U+1F600 takes two UTF-16 units but gives a
    // single question mark.
    const std::string substituted = savedIn(doc.documentElement().lastChild(), "US-ASCII", options, &status);
    EXPECT_EQ(substituted, "caf? ?");
    EXPECT_EQ(status, VelTextStream::WriteFailed);
}

TEST(SaveOptions, CharacterReferencesStopWhereXmlAllowsNone)
{
    // Each place stops the save before the character: no substitute reaches the bytes.
    const char *const documents[] = {
        "<r>ok<!--\xc3\xa9--></r>",
        "<r>ok<?pi \xc3\xa9?></r>",
        "<r>ok<\xc3\xa9/></r>",
        "<r>ok<e \xc3\xa9=\"1\"/></r>",
        "<!DOCTYPE \xc3\xa9><\xc3\xa9>ok</\xc3\xa9>",
    };
    // The places are a comment, processing instruction data, an element name, an attribute name
    // and the doctype's name. XML recognises no character reference in them, so the character
    // cannot be written in US-ASCII at all.
    for (const char *text : documents) {
        SCOPED_TRACE(text);
        VelDomDocument doc;
        ASSERT_TRUE(doc.setContent(VelString::fromUtf8(text)));
        VelDomNode::SaveOptions options;
        options.indent = -1;
        options.characterReferences = true;
        VelTextStream::Status status = VelTextStream::Ok;
        const std::string bytes = savedIn(doc, "US-ASCII", options, &status);
        EXPECT_EQ(status, VelTextStream::WriteFailed);
        // No '?' after the declaration's own.
        EXPECT_EQ(bytes.find('?', bytes.find("?>") + 2), std::string::npos) << bytes;
        // 0xC3 is the first UTF-8 byte of the character, so this shows that it did not slip
        // through unencoded either.
        EXPECT_EQ(bytes.find('\xc3'), std::string::npos) << bytes;
    }
}

TEST(SaveOptions, OmitRedundantNamespacesKeepsEveryName)
{
    struct Case {
        const char *input;
        const char *omitted; // what the option writes for the root element
    };
    // The cases are a prefix inherited through two levels, a default namespace switched off for
    // one branch, a prefix rebound for one branch and back in its outer meaning for the sibling,
    // and a prefix that attributes alone use.
    const Case cases[] = {
        {"<p:a xmlns:p='urn:p'><p:b><p:c/></p:b></p:a>", "<p:a xmlns:p=\"urn:p\"><p:b><p:c/></p:b></p:a>"},
        {"<a xmlns='urn:d'><b xmlns=''><c/></b><d/></a>", "<a xmlns=\"urn:d\"><b xmlns=\"\"><c/></b><d/></a>"},
        {"<p:a xmlns:p='urn:p'><p:b xmlns:p='urn:q'><p:c/></p:b><p:d/></p:a>",
         "<p:a xmlns:p=\"urn:p\"><p:b xmlns:p=\"urn:q\"><p:c/></p:b><p:d/></p:a>"},
        {"<a xmlns:q='urn:q'><b q:x='1'><c q:y='2'/></b></a>",
         "<a xmlns:q=\"urn:q\"><b q:x=\"1\"><c q:y=\"2\"/></b></a>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        VelDomDocument doc;
        ASSERT_TRUE(doc.setContent(VelString(c.input), VelDomDocument::ParseOption::ProcessNamespaces));
        VelDomNode::SaveOptions options;
        options.indent = -1;
        options.omitRedundantNamespaces = true;
        VelString omitted;
        {
            VelTextStream stream(&omitted, VelIODevice::WriteOnly);
            doc.documentElement().save(stream, options);
        }
        EXPECT_EQ(omitted, VelString(c.omitted));
        // Every element keeps its namespace when read back.
        VelDomDocument back;
        ASSERT_TRUE(back.setContent(omitted, VelDomDocument::ParseOption::ProcessNamespaces));
        const auto original = doc.elementsByTagName("*");
        const auto reread = back.elementsByTagName("*");
        // This has to be fatal: the loop pairs the elements by index, so the lists must be equally
        // long.
        ASSERT_EQ(original.size(), reread.size());
        for (int i = 0; i < original.size(); ++i)
            EXPECT_EQ(reread.item(i).namespaceURI(), original.item(i).namespaceURI()) << i;
        // A subtree saved alone declares what it needs itself.
        const VelDomNode inner = doc.documentElement().firstChild().firstChild();
        // The guard passes over subtrees in no namespace. In the second and fourth cases the inner
        // c element has none, so the check runs for the first and third, where it is in urn:p and
        // urn:q.
        if (inner.isElement() && !inner.namespaceURI().isEmpty()) {
            VelString alone;
            {
                VelTextStream stream(&alone, VelIODevice::WriteOnly);
                inner.save(stream, options);
            }
            EXPECT_TRUE(alone.contains(VelString("xmlns"))) << alone.toStdString();
        }
    }
}
