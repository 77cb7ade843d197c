// The release queue of a thread holds the document references that dying free nodes dropped
// until the nodes are gone. Free nodes of many documents dying in one drain take it past its
// inline entries; every document must still die exactly once, after its nodes.
#include "robustness_support.h"

#include "xml/dom/core/veldomnode_p.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void freeNodesDyingInOneDrain(int documents)
{
    std::vector<VelDomNode> freeNodes;
    for (int i = 0; i < documents; ++i) {
        VelDomDocument doc;
        // Two free nodes each: the second drops a second reference on the same document.
        freeNodes.push_back(doc.createElement("e"));
        freeNodes.push_back(doc.createTextNode("t"));
    } // each document is now held by its free nodes alone
    for (const VelDomNode &n : freeNodes)
        ASSERT_FALSE(n.ownerDocument().isNull());
    const VelDomNodePrivate::ReleaseScope scope; // nothing dies before it ends
    freeNodes.clear();
} // every node, then every document, dies here

} // namespace

TEST(ReleaseQueue, FreeNodesOfManyDocumentsDyingInOneDrain)
{
    freeNodesDyingInOneDrain(1); // whatever is set up once is set up before counting
    for (const int documents : {1, 8, 9, 40, 1000}) {
        SCOPED_TRACE(documents);
        const robust::HeapMeter heap;
        freeNodesDyingInOneDrain(documents);
        if (robust::HeapMeter::available()) {
            EXPECT_EQ(heap.liveGrowth(), 0);
        }
    }
}
