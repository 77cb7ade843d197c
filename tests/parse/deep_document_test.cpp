// Nesting depth costs memory, never stack: build, inspect and destroy a million levels.
#include "parse_support.h"

#include <gtest/gtest.h>

namespace {

constexpr int depth = 1000000;

VelByteArray nested(int levels, bool closed)
{
    std::string text;
    text.reserve(std::size_t(levels) * 7 + 8);
    for (int i = 0; i < levels; ++i)
        text += "<d>";
    text += "<leaf/>";
    if (closed)
        for (int i = 0; i < levels; ++i)
            text += "</d>";
    return VelByteArray::fromStdString(text);
}

// Levels of "d" above the innermost node, whose name lands in *innermost.
int measureDepth(const VelDomDocument &doc, VelString *innermost)
{
    int levels = 0;
    VelDomNode n = doc.documentElement();
    while (n.nodeName() == "d") {
        ++levels;
        n = n.firstChild();
    }
    *innermost = n.nodeName();
    return levels;
}

} // namespace

TEST(DeepDocument, MillionLevelsParseAndAreDestroyed)
{
    for (const auto options : {VelDomDocument::ParseOptions(),
                               VelDomDocument::ParseOptions(VelDomDocument::ParseOption::ProcessNamespaces)}) {
        VelDomDocument doc;
        const auto outcome = doc.setContent(nested(depth, true), options);
        ASSERT_TRUE(outcome) << outcome.message;
        VelString text;
        EXPECT_EQ(measureDepth(doc, &text), depth);
        EXPECT_EQ(text, "leaf");
    } // the document and its million levels go here
}

TEST(DeepDocument, MillionOpenLevelsAreKeptAfterTheError)
{
    VelDomDocument doc;
    const auto outcome = doc.setContent(nested(depth, false));
    EXPECT_FALSE(outcome);
    VelString text;
    EXPECT_EQ(measureDepth(doc, &text), depth);
    EXPECT_EQ(text, "leaf");
    doc = VelDomDocument();
    EXPECT_TRUE(doc.isNull());
}
