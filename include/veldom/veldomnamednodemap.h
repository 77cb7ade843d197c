// VelDomNamedNodeMap: nodes looked up by name (attributes, entities, notations).
#pragma once

#include <veldom/veldomnode.h>

class VEL_DOM_EXPORT VelDomNamedNodeMap {
public:
    VelDomNamedNodeMap() noexcept = default;
    explicit VelDomNamedNodeMap(VelDomNamedNodeMapPrivate *record) noexcept;   // adds a reference
    VelDomNamedNodeMap(const VelDomNamedNodeMap &other) noexcept;
    VelDomNamedNodeMap &operator=(const VelDomNamedNodeMap &other) noexcept;
    ~VelDomNamedNodeMap();

    bool operator==(const VelDomNamedNodeMap &other) const noexcept { return impl == other.impl; }
    bool operator!=(const VelDomNamedNodeMap &other) const noexcept { return impl != other.impl; }

    VelDomNode namedItem(const VelString &name) const;
    VelDomNode setNamedItem(const VelDomNode &node);
    VelDomNode removeNamedItem(const VelString &name);
    VelDomNode item(int index) const;
    VelDomNode namedItemNS(const VelString &nsURI, const VelString &localName) const;
    VelDomNode setNamedItemNS(const VelDomNode &node);
    VelDomNode removeNamedItemNS(const VelString &nsURI, const VelString &localName);

    int length() const;
    int count() const { return length(); }
    int size() const { return length(); }
    bool isEmpty() const { return length() == 0; }
    bool contains(const VelString &name) const;
    bool isNull() const noexcept { return impl == nullptr; }

private:
    VelDomNamedNodeMapPrivate *impl = nullptr;
};
