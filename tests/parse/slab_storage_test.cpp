// Parsed records and their text live in slabs; records made through the API live on the heap.
// Both kinds meet in one tree, outlive the document that made them, and are given back either way
// whatever order they die in. Every slab must go back with the last record or string in it, and
// not before: the slab bytes held come back to where they started once the last holder lets go
// (a count that lost a death would keep its slab for ever, which no answer of the API shows).
#include <veldom/veldom.h>

#include "xml/dom/core/veldomnode_p.h"
#include "xml/dom/core/veldomslab_p.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// <r> with `count` elements, each with an attribute, text and a child of its own.
std::string records(int count, const std::string &tag)
{
    std::string text = "<r>";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += "<" + tag + " n='" + n + "'>text " + n + "<s>deep " + n + "</s></" + tag + ">";
    }
    return text + "</r>";
}

void expectRecord(const VelDomElement &e, int i, const char *tag)
{
    const VelString n = VelString::number(i);
    EXPECT_EQ(e.tagName(), tag);
    EXPECT_EQ(e.attribute("n"), n);
    EXPECT_EQ(e.firstChild().nodeValue(), "text " + n);
    EXPECT_EQ(e.lastChild().firstChild().nodeValue(), "deep " + n);
}

bool inSlab(const VelDomNode &n)
{
    return VelDomSlab::slabOf(n.record()) != nullptr;
}

} // namespace

// Records the API makes for a parsed document join its tree, and parsed records move under a
// record the API made; the tree dies with both kinds in it. Whatever a handle holds stays whole,
// whichever kind its parent and children are.
TEST(SlabStorage, HeapAndSlabRecordsShareATreeAndOutliveIt)
{
    const std::size_t before = VelDomSlab::bytesHeld();
    for (const bool keepMade : {true, false}) {
        SCOPED_TRACE(keepMade ? "the made records are kept" : "the made records die with the tree");
        VelDomElement made, holder, movedOut;
        VelDomNode madeText;
        {
            VelDomDocument doc;
            ASSERT_TRUE(doc.setContent(records(400, "e")));
            VelDomElement root = doc.documentElement();
            EXPECT_TRUE(inSlab(root));

            // Made outside a parse: heap records, placed deep inside the parsed tree.
            made = doc.createElement("made");
            made.setAttribute("k", "v");
            madeText = made.appendChild(doc.createTextNode("made text"));
            EXPECT_FALSE(inSlab(made));
            EXPECT_FALSE(inSlab(madeText));
            root.childNodes().item(200).lastChild().appendChild(made);

            // A parsed record moved under one the API made.
            holder = doc.createElement("holder");
            root.appendChild(holder);
            movedOut = root.childNodes().item(7).toElement();
            EXPECT_TRUE(inSlab(movedOut));
            holder.appendChild(movedOut);
            holder.appendChild(doc.createComment("made comment"));

            // Heap strings in parsed records.
            for (int i = 0; i < 400; i += 3)
                root.childNodes().item(i).toElement().setAttribute("extra", VelString::number(i));
            if (!keepMade) {
                made = VelDomElement();
                madeText = VelDomNode();
            }
        }
        if (keepMade) {
            // The parsed parent died: the made records are free and whole.
            EXPECT_TRUE(made.parentNode().isNull());
            EXPECT_EQ(made.attribute("k"), "v");
            EXPECT_EQ(madeText.nodeValue(), "made text");
            EXPECT_EQ(madeText.parentNode(), made);
        }
        EXPECT_TRUE(holder.parentNode().isNull());
        EXPECT_EQ(holder.lastChild().nodeValue(), "made comment");
        expectRecord(movedOut, 7, "e");
        EXPECT_EQ(movedOut.parentNode(), holder);
        EXPECT_GT(VelDomSlab::bytesHeld(), before); // movedOut's slab
        {
            // A parse in between takes every free slab it can.
            VelDomDocument other;
            ASSERT_TRUE(other.setContent(records(2000, "o")));
        }
        expectRecord(movedOut, 7, "e");
        made = VelDomElement();
        madeText = VelDomNode();
        holder = VelDomElement();
        expectRecord(movedOut, 7, "e");
        EXPECT_TRUE(movedOut.parentNode().isNull());
        EXPECT_GT(VelDomSlab::bytesHeld(), before);
        movedOut = VelDomElement();
        EXPECT_EQ(VelDomSlab::bytesHeld(), before);
    }
}

