// The element writer's bookkeeping stays off the heap for elements of up to 8 attributes.
#include "savetestutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {
std::atomic<long> allocations{0};
}

// Counts the allocations of the whole test program (the containers, arenas and buffers of the
// writer all allocate through operator new).
void *operator new(std::size_t size)
{
    ++allocations;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// Allocations made while the record writes itself to a stream whose string has room enough.
long allocationsWhileSaving(const VelDomNode &node, std::string *text)
{
    VelString out;
    out.reserve(1 << 16);
    VelTextStream stream(&out, VelIODevice::WriteOnly);
    const long before = allocations.load();
    node.record()->save(stream, 0, 2);
    const long during = allocations.load() - before;
    stream.flush();
    *text = out.toStdString();
    return during;
}

TEST(SaveAllocation, EightAttributesWithDeclarationsNeedNoHeap)
{
    VelDomDocument doc;
    VelDomElement root = doc.createElementNS(VelString("urn:r"), VelString("r:root"));
    for (int child = 0; child < 3; ++child) {
        VelDomElement e = doc.createElement(VelString("e"));
        for (int i = 0; i < 4; ++i)
            e.setAttribute(VelString(("a" + std::to_string(i)).c_str()), VelString("v<&\""));
        // Four attributes in namespaces of their own: four declarations more, 12 entries.
        for (int i = 0; i < 4; ++i) {
            const std::string n = std::to_string(i);
            e.setAttributeNS(VelString(("urn:" + n).c_str()), VelString(("p" + n + ":b").c_str()), VelString("w"));
        }
        ASSERT_EQ(e.attributes().length(), 8);
        e.appendChild(doc.createTextNode(VelString("text")));
        root.appendChild(e);
    }
    std::string text;
    EXPECT_EQ(allocationsWhileSaving(root, &text), 0);
    const std::string element =
        "<e a0=\"v&lt;&amp;&quot;\" a1=\"v&lt;&amp;&quot;\" a2=\"v&lt;&amp;&quot;\" "
        "a3=\"v&lt;&amp;&quot;\" p0:b=\"w\" p1:b=\"w\" p2:b=\"w\" p3:b=\"w\" "
        "xmlns:p0=\"urn:0\" xmlns:p1=\"urn:1\" xmlns:p2=\"urn:2\" xmlns:p3=\"urn:3\">text</e>\n";
    EXPECT_EQ(text, "<r:root xmlns:r=\"urn:r\">\n  " + element + "  " + element + "  " + element + "</r:root>\n");
}

} // namespace
