// Readers of a parsed tree defer the shares they give back: each thread keeps one pending entry
// for one arena, flushed when it moves to another arena, when a document is sealed or torn down
// on it, and at its exit. These runs cross that entry between threads and documents; what shows
// the outcome is which way each tree went (whole or walked) and the slab bytes held once the
// last holder let go. A pending entry left behind for good would keep its arena (a leak the
// sanitizer build reports); one taken off twice would free what a reader still holds.
#include <veldom/veldom.h>

#include "xml/dom/core/veldomslab_p.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string sample(int seed)
{
    std::string text = "<r>";
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i);
        text += "<e>text " + n + " of " + std::to_string(seed) + "<s>deep " + n + "</s><!--c " + n + "--></e>";
    }
    return text + "</r>";
}

std::unique_ptr<VelDomDocument> parsed(int seed)
{
    auto doc = std::make_unique<VelDomDocument>();
    const std::string text = sample(seed);
    EXPECT_TRUE(doc->setContent(VelByteArray(text.data(), (long long)text.size())));
    return doc;
}

long long whole()
{
    return VelDomSlab::wholeReleases();
}

// Every node's name and value through handles and string copies that are let go.
std::size_t readAll(const VelDomDocument &doc)
{
    std::size_t units = 0;
    std::vector<VelDomNode> stack{doc.documentElement()};
    while (!stack.empty()) {
        VelDomNode n = stack.back();
        stack.pop_back();
        const VelString value = n.nodeValue();
        const VelString copy = value;
        units += std::size_t(n.nodeName().size() + copy.size());
        for (VelDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling())
            stack.push_back(c);
    }
    return units;
}

// The text of child `i` of the root: "text i of seed".
VelDomNode textOf(const VelDomDocument &doc, int i)
{
    return doc.documentElement().childNodes().item(i).firstChild();
}

std::string expectedText(int i, int seed)
{
    return "text " + std::to_string(i) + " of " + std::to_string(seed);
}

// One thread waits for the other's step.
class Turns {
public:
    void reach(int step)
    {
        std::lock_guard<std::mutex> lock(mutex);
        reached = step;
        changed.notify_all();
    }
    void await(int step)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return reached >= step; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int reached = 0;
};

} // namespace

// A reader thread reads the whole tree and keeps a node and a string; the document dies on
// another thread meanwhile. The tree is walked (the reader's gives may still be pending), what
// the reader kept reads as before, and once the reader let go and ended every slab is back.
// Also with the reader holding nothing when the document dies: its pending gives alone make
// the tree walk, and they end the arena when it exits.
TEST(DeferredShares, AReaderOnOneThreadAndTheTearDownOnAnother)
{
    const std::size_t held = VelDomSlab::bytesHeld();
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "reader keeps a node and a string" : "reader keeps nothing");
        auto doc = parsed(1);
        const long long before = whole();
        Turns turns;
        std::thread reader([&] {
            EXPECT_GT(readAll(*doc), 4000u);
            VelDomNode node = keep ? doc->documentElement().childNodes().item(120) : VelDomNode();
            VelString text = keep ? textOf(*doc, 7).nodeValue() : VelString();
            turns.reach(1);
            turns.await(2);
            if (keep) {
                EXPECT_TRUE(node.parentNode().isNull());
                EXPECT_EQ(node.firstChild().nodeValue().toStdString(), expectedText(120, 1));
                EXPECT_EQ(node.firstChild().nextSibling().firstChild().nodeValue(), "deep 120");
                EXPECT_EQ(text.toStdString(), expectedText(7, 1));
            }
        });
        turns.await(1);
        doc.reset();
        EXPECT_EQ(whole(), before);
        turns.reach(2);
        reader.join();
        EXPECT_EQ(VelDomSlab::bytesHeld(), held);
    }
}

// A thread reads two documents in turn, so its entry moves from one arena to the other and
// back. Where both die on that thread, each goes whole (the tear-down flushes the entry). Where
// they die on another thread while the reader still lives, the one its entry left goes whole
// and the one it is on is walked; after the reader ended, nothing is held.
TEST(DeferredShares, AReaderMovingBetweenTwoDocuments)
{
    const std::size_t held = VelDomSlab::bytesHeld();
    {
        auto a = parsed(1);
        auto b = parsed(2);
        const long long before = whole();
        for (int round = 0; round < 3; ++round) {
            EXPECT_GT(readAll(*a), 4000u);
            EXPECT_GT(readAll(*b), 4000u);
            EXPECT_EQ(textOf(*a, round).nodeValue().toStdString(), expectedText(round, 1));
            EXPECT_EQ(textOf(*b, round).nodeValue().toStdString(), expectedText(round, 2));
        }
        a.reset();
        EXPECT_EQ(whole(), before + 1);
        b.reset();
        EXPECT_EQ(whole(), before + 2);
        EXPECT_EQ(VelDomSlab::bytesHeld(), held);
    }
    {
        auto a = parsed(3);
        auto b = parsed(4);
        const long long before = whole();
        Turns turns;
        std::thread reader([&] {
            EXPECT_GT(readAll(*b), 4000u);
            EXPECT_GT(readAll(*a), 4000u);
            EXPECT_GT(readAll(*b), 4000u); // the entry ends on b
            turns.reach(1);
            turns.await(2);
        });
        turns.await(1);
        a.reset();
        EXPECT_EQ(whole(), before + 1);
        b.reset();
        EXPECT_EQ(whole(), before + 1);
        turns.reach(2);
        reader.join();
        EXPECT_EQ(VelDomSlab::bytesHeld(), held);
    }
}

