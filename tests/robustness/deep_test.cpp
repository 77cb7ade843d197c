// A million levels of nesting, handled on a thread whose stack is 1 MB: any recursion on the
// depth of the tree (parsing, saving, cloning, importing, text, searching, destroying) would
// overflow it at once. Memory stays linear in the number of nodes.
#include "robustness_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using robust::HeapMeter;
using ParseOption = VelDomDocument::ParseOption;
using ParseOptions = VelDomDocument::ParseOptions;

constexpr int levels = 1000000;
constexpr std::size_t smallStack = 1 << 20;

struct Shape {
    const char *name;
    std::string open;  // start tag of every level below the root
    std::string root;  // start tag of the outermost level
    std::string close; // end tag of every level
    ParseOptions options;
    const char *tag; // what every saved start tag begins with
};

const Shape shapes[] = {
    {"plain", "<d>", "<d>", "</d>", ParseOptions(ParseOption::NoParseOptions), "<d>"},
    {"namespaces, an attribute on every level", "<p:d a='1'>", "<p:d xmlns:p='urn:deep' a='1'>", "</p:d>",
     ParseOptions(ParseOption::ProcessNamespaces), "<p:d "},
    {"white space kept between levels", "\n<d>", "<d>", "</d>\n", ParseOptions(ParseOption::KeepSpacingOnlyText),
     "<d>"},
};

std::string nested(const Shape &shape, bool closed)
{
    std::string text;
    text.reserve(std::size_t(levels) * (shape.open.size() + shape.close.size()) + 64);
    text += shape.root;
    for (int i = 1; i < levels; ++i)
        text += shape.open;
    text += "<leaf>x</leaf>";
    if (closed)
        for (int i = 0; i < levels; ++i)
            text += shape.close;
    return text;
}

// Levels of elements above the first element without an element child, found by walking.
int depthOf(const VelDomNode &root, VelString *innermost)
{
    int depth = 0;
    VelDomElement e = root.toElement();
    for (;;) {
        const VelDomElement child = e.firstChildElement();
        if (child.isNull())
            break;
        ++depth;
        e = child;
    }
    *innermost = e.nodeName();
    return depth;
}

struct Results {
    VelString parseMessage;
    int parsedDepth = 0;
    VelString innermost;
    std::int64_t savedLength = -1;
    std::int64_t expectedLength = 0;
    int savedStartTags = 0;
    std::int64_t streamedBytes = -1;
    int clonedDepth = 0;
    int importedDepth = 0;
    VelString text;
    int leaves = 0;
    bool survivorAlive = false;
    std::int64_t peakBytes = 0;
};

} // namespace

