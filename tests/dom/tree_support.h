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

#include <string>
#include <vector>

namespace treetest {

inline std::int64_t stamp(const VelDomDocument &doc)
{
    return static_cast<VelDomDocumentPrivate *>(doc.record())->modificationStamp;
}

inline int refs(const VelDomNode &node)
{
    return node.record()->referenceCount();
}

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
