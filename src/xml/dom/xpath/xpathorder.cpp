// Sorting node-sets into document order within one evaluation.
#include "xpathorder.h"

#include "xpathfunctions.h"

#include <algorithm>

namespace velxpath {
namespace {

// Puts node-sets into document order, handing the first sort to the tree walk and later ones to a
// table of ranks. The table maps node addresses to ranks through open addressing, and belongs to
// one root at a time. It is rebuilt when a set comes from another root or needs attributes it
// lacks.
std::size_t slotOf(Node n, std::size_t mask)
{
    std::uintptr_t v = reinterpret_cast<std::uintptr_t>(n);
    v ^= v >> 17;
    v *= 0x9E3779B97F4A7C15ull;
    return std::size_t(v ^ (v >> 29)) & mask;
}

} // namespace

void DocumentOrder::sort(std::vector<Node> &nodes)
{
    if (nodes.size() < 2)
        return;
    // When sortByNumber gives up it has not yet written to nodes, so the walk still gets the full
    // set.
    if (m_sorts++ > 0 && sortByNumber(nodes))
        return;
    sortDocumentOrder(nodes);
}

bool DocumentOrder::sortByNumber(std::vector<Node> &nodes)
{
    bool attributes = false;
    for (Node n : nodes)
        attributes = attributes || n->nodeType() == VelDomNode::ATTRIBUTE_NODE;
    const Node root = rootOf(nodes.front());
    if (root->nodeType() == VelDomNode::ATTRIBUTE_NODE)
        return false; // a free attribute is a tree of its own
    // Once attributes are numbered for a root they stay numbered, so sets with and without them
    // can alternate without a rebuild.
    if (!m_numbered || root != m_root || (attributes && !m_withAttributes))
        numberTree(root, attributes || (m_numbered && root == m_root && m_withAttributes));
    m_keyed.clear();
    m_keyed.reserve(nodes.size());
    for (Node n : nodes) {
        std::uint64_t order;
        if (!find(n, order))
            return false; // another tree: the walk sorts those
        m_keyed.emplace_back(order, n);
    }
    std::sort(m_keyed.begin(), m_keyed.end(),
              [](const std::pair<std::uint64_t, Node> &a, const std::pair<std::uint64_t, Node> &b) {
                  return a.first < b.first;
              });
    // Equal ranks mean the same node, so duplicates are neighbours after the sort and one of each
    // is kept.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_keyed.size(); ++i)
        if (i == 0 || m_keyed[i].first != m_keyed[i - 1].first)
            nodes[kept++] = m_keyed[i].second;
    nodes.resize(kept);
    return true;
}

void DocumentOrder::numberTree(Node root, bool withAttributes)
{
    std::vector<Node> ordered;
    auto visit = [&](Node n, VelDomNode::NodeType type) {
        ordered.push_back(n);
        // Attributes rank directly after their element and before its children.
        if (withAttributes && type == VelDomNode::ELEMENT_NODE) {
            m_scratch.clear();
            attributesOf(n, m_scratch);
            ordered.insert(ordered.end(), m_scratch.begin(), m_scratch.end());
        }
        return true;
    };
    visit(root, root->nodeType());
    forEachDescendant(root, visit);

    std::size_t capacity = 16;
    // At most half the slots fill up, so every probe meets an empty one and stops; 20 nodes get 64
    // slots. The mask needs a power of two.
    while (capacity < ordered.size() * 2)
        capacity *= 2;
    m_slots.assign(capacity, {nullptr, 0});
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        std::size_t s = slotOf(ordered[i], mask);
        while (m_slots[s].first)
            s = (s + 1) & mask;
        m_slots[s] = {ordered[i], std::uint64_t(i)};
    }
    m_root = root;
    m_withAttributes = withAttributes;
    m_numbered = true;
}

bool DocumentOrder::find(Node n, std::uint64_t &order) const
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t s = slotOf(n, mask); m_slots[s].first; s = (s + 1) & mask) {
        if (m_slots[s].first == n) {
            order = m_slots[s].second;
            return true;
        }
    }
    return false;
}

} // namespace velxpath
