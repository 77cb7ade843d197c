// The save options: off, they write what the plain overloads write; each on, it changes only
// what it names.
#include <veldom/veldom.h>

#include <gtest/gtest.h>

namespace {

const char kDocument[] = "<?pi first?><!--c--><!DOCTYPE r [<!ELEMENT r ANY><!ENTITY e 'x'>]>"
                         "<r><p>text <b>bold</b> <i/></p><list><item><deep><deeper/></deep></item></list>"
                         "<pre xml:space='preserve'> <a/> </pre></r>";

VelDomDocument document()
{
    VelDomDocument doc;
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
    EXPECT_EQ(doc.toString(options), "<!DOCTYPE r>\n<?pi first?>\n<!--c-->\n<r>\n"
                                     "  <p>text <b>bold</b> <i/></p>\n"
                                     "  <list>\n    <item>\n      <deep>\n        <deeper/>\n      </deep>\n"
                                     "    </item>\n  </list>\n  <pre xml:space=\"preserve\"> <a/> </pre>\n</r>\n");
    options.keepMixedContent = false;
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
