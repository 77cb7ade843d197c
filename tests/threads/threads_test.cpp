// Threads: handles of one shared document copied and destroyed from several threads at once
// (only the counts are shared, and they are atomic), the last handles of a document dropped on
// several threads at once, documents handed from one thread to another, separate documents
// parsed, changed and saved on separate threads at once, and parsed strings released on other
// threads than the parse's. The library keeps per-thread state (a release queue, an
// owner-document cache, the open slab scope); these runs cross it. Built with -DVELDOM_TSAN=ON
// they run under ThreadSanitizer, which reports any data race.
#include <veldom/veldom.h>

#include "xml/dom/core/veldomnode_p.h"
#include "xml/dom/core/veldomslab_p.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int threadCount = 4;

std::string sampleDocument(int seed)
{
    std::string text = "<?xml version='1.0'?><!DOCTYPE lib [<!ENTITY e SYSTEM 'e.xml'>]>"
                       "<lib xmlns='urn:lib' xmlns:x='urn:x' seed='" +
                       std::to_string(seed) + "'>";
    for (int i = 0; i < 100; ++i) {
        text += "<book id='b" + std::to_string(i) + "' x:n='" + std::to_string(i * seed) + "'><title>Title " +
                std::to_string(i) + " &amp; more</title><!--c--><?pi d?><![CDATA[raw]]></book>";
    }
    return text + "</lib>";
}

// Every node of the document, attributes, entities and the document itself included.
std::vector<VelDomNode> allNodes(const VelDomDocument &doc)
{
    std::vector<VelDomNode> nodes{doc};
    std::vector<VelDomNode> pending{doc};
    while (!pending.empty()) {
        const VelDomNode n = pending.back();
        pending.pop_back();
        const VelDomNamedNodeMap attrs = n.attributes();
        for (int i = 0; i < attrs.length(); ++i)
            nodes.push_back(attrs.item(i));
        for (VelDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling()) {
            nodes.push_back(c);
            pending.push_back(c);
        }
    }
    return nodes;
}

// Read from the records on purpose: a lost update of a shared count is off by one without a
// crash or a leak the run would see, and no API answer shows a count.
std::vector<int> countsOf(const std::vector<VelDomNode> &nodes)
{
    std::vector<int> counts;
    for (const VelDomNode &n : nodes)
        counts.push_back(n.record()->referenceCount());
    return counts;
}

// Starts every thread's work at the same moment.
class StartLine {
public:
    explicit StartLine(int parties) : m_waiting(parties) {}
    void arriveAndWait()
    {
        m_waiting.fetch_sub(1);
        while (m_waiting.load() > 0)
            std::this_thread::yield();
    }

private:
    std::atomic<int> m_waiting;
};

template <typename Work> void onThreads(int count, Work work)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back(work, t);
    for (std::thread &t : threads)
        t.join();
}

} // namespace

TEST(Threads, HandlesOfOneDocumentCopiedAndDestroyedAtOnce)
{
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent(sampleDocument(1), VelDomDocument::ParseOption::ProcessNamespaces));
    const VelString before = doc.toString();
    const std::vector<VelDomNode> shared = allNodes(doc);
    const VelDomNodeList books = doc.elementsByTagName("book");
    ASSERT_EQ(books.length(), 100); // the list's cache is built here, on this thread
    const VelDomNamedNodeMap rootAttributes = doc.documentElement().attributes();
    const std::vector<int> countsBefore = countsOf(shared);

    StartLine start(threadCount);
    onThreads(threadCount, [&](int t) {
        start.arriveAndWait();
        for (int round = 0; round < 50; ++round) {
            std::vector<VelDomNode> mine(shared.begin(), shared.end()); // copies
            std::vector<VelDomNode> more;
            for (std::size_t i = std::size_t(t); i < mine.size(); i += threadCount)
                more.push_back(mine[i]);
            for (std::size_t i = 0; i < more.size(); ++i)
                more[i] = mine[(i * 7 + std::size_t(round)) % mine.size()]; // assignments
            VelDomNodeList list = books;
            VelDomNamedNodeMap map = rootAttributes;
            VelDomNodeList list2 = list;
            list = VelDomNodeList();
            map = VelDomNamedNodeMap();
        } // and destructions
    });

    EXPECT_EQ(countsOf(shared), countsBefore);
    EXPECT_EQ(doc.toString(), before);
}