TEST(DeepDocuments, MillionLevelsParseSaveCloneImportAndDieOnASmallStack)
{
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string input = nested(shape, true);
        Results r;
        robust::runOnSmallStack(smallStack, [&] {
            VelDomNode survivor;
            {
                VelDomDocument doc;
                const HeapMeter heap;
                const auto outcome = robust::parse(doc, input, shape.options);
                r.peakBytes = heap.peakGrowth();
                r.parseMessage = outcome.message;
                const VelDomElement root = doc.documentElement();
                r.parsedDepth = depthOf(root, &r.innermost);

                // Written back without indentation: every level's start tag, and without namespaces
                // exactly the markup that was read, white space included, except for the line
                // feed after the outermost level (outside the root: never kept).
                const VelString saved = doc.toString(-1);
                r.savedLength = saved.size();
                r.expectedLength = std::int64_t(input.size()) - (input.back() == '\n' ? 1 : 0);
                const VelString tag(shape.tag);
                for (std::int64_t at = saved.indexOf(tag); at >= 0; at = saved.indexOf(tag, at + tag.size()))
                    ++r.savedStartTags;

                VelBuffer buffer;
                buffer.open(VelIODevice::WriteOnly);
                {
                    VelTextStream stream(&buffer);
                    root.save(stream, 0);
                }
                r.streamedBytes = buffer.data().size();

                {
                    const VelDomNode clone = root.cloneNode(true);
                    VelString ignored;
                    r.clonedDepth = depthOf(clone, &ignored);
                }
                {
                    VelDomDocument other;
                    other.setContent("<host/>");
                    const VelDomNode imported = other.importNode(root, true);
                    other.documentElement().appendChild(imported);
                    VelString ignored;
                    r.importedDepth = depthOf(imported, &ignored);
                } // the other document and its million imported levels go here
                r.text = root.text();
                r.leaves = doc.elementsByTagName("leaf").length();
                survivor = root.elementsByTagName("leaf").item(0);
            } // the document goes here, with every level but the one still held
            r.survivorAlive =
                survivor.nodeName() == "leaf" && survivor.parentNode().isNull() && survivor.toElement().text() == "x";
        });
        EXPECT_TRUE(r.parseMessage.isEmpty()) << r.parseMessage;
        EXPECT_EQ(r.parsedDepth, levels);
        EXPECT_EQ(r.innermost, "leaf");
        EXPECT_EQ(r.savedStartTags, levels);
        if (!shape.options.testFlag(ParseOption::ProcessNamespaces)) {
            EXPECT_EQ(r.savedLength, r.expectedLength);
        }
        EXPECT_GT(r.streamedBytes, std::int64_t(levels) * 7);
        EXPECT_EQ(r.clonedDepth, levels);
        EXPECT_EQ(r.importedDepth, levels);
        // Kept white space is text too: a line feed on each side of every level below the root.
        const bool spaced = shape.options.testFlag(ParseOption::KeepSpacingOnlyText);
        const std::string feeds(spaced ? std::size_t(levels - 1) : 0, '\n');
        EXPECT_TRUE(r.text == VelString::fromUtf8(feeds + "x" + feeds)) << "text of " << r.text.size() << " units";
        EXPECT_EQ(r.leaves, 1);
        EXPECT_TRUE(r.survivorAlive);
        if (HeapMeter::available()) {
            // Linear: a bounded number of bytes per level (a few hundred are used).
            EXPECT_LT(r.peakBytes, std::int64_t(levels) * 1024) << "peak heap " << r.peakBytes;
        }
    }
}

// A document cut short a million levels down keeps everything it parsed, and still dies on a
// small stack; so does a chain built through the API, moved, cloned and normalised.
TEST(DeepDocuments, CutShortAndBuiltByHandOnASmallStack)
{
    bool cutFailed = false;
    int cutDepth = 0;
    int builtDepth = 0;
    int movedDepth = 0;
    int cloneDepth = 0;
    robust::runOnSmallStack(smallStack, [&] {
        {
            VelDomDocument doc;
            cutFailed = !robust::parse(doc, nested(shapes[0], false));
            VelString innermost;
            cutDepth = depthOf(doc.documentElement(), &innermost);
        }
        VelDomDocument doc;
        VelDomElement top = doc.createElement("top");
        doc.appendChild(top);
        VelDomElement last = top;
        for (int i = 0; i < levels; ++i) {
            VelDomElement next = doc.createElement("n");
            last.appendChild(next);
            last.appendChild(doc.createTextNode("a"));
            last.appendChild(doc.createTextNode("b"));
            last = next;
        }
        VelString innermost;
        builtDepth = depthOf(top, &innermost);
        // Move the whole chain under a new element, clone it, normalise the top, drop it all.
        VelDomElement holder = doc.createElement("holder");
        holder.appendChild(top.firstChild());
        movedDepth = depthOf(holder, &innermost);
        VelDomNode copy = holder.cloneNode(true);
        cloneDepth = depthOf(copy, &innermost);
        copy.normalize();
        doc = VelDomDocument();
        holder = VelDomElement();
        top = VelDomElement();
        copy = VelDomNode();
        last = VelDomElement();
    });
    EXPECT_TRUE(cutFailed);
    EXPECT_EQ(cutDepth, levels);
    EXPECT_EQ(builtDepth, levels);
    EXPECT_EQ(movedDepth, levels);
    EXPECT_EQ(cloneDepth, levels);
}
