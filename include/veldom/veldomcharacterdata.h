// Character data: VelDomCharacterData, VelDomText, VelDomCDATASection, VelDomComment.
#pragma once

#include <veldom/veldomnode.h>

class VEL_DOM_EXPORT VelDomCharacterData : public VelDomNode {
public:
    VelDomCharacterData() noexcept = default;
    VelDomCharacterData(const VelDomCharacterData &other) noexcept = default;
    explicit VelDomCharacterData(VelDomCharacterDataPrivate *record) noexcept;
    VelDomCharacterData &operator=(const VelDomCharacterData &other) noexcept = default;

    // Offsets and counts are UTF-16 code units. A count past the end means "to the end"; an
    // offset past the length is refused (a null string, or no change).
    VelString substringData(unsigned long offset, unsigned long count);
    void appendData(const VelString &arg);
    void insertData(unsigned long offset, const VelString &arg);
    void deleteData(unsigned long offset, unsigned long count);
    void replaceData(unsigned long offset, unsigned long count, const VelString &arg);
    int length() const;
    VelString data() const;
    // Checked as the factory of the kind checks, under the invalid-data policy.
    void setData(const VelString &data);
    NodeType nodeType() const;
};

class VEL_DOM_EXPORT VelDomText : public VelDomCharacterData {
public:
    VelDomText() noexcept = default;
    VelDomText(const VelDomText &other) noexcept = default;
    explicit VelDomText(VelDomTextPrivate *record) noexcept;
    VelDomText &operator=(const VelDomText &other) noexcept = default;

    // Refused (a null node) for an offset outside 0..length() or a node without a parent.
    VelDomText splitText(int offset);
};

class VEL_DOM_EXPORT VelDomCDATASection : public VelDomText {
public:
    VelDomCDATASection() noexcept = default;
    VelDomCDATASection(const VelDomCDATASection &other) noexcept = default;
    explicit VelDomCDATASection(VelDomCDATASectionPrivate *record) noexcept;
    VelDomCDATASection &operator=(const VelDomCDATASection &other) noexcept = default;
};

class VEL_DOM_EXPORT VelDomComment : public VelDomCharacterData {
public:
    VelDomComment() noexcept = default;
    VelDomComment(const VelDomComment &other) noexcept = default;
    explicit VelDomComment(VelDomCommentPrivate *record) noexcept;
    VelDomComment &operator=(const VelDomComment &other) noexcept = default;
};
