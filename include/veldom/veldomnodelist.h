// VelDomNodeList: a live, read-only list of nodes.
#pragma once

#include <veldom/veldomnode.h>

#include <cstddef>
#include <iterator>
#include <ranges>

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

    // Forward iteration for range-for: for (VelDomNode n : list). Empty for a null handle.
    class const_iterator;
    using iterator = const_iterator;
    const_iterator begin() const;
    const_iterator end() const;

private:
    VelDomNodeListPrivate *impl = nullptr;
};

// Steps by index: ++ asks the list for the item at the next index, so a change of the tree
// during the walk shows as it would in an index loop (removing the current item skips the one
// after it; an item added beyond the current index is visited). The iterator holds a counted
// handle of the list and of the current item, so it never dangles.
// *it is the iterator's own handle: copy it (VelDomNode n : ...) to change the node.
class VelDomNodeList::const_iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using iterator_concept = std::forward_iterator_tag;
    using value_type = VelDomNode;
    using difference_type = std::ptrdiff_t;
    using pointer = const VelDomNode *;
    using reference = const VelDomNode &;

    // The end position.
    const_iterator() noexcept = default;
    // The item at index of list (the end when there is none).
    const_iterator(const VelDomNodeList &list, int index) : m_list(list), m_index(index), m_node(list.item(index)) {}

    reference operator*() const noexcept { return m_node; }
    pointer operator->() const noexcept { return &m_node; }
    const_iterator &operator++()
    {
        m_node = m_list.item(++m_index);
        return *this;
    }
    const_iterator operator++(int)
    {
        const_iterator before = *this;
        ++*this;
        return before;
    }
    // Equal when both name the same node (or both are at the end); a node is in a list once.
    bool operator==(const const_iterator &other) const noexcept { return m_node == other.m_node; }

private:
    VelDomNodeList m_list;
    int m_index = 0;
    VelDomNode m_node;
};

inline VelDomNodeList::const_iterator VelDomNodeList::begin() const
{
    return const_iterator(*this, 0);
}
inline VelDomNodeList::const_iterator VelDomNodeList::end() const
{
    return const_iterator();
}

// The iterators hold their own handles, so they outlive the range they came from.
template <> inline constexpr bool std::ranges::enable_borrowed_range<VelDomNodeList> = true;