// A thread that read a document and ended before the document died leaves nothing pending:
// the tree goes whole. So does one whose last give comes from a thread-local holder destroyed
// after the thread's own flush at exit (that give is taken off at once).
TEST(DeferredShares, AReaderThatEndedFirstLeavesTheTreeWhole)
{
    const std::size_t held = VelDomSlab::bytesHeld();
    auto doc = parsed(5);
    long long before = whole();
    std::thread([&] {
        EXPECT_GT(readAll(*doc), 4000u);
        EXPECT_EQ(textOf(*doc, 3).nodeValue().toStdString(), expectedText(3, 5));
    }).join();
    doc.reset();
    EXPECT_EQ(whole(), before + 1);
    EXPECT_EQ(VelDomSlab::bytesHeld(), held);

    struct Holder {
        VelDomNode node;
        VelString text;
    };
    doc = parsed(6);
    before = whole();
    std::thread([&] {
        // Made before the thread's first share, so destroyed after its exit flush.
        thread_local Holder holder;
        holder.node = textOf(*doc, 9);
        holder.text = holder.node.nodeValue();
        EXPECT_GT(readAll(*doc), 4000u);
    }).join();
    doc.reset();
    EXPECT_EQ(whole(), before + 1);
    EXPECT_EQ(VelDomSlab::bytesHeld(), held);
}

// Handles and string copies taken and let go in orders that make the thread's pending gives
// rise and fall across zero (takes cancelling pending gives, then taking from the counter
// itself, and back), on one document or moving to another between. All let go: the tree goes
// whole. One still held: it is walked, and what is held reads as before.
TEST(DeferredShares, PendingGivesRiseAndFallAcrossZero)
{
    struct Case {
        const char *what;
        // Steps: a positive k takes k handles and k string copies, a negative one lets go of as
        // many (last taken first), 0 reads the other document (the entry moves there and back).
        std::vector<int> steps;
    };
    const std::vector<Case> cases = {
        {"take all, let go of all", {40, -40}},
        {"saw-tooth", {5, -3, 6, -8, 10, -2, -8}},
        {"let go below what was taken again", {20, -15, 10, -12, 4, -7}},
        {"moving to another document between", {12, 0, -6, 9, 0, -15}},
        {"one by one", {1, -1, 1, 1, -1, 1, -2}},
    };
    const std::size_t held = VelDomSlab::bytesHeld();
    for (const Case &c : cases) {
        for (const bool keepOne : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (keepOne ? ", one kept" : ""));
            auto doc = parsed(7);
            auto other = parsed(8);
            const long long before = whole();
            std::vector<VelDomNode> nodes;
            std::vector<VelString> strings;
            std::vector<int> at;
            int next = 0;
            for (const int step : c.steps) {
                if (step == 0) {
                    EXPECT_GT(readAll(*other), 4000u);
                    continue;
                }
                for (int k = 0; k < step; ++k) {
                    nodes.push_back(textOf(*doc, next));
                    strings.push_back(nodes.back().nodeValue());
                    at.push_back(next++);
                }
                for (int k = 0; k < -step; ++k) {
                    ASSERT_FALSE(nodes.empty());
                    EXPECT_EQ(strings.back().toStdString(), expectedText(at.back(), 7));
                    nodes.pop_back();
                    strings.pop_back();
                    at.pop_back();
                }
            }
            ASSERT_TRUE(nodes.empty());
            const VelString kept = keepOne ? textOf(*doc, 150).nodeValue() : VelString();
            doc.reset();
            EXPECT_EQ(whole(), keepOne ? before : before + 1);
            if (keepOne) {
                EXPECT_EQ(kept.toStdString(), expectedText(150, 7));
            }
            other.reset();
            EXPECT_EQ(whole(), keepOne ? before + 1 : before + 2);
        }
        EXPECT_EQ(VelDomSlab::bytesHeld(), held);
    }
}
