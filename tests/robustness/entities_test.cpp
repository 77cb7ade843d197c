// Entity bombs and entity chains: a clear error, bounded memory, and no stack overflow.
#include "robustness_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using robust::HeapMeter;
using ParseOption = VelDomDocument::ParseOption;
using ParseOptions = VelDomDocument::ParseOptions;

const ParseOptions bothNamespaceModes[] = {ParseOptions(ParseOption::NoParseOptions),
                                           ParseOptions(ParseOption::ProcessNamespaces)};

// Ten levels of ten references: 10^10 copies of "lol", 30 GB of text, from under 1 kB.
std::string laughDeclarations()
{
    std::string decls = "<!ENTITY lol0 'lol'>\n";
    for (int i = 1; i <= 10; ++i) {
        decls += "<!ENTITY lol" + std::to_string(i) + " '";
        for (int k = 0; k < 10; ++k)
            decls += "&lol" + std::to_string(i - 1) + ";";
        decls += "'>\n";
    }
    return decls;
}

// One 40 kB entity used 40,000 times: 1.6 GB of text from 200 kB, without any nesting.
std::string blowupDeclaration()
{
    return "<!ENTITY a '" + std::string(40000, 'a') + "'>";
}

std::string blowupReferences()
{
    std::string refs;
    for (int i = 0; i < 40000; ++i)
        refs += "&a;";
    return refs;
}

struct Bomb {
    const char *name;
    std::string document;
};

std::vector<Bomb> bombs()
{
    return {
        {"billion laughs in content", "<!DOCTYPE r [" + laughDeclarations() + "]><r>&lol10;</r>"},
        {"billion laughs in an attribute", "<!DOCTYPE r [" + laughDeclarations() + "]><r a='&lol10;'/>"},
        {"billion laughs in a default attribute",
         "<!DOCTYPE r [" + laughDeclarations() + "<!ATTLIST r a CDATA '&lol10;'>]><r/>"},
        {"quadratic blowup in content", "<!DOCTYPE r [" + blowupDeclaration() + "]><r>" + blowupReferences() + "</r>"},
        {"quadratic blowup in an attribute",
         "<!DOCTYPE r [" + blowupDeclaration() + "]><r a='" + blowupReferences() + "'/>"},
    };
}

// Text held by the document: what an expansion managed to deliver.
std::int64_t textUnits(const VelDomDocument &doc)
{
    std::int64_t units = 0;
    VelDomNode n = doc.documentElement();
    while (!n.isNull()) {
        if (n.isText())
            units += n.nodeValue().size();
        const VelDomNamedNodeMap attrs = n.attributes();
        for (int i = 0; i < attrs.length(); ++i)
            units += attrs.item(i).nodeValue().size();
        VelDomNode next = n.firstChild();
        while (next.isNull() && !n.isNull()) {
            next = n.nextSibling();
            if (next.isNull())
                n = n.parentNode();
        }
        n = next;
    }
    return units;
}

// A chain e0 <- e1 <- ... <- eN, each entity's text being a reference to the one before.
std::string chainDeclarations(int length, bool reversed)
{
    std::vector<std::string> decls;
    decls.push_back("<!ENTITY e0 'x'>");
    for (int i = 1; i <= length; ++i)
        decls.push_back("<!ENTITY e" + std::to_string(i) + " '&e" + std::to_string(i - 1) + ";'>");
    std::string out;
    if (reversed)
        for (auto it = decls.rbegin(); it != decls.rend(); ++it)
            out += *it;
    else
        for (const std::string &d : decls)
            out += d;
    return out;
}

std::vector<Bomb> chains(int length)
{
    const std::string top = "&e" + std::to_string(length) + ";";
    return {
        {"chain used in content", "<!DOCTYPE r [" + chainDeclarations(length, false) + "]><r>" + top + "</r>"},
        {"chain used in an attribute", "<!DOCTYPE r [" + chainDeclarations(length, false) + "]><r a='" + top + "'/>"},
        {"chain used in a default attribute",
         "<!DOCTYPE r [" + chainDeclarations(length, false) + "<!ATTLIST r a CDATA '" + top + "'>]><r/>"},
        {"chain declared from its top down",
         "<!DOCTYPE r [" + chainDeclarations(length, true) + "]><r>" + top + "</r>"},
    };
}

} // namespace

TEST(HostileEntities, ExpansionBombsFailWithoutLargeAllocations)
{
    for (const Bomb &bomb : bombs()) {
        for (const ParseOptions options : bothNamespaceModes) {
            SCOPED_TRACE(bomb.name);
            VelDomDocument doc;
            HeapMeter heap;
            const auto outcome = robust::parse(doc, bomb.document, options);
            const std::int64_t peak = heap.peakGrowth();
            EXPECT_FALSE(outcome);
            EXPECT_FALSE(outcome.message.isEmpty());
            EXPECT_GE(outcome.line, 1);
            // What got through before the refusal is small next to what was asked for.
            EXPECT_LT(textUnits(doc), 16 << 20);
            if (HeapMeter::available()) {
                // Gigabytes if the expansion ran; tens of megabytes of queue at most otherwise.
                EXPECT_LT(peak, std::int64_t(64) << 20) << "peak heap " << peak;
            }
        }
    }
}

// Expat expands entities by recursion, one stack frame or more per level: a chain of a few
// thousand references overflowed the stack. Deep chains are refused instead.
TEST(HostileEntities, DeepEntityChainsAreRefusedWithoutStackOverflow)
{
    for (const int length : {200, 100000}) {
        for (const Bomb &chain : chains(length)) {
            SCOPED_TRACE(chain.name + std::string(", length ") + std::to_string(length));
            const std::string ended = robust::runInChild([&] {
                bool ok = true;
                // On a 1 MB stack, a few thousand levels of recursion would not fit.
                robust::runOnSmallStack(1 << 20, [&] {
                    for (const ParseOptions options : bothNamespaceModes) {
                        VelDomDocument doc;
                        const auto outcome = robust::parse(doc, chain.document, options);
                        ok = ok && !outcome && outcome.message.contains(VelString("nested too deeply")) &&
                             outcome.line >= 1;
                    }
                });
                return ok;
            });
            EXPECT_EQ(ended, "ok");
        }
    }
}

TEST(HostileEntities, ModestNestingStillExpands)
{
    for (const Bomb &chain : chains(40)) {
        SCOPED_TRACE(chain.name);
        for (const ParseOptions options : bothNamespaceModes) {
            VelDomDocument doc;
            const auto outcome = robust::parse(doc, chain.document, options);
            ASSERT_TRUE(outcome) << outcome.message;
            const VelDomElement root = doc.documentElement();
            EXPECT_EQ(root.text() + root.attribute("a"), "x");
        }
    }
    // Wide use is not deep: an entity used many times by many others is fine.
    std::string decls = "<!ENTITY base 'b'>";
    for (int i = 0; i < 50; ++i)
        decls += "<!ENTITY w" + std::to_string(i) + " '&base;&base;'>";
    VelDomDocument doc;
    const auto outcome = robust::parse(doc, "<!DOCTYPE r [" + decls + "]><r>&w0;&w49;</r>");
    ASSERT_TRUE(outcome) << outcome.message;
    EXPECT_EQ(doc.documentElement().text(), "bbbb");
}

// A cycle is reported when it is used, and harmless while it is not.
TEST(HostileEntities, RecursiveEntities)
{
    const std::string decls = "<!ENTITY a '&b;'><!ENTITY b '&a;'><!ENTITY c 'ok'>";
    VelDomDocument doc;
    auto outcome = robust::parse(doc, "<!DOCTYPE r [" + decls + "]><r>&a;</r>");
    EXPECT_FALSE(outcome);
    EXPECT_FALSE(outcome.message.isEmpty());
    outcome = robust::parse(doc, "<!DOCTYPE r [" + decls + "]><r>&c;</r>");
    ASSERT_TRUE(outcome) << outcome.message;
    EXPECT_EQ(doc.documentElement().text(), "ok");
}
