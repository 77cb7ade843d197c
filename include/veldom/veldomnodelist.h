// VelDomNodeList: a live, read-only list of nodes.
#pragma once

#include <veldom/veldomnode.h>

class VEL_DOM_EXPORT VelDomNodeList {
public:
    VelDomNodeList() noexcept = default;
    explicit VelDomNodeList(VelDomNodeListPrivate *record) noexcept;   // adopts the record's reference
    VelDomNodeList(const VelDomNodeList &other) noexcept;
    VelDomNodeList &operator=(const VelDomNodeList &other) noexcept;
    ~VelDomNodeList();

    bool operator==(const VelDomNodeList &other) const;
    bool operator!=(const VelDomNodeList &other) const { return !(*this == other); }

    VelDomNode item(int index) const;
    VelDomNode at(int index) const { return item(index); }
    int length() const;
    int count() const { return length(); }
    int size() const { return length(); }
    bool isEmpty() const { return length() == 0; }
    bool isNull() const noexcept { return impl == nullptr; }

private:
    VelDomNodeListPrivate *impl = nullptr;
};
