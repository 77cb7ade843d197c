// Sequences of API calls that the fuzz target found to leave records alive after every handle
// was dropped: counted references that formed a cycle. Each runs in a scope and checks that
// the heap is back where it was once the scope has ended (LeakSanitizer reports them too).
#include "robustness_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

void expectNothingLeft(const std::function<void()> &sequence)
{
    if (!robust::HeapMeter::available())
        GTEST_SKIP() << "no heap accounting in this build";
    sequence(); // once, so that whatever is set up once is there before counting
    const robust::HeapMeter heap;
    sequence();
    EXPECT_EQ(heap.liveGrowth(), 0) << "bytes left alive";
}

const char *const withDeclarations = "<!DOCTYPE r [<!ENTITY e SYSTEM 'e.xml'><!NOTATION n SYSTEM 'n'>]><r/>";

} // namespace

// A document made from another document's document type shares that record; inserting the new
// document below the shared document type made the two hold each other.
TEST(OwnershipCycles, DocumentInsertedIntoTheDocumentTypeItShares)
{
    expectNothingLeft([] {
        VelDomDocument first;
        first.setContent(withDeclarations);
        VelDomDocument second(first.doctype());
        VelDomNode type = second.doctype();
        EXPECT_TRUE(type.appendChild(second).isNull()) << "a document is no child";
    });
}

TEST(OwnershipCycles, DocumentStoredInTheMapsOfTheDocumentTypeItShares)
{
    for (const bool notations : {false, true}) {
        expectNothingLeft([&] {
            VelDomDocument first;
            first.setContent(withDeclarations);
            VelDomDocument second(first.doctype());
            first = VelDomDocument(); // the shared document type outlives its first document
            VelDomNamedNodeMap map = notations ? second.doctype().notations() : second.doctype().entities();
            EXPECT_TRUE(map.setNamedItemNS(second).isNull());
        });
    }
}

// A document that shares another's document type, inserted as a child of that other document
// after it was parsed again (which gave it a new document type): the old document type, now
// free, holds its document. A document is refused as a child anywhere.
TEST(OwnershipCycles, DocumentInsertedIntoTheDocumentWhoseTypeItShares)
{
    expectNothingLeft([] {
        VelDomDocument first;
        first.setContent(withDeclarations);
        VelDomDocument second(first.doctype());
        first.setContent("");
        EXPECT_TRUE(first.appendChild(second).isNull());
    });
    expectNothingLeft([] {
        VelDomDocument first;
        first.setContent(withDeclarations);
        VelDomDocument second(first.doctype());
        first.setContent(VelString("<r/>"), VelDomDocument::ParseOption::ProcessNamespaces);
        EXPECT_TRUE(first.documentElement().appendChild(second).isNull());
        VelDomDocumentFragment fragment = first.createDocumentFragment();
        EXPECT_TRUE(fragment.appendChild(second).isNull());
        EXPECT_TRUE(first.documentElement().insertBefore(second, VelDomNode()).isNull());
        EXPECT_TRUE(first.replaceChild(second, first.documentElement()).isNull());
    });
}

// The document type a document was parsed with, moved below a free node of a document that
// shares it (made from it before the first document was parsed again).
TEST(OwnershipCycles, SharedDocumentTypeMovedBelowAFreeNodeOfItsOtherDocument)
{
    for (const bool fromBytes : {false, true}) {
        expectNothingLeft([&] {
            VelDomDocument first;
            first.setContent(withDeclarations);
            VelDomDocument second(first.doctype());
            if (fromBytes)
                first.setContent(VelByteArray(""));
            else
                first.setContent(VelString(""));
            {
                VelDomElement free = second.createElement("free");
                EXPECT_FALSE(free.appendChild(first.doctype()).isNull());
            }
            // Let go of by the free element, it is the first document's document type again.
            EXPECT_TRUE(first.doctype().ownerDocument() == first);
            EXPECT_TRUE(second.doctype().ownerDocument() == first);
        });
    }
}