// The document and every node of it are held only by worker threads, which drop them at once:
// whichever drops last destroys the tree, with its own release queue. The node kept here ends
// as it ends when the same handles are dropped one after the other on this thread.
TEST(Threads, LastHandlesOfADocumentDroppedOnSeveralThreadsAtOnce)
{
    for (int round = 0; round < 30; ++round) {
        int expectedCount = 0;
        VelString expectedName;
        for (const bool threaded : {false, true}) {
            std::vector<std::vector<VelDomNode>> held(threadCount);
            VelDomNode survivor; // kept by this thread: outlives the document
            {
                VelDomDocument doc;
                ASSERT_TRUE(doc.setContent(sampleDocument(round)));
                const std::vector<VelDomNode> nodes = allNodes(doc);
                for (std::size_t i = 0; i < nodes.size(); ++i)
                    held[(i + std::size_t(round)) % threadCount].push_back(nodes[i]);
                // Free nodes hold their document too.
                for (int t = 0; t < threadCount; ++t)
                    held[std::size_t(t)].push_back(doc.createElement("free" + VelString::number(t)));
                survivor = nodes[nodes.size() / 2 + std::size_t(round)];
            }
            if (threaded) {
                StartLine start(threadCount);
                onThreads(threadCount, [&](int t) {
                    start.arriveAndWait();
                    held[std::size_t(t)].clear();
                });
                // The same count as when dropped on one thread: a racing release is off by one here.
                EXPECT_EQ(countsOf({survivor}), std::vector<int>{expectedCount});
                EXPECT_EQ(survivor.nodeName(), expectedName);
            } else {
                for (std::vector<VelDomNode> &h : held)
                    h.clear();
                expectedCount = countsOf({survivor}).front();
                expectedName = survivor.nodeName();
                EXPECT_FALSE(expectedName.isEmpty());
            }
            EXPECT_TRUE(survivor.ownerDocument().isNull()); // the document is gone
        }
    }
}

// A document made on one thread, changed on a second, destroyed on a third (one at a time):
// per-thread caches must not keep anything of it.
TEST(Threads, DocumentsHandedFromThreadToThread)
{
    VelDomDocument doc;
    VelDomElement kept;
    std::thread([&] {
        ASSERT_TRUE(doc.setContent(sampleDocument(3)));
        kept = doc.documentElement().firstChildElement();
    }).join();
    std::thread([&] {
        VelDomElement root = doc.documentElement();
        root.removeChild(kept);
        root.appendChild(kept); // the last book now
        EXPECT_EQ(kept.ownerDocument(), doc);
        VelDomDocument other;
        other.appendChild(other.importNode(root, true));
        EXPECT_EQ(other.documentElement().childNodes().length(), root.childNodes().length());
    }).join();
    EXPECT_EQ(doc.documentElement().lastChild(), kept);
    std::thread([&] {
        doc = VelDomDocument(); // the tree goes; the held element stays, on its own
        EXPECT_TRUE(kept.parentNode().isNull());
        EXPECT_EQ(kept.attribute("id"), "b0");
        kept = VelDomElement();
    }).join();
    EXPECT_TRUE(doc.isNull());
}

// The text and values a parse made live in its slabs, which go back to a pool shared by all
// threads with the last string in them. Strings of documents parsed here are kept, after their
// documents die, by worker threads that check and drop them while parsing documents of their own
// (taking slabs from the pool and giving them back at the same time).
TEST(Threads, ParsedStringsReleasedOnOtherThreadsThanTheParse)
{
    for (int round = 0; round < 10; ++round) {
        std::vector<std::vector<VelString>> held(threadCount);
        std::vector<std::vector<std::string>> expected(threadCount);
        {
            VelDomDocument doc;
            const std::string text = sampleDocument(round + 10);
            if (round % 2)
                ASSERT_TRUE(doc.setContent(VelByteArray(text.data(), std::int64_t(text.size()))));
            else
                ASSERT_TRUE(doc.setContent(text));
            std::size_t i = 0;
            for (const VelDomNode &n : allNodes(doc)) {
                if (n.nodeValue().isEmpty())
                    continue;
                const std::size_t t = i++ % threadCount;
                held[t].push_back(n.nodeValue());
                expected[t].push_back(n.nodeValue().toStdString());
            }
            ASSERT_GT(i, 500u);
        }
        StartLine start(threadCount);
        onThreads(threadCount, [&](int t) {
            std::vector<VelString> &mine = held[std::size_t(t)];
            start.arriveAndWait();
            for (std::size_t k = 0; k < mine.size(); ++k) {
                if (k % 50 == 0) {
                    VelDomDocument own;
                    const std::string text = sampleDocument(t);
                    EXPECT_TRUE(own.setContent(VelByteArray(text.data(), std::int64_t(text.size()))));
                    EXPECT_EQ(own.documentElement().attribute("seed"), VelString::number(t));
                }
                EXPECT_EQ(mine[k].toStdString(), expected[std::size_t(t)][k]) << "thread " << t;
                mine[k] = VelString();
            }
        });
    }
}

