// Elements of up to 8 attributes, some needing declarations of their own, are written by the
// element writer's short path (the heap it uses is reported by bench/'s scaling program): the
// attributes come out escaped and sorted, the declarations after them.
#include "savetestutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SaveShortPath, EightAttributesWithDeclarations)
{
    VelDomDocument doc;
    VelDomElement root = doc.createElementNS(VelString("urn:r"), VelString("r:root"));
    doc.appendChild(root);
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
    const std::string element =
        "<e a0=\"v&lt;&amp;&quot;\" a1=\"v&lt;&amp;&quot;\" a2=\"v&lt;&amp;&quot;\" "
        "a3=\"v&lt;&amp;&quot;\" p0:b=\"w\" p1:b=\"w\" p2:b=\"w\" p3:b=\"w\" "
        "xmlns:p0=\"urn:0\" xmlns:p1=\"urn:1\" xmlns:p2=\"urn:2\" xmlns:p3=\"urn:3\">text</e>\n";
    EXPECT_EQ(doc.toString(2).toStdString(),
              "<r:root xmlns:r=\"urn:r\">\n  " + element + "  " + element + "  " + element + "</r:root>\n");
}

} // namespace
