// Inputs the fuzz targets found. Several of these fail only under the sanitizers (the CI runs
// every test under AddressSanitizer and UndefinedBehaviorSanitizer too); each also checks the
// result that the sound behaviour gives.
#include "robustness_support.h"

#include <gtest/gtest.h>

namespace {

using ParseOption = VelDomDocument::ParseOption;

VelString saved(const char *xml, int indent = 1)
{
    VelDomDocument doc;
    const auto outcome = doc.setContent(xml);
    EXPECT_TRUE(outcome) << outcome.message;
    return doc.toString(indent);
}

} // namespace

// Writing an empty string (a processing instruction without data) copied zero units from a
// null pointer, which is undefined behaviour, both when writing and when measuring the text.
TEST(FuzzRegressions, ProcessingInstructionWithoutDataIsSaved)
{
    EXPECT_EQ(saved("<?pi?><!--before--><a/><!--after--><?pi2 x?>"),
              "<?pi ?>\n<!--before-->\n<a/>\n<!--after-->\n<?pi2 x?>\n");
    VelDomDocument doc;
    VelDomElement root = doc.createElement("r");
    doc.appendChild(root);
    root.appendChild(doc.createProcessingInstruction("t", VelString()));
    root.appendChild(doc.createComment(VelString()));
    root.appendChild(doc.createTextNode(VelString()));
    EXPECT_EQ(doc.toString(-1), "<r><?t ?>\n<!----></r>");
}

// The last thing that kept a document alive was a free node; storing that node through the
// document type's entity map made it a child of the document type, the document lost its last
// reference and died with its document type, and the document type went on using itself.
TEST(FuzzRegressions, StoringTheLastHolderOfADocumentInItsEntityMap)
{
    for (const bool notations : {false, true}) {
        VelDomDocument doc;
        ASSERT_TRUE(doc.setContent("<!DOCTYPE r [<!ENTITY e SYSTEM 'e.xml'><!NOTATION n SYSTEM 'n'>]><r/>"));
        const VelDomNode attr = doc.createAttribute("a");
        VelDomNamedNodeMap map = notations ? doc.doctype().notations() : doc.doctype().entities();
        doc = VelDomDocument(); // the free attribute now keeps the document alive
        EXPECT_EQ(map.length(), 1);
        // An attribute is no entity or notation: refused, and nothing lets go of the document.
        EXPECT_TRUE(map.setNamedItem(attr).isNull());
        EXPECT_EQ(map.length(), 1);
        EXPECT_TRUE(attr.parentNode().isNull());
        EXPECT_EQ(attr.ownerDocument().doctype().name(), "r");
        EXPECT_EQ(map.removeNamedItem("e").isNull(), notations); // the map still works
        EXPECT_EQ(attr.nodeName(), "a");
    }
    // The same with a node the document type takes: stored, it lets go of the document, and
    // with it of the document type; the map then reaches nothing.
    for (const bool notations : {false, true}) {
        VelDomDocument doc;
        ASSERT_TRUE(doc.setContent("<!DOCTYPE r [<!ENTITY e SYSTEM 'e.xml'><!NOTATION n SYSTEM 'n'>]><r/>"));
        const VelDomNode element = doc.createElement("x");
        VelDomNamedNodeMap map = notations ? doc.doctype().notations() : doc.doctype().entities();
        doc = VelDomDocument(); // the free element now keeps the document alive
        EXPECT_EQ(map.setNamedItem(element), element);
        EXPECT_TRUE(element.parentNode().isNull());
        EXPECT_TRUE(map.setNamedItem(element).isNull());
        EXPECT_TRUE(map.removeNamedItem("e").isNull());
        EXPECT_EQ(element.nodeName(), "x");
    }
}

// The string writer kept its last buffer when it built the string: every toString of more than
// a few kilobytes leaked 64 kB.
TEST(FuzzRegressions, LongSavedTextLeavesNothingBehind)
{
    if (!robust::HeapMeter::available())
        GTEST_SKIP() << "no heap accounting in this build";
    VelDomDocument doc;
    VelDomElement root = doc.createElement("r");
    doc.appendChild(root);
    for (int i = 0; i < 2000; ++i)
        root.appendChild(doc.createElement("item")).appendChild(doc.createTextNode("some text"));
    (void)doc.toString(2); // whatever is set up once, is set up before counting
    const robust::HeapMeter heap;
    for (int round = 0; round < 3; ++round) {
        const VelString text = doc.toString(2);
        EXPECT_GT(text.size(), 40000);
    }
    EXPECT_EQ(heap.liveGrowth(), 0);
}
