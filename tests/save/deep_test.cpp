// Saving trees far deeper than the call stack could follow.
#include "savetestutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::int64_t Depth = 1000000;

class SaveDeep : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Built from the leaf up: each new parent is free, so no insertion looks at a long
        // chain of ancestors.
        doc = new VelDomDocument;
        VelDomNode chain = doc->createElement(VelString("a"));
        for (std::int64_t i = 1; i < Depth; ++i) {
            VelDomElement parent = doc->createElement(VelString("a"));
            parent.appendChild(chain);
            chain = parent;
        }
        doc->appendChild(chain);
    }
    static void TearDownTestSuite()
    {
        delete doc;
        doc = nullptr;
    }
    static VelDomDocument *doc;
};
VelDomDocument *SaveDeep::doc = nullptr;

TEST_F(SaveDeep, WithoutLineEnds)
{
    const VelString text = doc->toString(-1);
    ASSERT_EQ(text.size(), 7 * (Depth - 1) + 4);
    EXPECT_EQ(text.left(9).toStdString(), "<a><a><a>");
    EXPECT_EQ(text.mid(3 * (Depth - 1) - 3, 13).toStdString(), "<a><a/></a></");
    EXPECT_EQ(text.right(8).toStdString(), "</a></a>");
}

TEST_F(SaveDeep, WithLineEndsAndNoIndentation)
{
    const VelString text = doc->toString(0);
    ASSERT_EQ(text.size(), 9 * (Depth - 1) + 5);
    EXPECT_EQ(text.left(8).toStdString(), "<a>\n<a>\n");
    EXPECT_EQ(text.right(10).toStdString(), "</a>\n</a>\n");
}

TEST_F(SaveDeep, InsideAFragmentAndAsAnElementAlone)
{
    VelDomElement root = doc->documentElement();
    VelDomElement inner = root.firstChild().toElement();
    ASSERT_FALSE(inner.isNull());
    // The element saved alone: depth 1, no indentation under indent -1.
    VelString alone;
    {
        VelTextStream stream(&alone, VelIODevice::WriteOnly);
        inner.save(stream, -1);
    }
    EXPECT_EQ(alone.size(), 7 * (Depth - 2) + 4);

    VelDomDocumentFragment fragment = doc->createDocumentFragment();
    fragment.appendChild(inner); // moves the subtree into the fragment
    VelString text;
    {
        VelTextStream stream(&text, VelIODevice::WriteOnly);
        fragment.save(stream, -1);
    }
    EXPECT_EQ(text.size(), 7 * (Depth - 2) + 4);
    EXPECT_EQ(text.left(6).toStdString(), "<a><a>");
    root.appendChild(inner); // put it back for the other tests
    EXPECT_EQ(doc->toString(-1).size(), 7 * (Depth - 1) + 4);
}

} // namespace