// Survivors of every kind (handles to records at every depth, attributes, kept strings) keep
// their slabs, and give them back in whatever order they go.
TEST(SlabStorage, EverySlabGoesBackWithItsLastRecordOrString)
{
    const std::size_t before = VelDomSlab::bytesHeld();
    std::mt19937 random(7);
    for (int round = 0; round < 4; ++round) {
        std::vector<VelDomNode> nodes;
        std::vector<std::string> nodeExpected;
        std::vector<VelString> strings;
        std::vector<std::string> expected;
        {
            VelDomDocument doc;
            ASSERT_TRUE(doc.setContent(records(3000, "e")));
            int i = 0;
            const auto keep = [&](const VelDomNode &n) {
                nodes.push_back(n);
                nodeExpected.push_back(n.nodeName().toStdString() + "=" + n.nodeValue().toStdString());
            };
            for (VelDomNode e = doc.documentElement().firstChild(); !e.isNull(); e = e.nextSibling(), ++i) {
                switch ((i * 7 + round) % 41) {
                case 0:
                    keep(e);
                    break;
                case 1:
                    keep(e.firstChild());
                    break;
                case 2:
                    keep(e.lastChild().firstChild());
                    break;
                case 3:
                    keep(e.toElement().attributeNode("n"));
                    break;
                case 4:
                    strings.push_back(e.lastChild().firstChild().nodeValue());
                    expected.push_back("deep " + std::to_string(i));
                    break;
                case 5:
                    strings.push_back(e.toElement().attribute("n"));
                    expected.push_back(std::to_string(i));
                    break;
                default:
                    break;
                }
            }
            if (round % 2) {
                ASSERT_TRUE(doc.setContent(records(100, "replaced")));
            }
        }
        ASSERT_GT(nodes.size(), 200u);
        ASSERT_GT(strings.size(), 100u);
        EXPECT_GT(VelDomSlab::bytesHeld(), before);
        std::vector<std::size_t> order(nodes.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::shuffle(order.begin(), order.end(), random);
        for (std::size_t k = 0; k < strings.size(); ++k)
            EXPECT_EQ(strings[k].toStdString(), expected[k]);
        for (const std::size_t k : order) {
            EXPECT_EQ(nodes[k].nodeName().toStdString() + "=" + nodes[k].nodeValue().toStdString(), nodeExpected[k]);
            nodes[k] = VelDomNode();
        }
        for (std::size_t k = 0; k < strings.size(); ++k)
            EXPECT_EQ(strings[k].toStdString(), expected[k]);
        strings.clear();
        EXPECT_EQ(VelDomSlab::bytesHeld(), before) << "round " << round;
    }
}

// A text record takes its room before its string is decoded, so the two can lie apart: the
// string in a fresh slab when it does not fit the room left after the record, or on the heap when
// it is too long for any slab. Texts of every length around those bounds (some decoding to fewer
// units than bytes) keep their values, survive the document, and give every slab back; so do
// those of a parse that fails part way.
TEST(SlabStorage, TextRecordsAndTheirStringsWhereverEachFoundRoom)
{
    const std::size_t before = VelDomSlab::bytesHeld();
    std::string doc = "<r>";
    std::vector<std::string> texts;
    for (int length = 1; length < 2600; length += 37) {
        std::string t;
        for (int k = 0; int(t.size()) < length; ++k)
            t += (k % 5 == 4 && length % 3 == 0) ? "\xc3\xa9" : std::string(1, char('a' + (k + length) % 26));
        texts.push_back(t);
        doc += "<e>" + t + "</e><f/>";
    }
    doc += "</r>";
    // Repeated, so that every length meets the end of some slab.
    std::string all = "<all>";
    for (int copy = 0; copy < 40; ++copy)
        all += doc;
    all += "</all>";
    std::vector<VelDomNode> keptNodes;
    std::vector<VelString> keptStrings;
    std::vector<std::string> keptExpected, stringExpected;
    {
        VelDomDocument parsed;
        ASSERT_TRUE(parsed.setContent(all));
        int i = 0;
        for (VelDomNode r = parsed.documentElement().firstChild(); !r.isNull(); r = r.nextSibling()) {
            std::size_t k = 0;
            for (VelDomNode e = r.firstChild(); !e.isNull(); e = e.nextSibling().nextSibling(), ++k, ++i) {
                ASSERT_LT(k, texts.size());
                const VelDomNode text = e.firstChild();
                ASSERT_TRUE(text.isText());
                ASSERT_EQ(text.nodeValue(), VelString::fromUtf8(texts[k]));
                if (i % 11 == 3) {
                    keptNodes.push_back(text);
                    keptExpected.push_back(texts[k]);
                } else if (i % 11 == 7) {
                    keptStrings.push_back(text.nodeValue());
                    stringExpected.push_back(texts[k]);
                }
            }
            EXPECT_EQ(k, texts.size());
        }
        EXPECT_GT(VelDomSlab::bytesHeld(), before);
        // A fault after many texts: the part built dies with the parse.
        EXPECT_FALSE(parsed.setContent(all.substr(0, all.size() - 3) + "</x>"));
    }
    ASSERT_FALSE(keptNodes.empty());
    ASSERT_FALSE(keptStrings.empty());
    for (std::size_t k = 0; k < keptNodes.size(); ++k)
        EXPECT_EQ(keptNodes[k].nodeValue().toStdString(), keptExpected[k]);
    for (std::size_t k = 0; k < keptStrings.size(); ++k)
        EXPECT_EQ(keptStrings[k].toStdString(), stringExpected[k]);
    keptNodes.clear();
    for (std::size_t k = 0; k < keptStrings.size(); ++k)
        EXPECT_EQ(keptStrings[k].toStdString(), stringExpected[k]);
    keptStrings.clear();
    EXPECT_EQ(VelDomSlab::bytesHeld(), before);
}

// A deep tree dies children first: the elements made on the way down and the text made on the
// way back up lie in different slabs and die by turns, across many slabs. Each goes back once
// its last record or string does, with survivors kept at several depths.
TEST(SlabStorage, ANestedTreeGivesBackSlabsWhoseRecordsDieByTurns)
{
    const std::size_t before = VelDomSlab::bytesHeld();
    constexpr int depth = 6000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<e n='" + std::to_string(i) + "'>";
    for (int i = depth - 1; i >= 0; --i)
        text += "</e>after " + std::to_string(i);
    text = "<r>" + text + "</r>";
    for (const int keepEvery : {0, 997}) {
        SCOPED_TRACE(keepEvery);
        std::vector<VelDomNode> kept;
        std::vector<VelString> keptText;
        std::vector<int> keptIndex;
        {
            VelDomDocument doc;
            ASSERT_TRUE(doc.setContent(text));
            int i = 0;
            for (VelDomNode e = doc.documentElement().firstChild(); !e.isNull(); e = e.firstChild(), ++i) {
                if (keepEvery && i % keepEvery == 5) {
                    kept.push_back(e);
                    keptText.push_back(e.nextSibling().nodeValue());
                    keptIndex.push_back(i);
                }
            }
            ASSERT_EQ(i, depth);
            EXPECT_GT(VelDomSlab::bytesHeld(), before + 4 * VelDomSlab::slabBytes);
        }
        for (std::size_t k = 0; k < kept.size(); ++k) {
            SCOPED_TRACE(keptIndex[k]);
            // The shallowest survivor is detached; it keeps its subtree, so the others keep
            // their parents.
            if (k == 0) {
                EXPECT_TRUE(kept[k].parentNode().isNull());
            } else {
                EXPECT_EQ(kept[k].parentNode().toElement().attribute("n"), VelString::number(keptIndex[k] - 1));
            }
            EXPECT_EQ(kept[k].toElement().attribute("n"), VelString::number(keptIndex[k]));
            EXPECT_EQ(kept[k].lastChild().nodeValue(), "after " + VelString::number(keptIndex[k] + 1));
            EXPECT_EQ(keptText[k], "after " + VelString::number(keptIndex[k]));
        }
        EXPECT_EQ(kept.empty(), VelDomSlab::bytesHeld() == before);
        kept.clear();
        keptText.clear();
        EXPECT_EQ(VelDomSlab::bytesHeld(), before);
    }
}

// A tree larger than the resident part of the pool of free slabs (16 MiB): the slabs past it
// are pooled with their pages lent to the system, or, past a pool that the tree outgrows, go
// back with their pages given back; either way the next parses take them again while survivors
// of the first tree keep theirs. Two trees kept at once show that no pooled slab is handed out
// twice.
TEST(SlabStorage, ATreeLargerThanThePoolIsParsedAgainOverItsOwnSlabs)
{
    constexpr int count = 200000;
    const std::string text = records(count, "e");
    for (const std::size_t poolSlabs : {std::size_t(0), std::size_t(512)}) {
        SCOPED_TRACE(poolSlabs ? "a pool the tree outgrows" : "the default pool");
        VelDomSlab::limitPool(poolSlabs);
        const std::size_t before = VelDomSlab::bytesHeld();
        std::vector<VelDomElement> kept;
        std::vector<int> keptIndex;
        std::size_t peak = 0;
        {
            VelDomDocument doc;
            ASSERT_TRUE(doc.setContent(text));
            peak = VelDomSlab::bytesHeld() - before;
            int i = 0;
            for (VelDomNode e = doc.documentElement().firstChild(); !e.isNull(); e = e.nextSibling(), ++i) {
                if (i % 9973 == 11) {
                    kept.push_back(e.toElement());
                    keptIndex.push_back(i);
                }
            }
        }
        ASSERT_GT(peak, std::size_t(80) << 20) << "the tree must outgrow the pool's resident part";
        for (int round = 0; round < 2; ++round) {
            VelDomDocument first, second;
            ASSERT_TRUE(first.setContent(text));
            ASSERT_TRUE(second.setContent(text));
            for (VelDomDocument *doc : {&first, &second}) {
                int i = 0;
                for (VelDomNode e = doc->documentElement().firstChild(); !e.isNull(); e = e.nextSibling(), ++i) {
                    if (i % 4999 == 7 || i == count - 1)
                        expectRecord(e.toElement(), i, "e");
                }
                EXPECT_EQ(i, count);
            }
            for (std::size_t k = 0; k < kept.size(); ++k)
                expectRecord(kept[k], keptIndex[k], "e");
        }
        kept.clear();
        EXPECT_EQ(VelDomSlab::bytesHeld(), before);
    }
    VelDomSlab::limitPool(0);
}

#if defined(__SANITIZE_ADDRESS__)
// A record that died in a slab kept alive by its neighbour stays poisoned.
TEST(SlabStorageDeathTest, ADeadRecordStaysPoisonedWhileItsSlabLives)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            VelDomNode kept;
            const volatile int *deadLine = nullptr;
            {
                VelDomDocument doc;
                if (!doc.setContent(VelString("<r><a>one</a><b>two</b></r>")))
                    std::abort();
                kept = doc.documentElement().firstChild();
                deadLine = &doc.documentElement().lastChild().record()->lineNumber;
            }
            if (!VelDomSlab::slabOf(kept.record()))
                std::abort();
            volatile int line = *deadLine;
            (void)line;
        },
        "use-after-poison");
}
#endif

#if !defined(__SANITIZE_ADDRESS__)
// Under a limit on address space that leaves no room for the slab range, a parse still builds
// the whole tree, node by node from the heap, and it dies cleanly. A fresh process: the range is
// reserved once, by the first parse.
TEST(SlabStorageDeathTest, ARefusedRangeLeavesParsesOnTheHeap)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            long pages = 0;
            if (FILE *f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%ld", &pages) != 1)
                    pages = 0;
                std::fclose(f);
            }
            if (pages <= 0)
                std::exit(3);
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(96) << 20);
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                std::exit(4);
            {
                VelDomDocument doc;
                if (!doc.setContent(VelByteArray(records(3000, "e").c_str())))
                    std::exit(5);
                const VelDomNodeList list = doc.documentElement().childNodes();
                if (list.count() != 3000)
                    std::exit(6);
                for (int i = 0; i < 3000; i += 499) {
                    const VelDomElement e = list.item(i).toElement();
                    if (e.attribute("n") != VelString::number(i) ||
                        e.firstChild().nodeValue() != "text " + VelString::number(i) || inSlab(e))
                        std::exit(7);
                }
            }
            std::exit(VelDomSlab::bytesHeld() == 0 ? 0 : 8);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif
