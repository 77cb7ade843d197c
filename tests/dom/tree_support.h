// Helpers shared by the node, document and kind tests.
#pragma once

#include <velcore/vellogging.h>
#include <veldom/veldom.h>

#include "xml/dom/core/veldomnode_p.h"
#include "xml/dom/document/veldomdocument_p.h"
#include "xml/dom/kinds/veldomcharacterdata_p.h"
#include "xml/dom/kinds/veldomdocumentfragment_p.h"
#include "xml/dom/kinds/veldomdocumenttype_p.h"
#include "xml/dom/kinds/veldomelement_p.h"
#include "xml/dom/kinds/veldomentityreference_p.h"
#include "xml/dom/kinds/veldomprocessinginstruction_p.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace treetest {

// The count of references to a node. Kept for the ownership rules themselves (who holds whom):
// no API answer shows a count, and a wrong one shows only as a leak or a double free.
inline int refs(const VelDomNode &node)
{
    return node.record()->referenceCount();
}

// Live lists over some nodes, read once so that they hold cached contents. Whatever the tree
// went through since, they must answer it as it is now: a change that failed to advance the
// document's modification stamp shows as a list still serving its old contents.
class LiveLists {
public:
    // Watches node's childNodes() and, for an element or document, its elementsByTagName() of
    // each name.
    LiveLists(std::initializer_list<VelDomNode> nodes, std::initializer_list<const char *> names = {})
    {
        for (const VelDomNode &n : nodes) {
            watched.push_back({n, n.childNodes(), {}});
            for (const char *name : names) {
                if (n.isElement())
                    watched.back().byName.emplace_back(name, n.toElement().elementsByTagName(name));
                else if (n.isDocument())
                    watched.back().byName.emplace_back(name, n.toDocument().elementsByTagName(name));
            }
        }
        (void)follow();
    }

    // Whether every list answers the tree as a fresh walk finds it (and caches that again).
    ::testing::AssertionResult follow() const
    {
        for (const Watched &w : watched) {
            std::vector<VelDomNode> kids;
            for (VelDomNode c = w.node.firstChild(); !c.isNull(); c = c.nextSibling())
                kids.push_back(c);
            if (!same(w.children, kids))
                return ::testing::AssertionFailure()
                       << "childNodes() of " << w.node.nodeName().toStdString() << " missed a change";
            for (const auto &[name, list] : w.byName) {
                if (!same(list, descendants(w.node, name)))
                    return ::testing::AssertionFailure() << "elementsByTagName(" << name << ") of "
                                                         << w.node.nodeName().toStdString() << " missed a change";
            }
        }
        return ::testing::AssertionSuccess();
    }

private:
    struct Watched {
        VelDomNode node;
        VelDomNodeList children;
        std::vector<std::pair<std::string, VelDomNodeList>> byName;
    };

    static bool same(const VelDomNodeList &list, const std::vector<VelDomNode> &nodes)
    {
        if (list.length() != int(nodes.size()))
            return false;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (list.item(int(i)) != nodes[i])
                return false;
        return true;
    }

    // The elements named name below top, in document order, walked without recursion.
    static std::vector<VelDomNode> descendants(const VelDomNode &top, const std::string &name)
    {
        std::vector<VelDomNode> out;
        VelDomNode n = top.firstChild();
        while (!n.isNull()) {
            if (n.isElement() && n.nodeName().toStdString() == name)
                out.push_back(n);
            if (n.hasChildNodes()) {
                n = n.firstChild();
                continue;
            }
            while (!n.isNull() && n != top && n.nextSibling().isNull())
                n = n.parentNode();
            if (n.isNull() || n == top)
                break;
            n = n.nextSibling();
        }
        return out;
    }

    std::vector<Watched> watched;
};

// nodeName() of each child, comma separated; values of text-like children are shown as well.
inline std::string children(const VelDomNode &node)
{
    std::string out;
    for (VelDomNode c = node.firstChild(); !c.isNull(); c = c.nextSibling()) {
        if (!out.empty())
            out += ',';
        out += c.isText() ? "'" + c.nodeValue().toStdString() + "'" : c.nodeName().toStdString();
    }
    return out;
}

// Whether the child list can be walked both ways and every child names the parent.
inline bool linksConsistent(const VelDomNode &parent)
{
    VelDomNode prev;
    for (VelDomNode c = parent.firstChild(); !c.isNull(); c = c.nextSibling()) {
        if (c.previousSibling() != prev || c.parentNode() != parent)
            return false;
        prev = c;
    }
    return prev == parent.lastChild();
}

// Captures the warning log while alive.
class CapturedWarnings {
public:
    CapturedWarnings()
    {
        messages().clear();
        previous = velInstallMessageHandler(&handler);
    }
    ~CapturedWarnings() { velInstallMessageHandler(previous); }
    CapturedWarnings(const CapturedWarnings &) = delete;
    CapturedWarnings &operator=(const CapturedWarnings &) = delete;
    const std::vector<std::string> &all() const { return messages(); }

private:
    static std::vector<std::string> &messages()
    {
        static std::vector<std::string> m;
        return m;
    }
    static void handler(VelMsgType, const char *category, const VelString &message)
    {
        messages().push_back(std::string(category ? category : "") + ": " + message.toStdString());
    }
    VelMessageHandler previous;
};

// Sets the invalid-data policy for one test and restores the previous one.
class PolicyScope {
public:
    explicit PolicyScope(VelDomImplementation::InvalidDataPolicy policy)
        : previous(VelDomImplementation::invalidDataPolicy())
    {
        VelDomImplementation::setInvalidDataPolicy(policy);
    }
    ~PolicyScope() { VelDomImplementation::setInvalidDataPolicy(previous); }
    PolicyScope(const PolicyScope &) = delete;
    PolicyScope &operator=(const PolicyScope &) = delete;

private:
    VelDomImplementation::InvalidDataPolicy previous;
};

} // namespace treetest
