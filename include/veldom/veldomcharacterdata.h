// Character data: VelDomCharacterData, VelDomText, VelDomCDATASection, VelDomComment.
#pragma once

#include <veldom/veldomnode.h>

// A handle on character data (text, CDATA section, comment). Offsets and counts are in UTF-16
// units and clamped to the data. A null handle: changes do nothing, queries answer null or 0.
class VEL_DOM_EXPORT VelDomCharacterData : public VelDomNode {
public:
    // A null handle.
    VelDomCharacterData() noexcept = default;
    // Another handle on the same node.
    VelDomCharacterData(const VelDomCharacterData &other) noexcept = default;
    // A handle on a record of the library's own (for the library's own code).
    explicit VelDomCharacterData(VelDomCharacterDataPrivate *record) noexcept;
    // Names the other's node from now on.
    VelDomCharacterData &operator=(const VelDomCharacterData &other) noexcept = default;

    // count units of the data from offset. Offsets and counts are UTF-16 code units. A count past the end means "to the end"; an
    // offset past the length is refused (a null string, or no change).
    VelString substringData(unsigned long offset, unsigned long count);
    // Appends arg to the data.
    void appendData(const VelString &arg);
    // Inserts arg at offset.
    void insertData(unsigned long offset, const VelString &arg);
    // Removes count units from offset.
    void deleteData(unsigned long offset, unsigned long count);
    // Replaces count units from offset by arg.
    void replaceData(unsigned long offset, unsigned long count, const VelString &arg);
    // The length of the data in UTF-16 units.
    int length() const;
    // The data.
    VelString data() const;
    // Replaces the data, checked as the factory of the kind checks, under the invalid-data policy.
    void setData(const VelString &data);
    // The kind; CHARACTER_DATA_NODE for a null handle of this family.
    NodeType nodeType() const;
};

// A handle on a text node.
class VEL_DOM_EXPORT VelDomText : public VelDomCharacterData {
public:
    // A null handle.
    VelDomText() noexcept = default;
    // Another handle on the same node.
    VelDomText(const VelDomText &other) noexcept = default;
    // A handle on a record of the library's own (for the library's own code).
    explicit VelDomText(VelDomTextPrivate *record) noexcept;
    // Names the other's node from now on.
    VelDomText &operator=(const VelDomText &other) noexcept = default;

    // Cuts the data at offset: this node keeps the first part, a new text node after it takes the
    // rest and is answered. A node with no parent is not split (a warning, and a null handle).
    // Refused (a null node) for an offset outside 0..length().
    VelDomText splitText(int offset);
};

// A handle on a CDATA section: text written as <![CDATA[...]]>.
class VEL_DOM_EXPORT VelDomCDATASection : public VelDomText {
public:
    // A null handle.
    VelDomCDATASection() noexcept = default;
    // Another handle on the same node.
    VelDomCDATASection(const VelDomCDATASection &other) noexcept = default;
    // A handle on a record of the library's own (for the library's own code).
    explicit VelDomCDATASection(VelDomCDATASectionPrivate *record) noexcept;
    // Names the other's node from now on.
    VelDomCDATASection &operator=(const VelDomCDATASection &other) noexcept = default;
};

// A handle on a comment.
class VEL_DOM_EXPORT VelDomComment : public VelDomCharacterData {
public:
    // A null handle.
    VelDomComment() noexcept = default;
    // Another handle on the same node.
    VelDomComment(const VelDomComment &other) noexcept = default;
    // A handle on a record of the library's own (for the library's own code).
    explicit VelDomComment(VelDomCommentPrivate *record) noexcept;
    // Names the other's node from now on.
    VelDomComment &operator=(const VelDomComment &other) noexcept = default;
};