// Records of a parse kept past their document die on other threads, each inside that thread's
// own tear-downs (which count deaths per slab and take them off at the end), while those threads
// parse and destroy documents of their own. Each thread holds whole subtrees of its own (and
// strings taken from them), which share slabs with the other threads' subtrees. Every slab goes
// back with its last record: the slab bytes held return to where they started, which no answer of
// the API shows.
TEST(Threads, ParsedRecordsReleasedOnOtherThreadsGiveEverySlabBack)
{
    const std::size_t before = VelDomSlab::bytesHeld();
    for (int round = 0; round < 6; ++round) {
        std::vector<std::vector<VelDomNode>> held(threadCount);
        std::vector<std::vector<VelString>> strings(threadCount);
        std::vector<std::vector<std::string>> expected(threadCount);
        {
            VelDomDocument doc;
            ASSERT_TRUE(doc.setContent(sampleDocument(round + 20)));
            int i = 0;
            for (VelDomElement book = doc.documentElement().firstChildElement(); !book.isNull();
                 book = book.nextSiblingElement(), ++i) {
                if (i % 3 == round % 3)
                    continue;
                const std::size_t t = std::size_t(i % threadCount);
                held[t].push_back(book);
                strings[t].push_back(book.firstChildElement("title").text());
                expected[t].push_back("Title " + std::to_string(i) + " & more");
            }
        }
        EXPECT_GT(VelDomSlab::bytesHeld(), before);
        StartLine start(threadCount);
        onThreads(threadCount, [&](int t) {
            std::vector<VelDomNode> &mine = held[std::size_t(t)];
            start.arriveAndWait();
            for (std::size_t k = 0; k < mine.size(); ++k) {
                if (k % 8 == 0) {
                    VelDomDocument own;
                    EXPECT_TRUE(own.setContent(sampleDocument(t)));
                }
                EXPECT_EQ(mine[k].toElement().firstChildElement("title").text().toStdString(),
                          expected[std::size_t(t)][k])
                    << "thread " << t;
                mine[k] = VelDomNode();
                EXPECT_EQ(strings[std::size_t(t)][k].toStdString(), expected[std::size_t(t)][k]);
                strings[std::size_t(t)][k] = VelString();
            }
        });
        EXPECT_EQ(VelDomSlab::bytesHeld(), before) << "round " << round;
    }
}

// Each thread parses, changes, clones and saves documents of its own, all at the same time; what
// each saves is what the same work gives on one thread.
TEST(Threads, SeparateDocumentsParsedAndSavedAtOnce)
{
    auto work = [](int seed) {
        VelDomDocument doc;
        const auto outcome = doc.setContent(sampleDocument(seed), VelDomDocument::ParseOption::ProcessNamespaces);
        if (!outcome)
            return outcome.message;
        VelDomElement root = doc.documentElement();
        const VelDomNodeList titles = doc.elementsByTagName("title");
        for (int i = 0; i < titles.length(); i += 3)
            titles.item(i).parentNode().removeChild(titles.item(i));
        root.setAttributeNS("urn:x", "x:worker", seed);
        VelDomNode copy = root.cloneNode(true);
        root.appendChild(copy);
        root.normalize();
        VelDomDocument other;
        other.appendChild(other.importNode(copy, true));
        return doc.toString(2) + other.toString(-1) + VelString::fromUtf8(std::string(doc.toByteArray(0).constData()));
    };
    std::vector<VelString> expected;
    for (int t = 0; t < threadCount; ++t)
        expected.push_back(work(t));
    std::vector<VelString> results(threadCount * 5);
    StartLine start(threadCount);
    onThreads(threadCount, [&](int t) {
        start.arriveAndWait();
        for (int round = 0; round < 5; ++round)
            results[std::size_t(t * 5 + round)] = work(t);
    });
    for (int t = 0; t < threadCount; ++t) {
        EXPECT_GT(expected[std::size_t(t)].size(), 10000);
        for (int round = 0; round < 5; ++round)
            EXPECT_EQ(results[std::size_t(t * 5 + round)], expected[std::size_t(t)]) << "thread " << t;
    }
}

// An element and its attribute outlive their document, each held by its own thread, and both
// threads let go at once: whichever goes last frees both, and neither sees the other's changes
// half made.
TEST(Threads, AnElementAndItsAttributeOutlivingTheirDocumentReleasedAtOnce)
{
    for (int round = 0; round < 200; ++round) {
        VelDomNode element, attribute;
        {
            VelDomDocument doc;
            ASSERT_TRUE(doc.setContent(VelString("<r><e a='1' b='2'>t</e></r>")));
            element = doc.documentElement().firstChild();
            attribute = element.toElement().attributeNode(round % 2 ? "a" : "b");
        }
        ASSERT_FALSE(attribute.isNull());
        std::vector<VelDomNode> held[2] = {{element}, {attribute}};
        element = VelDomNode();
        attribute = VelDomNode();
        StartLine start(2);
        onThreads(2, [&](int t) {
            start.arriveAndWait();
            held[t].clear();
        });
    }
}
