// Character-data records: plain character data, text, CDATA section, comment.
#pragma once

#include "../core/veldomnode_p.h"

#include <veldom/veldomcharacterdata.h>

class VelDomCharacterDataPrivate : public VelDomNodePrivate {
public:
    VelDomCharacterDataPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &data);
    VelDomCharacterDataPrivate(VelDomCharacterDataPrivate *source, bool deep);
    ~VelDomCharacterDataPrivate() override;
    VelDomNodePrivate *cloneNode(bool deep = true) override;
    VelDomNode::NodeType nodeType() const override { return VelDomNode::CHARACTER_DATA_NODE; }

protected:
    // For the kinds, which give the record their own name.
    VelDomCharacterDataPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &data,
                               const VelString &kindName);
    VelDomCharacterDataPrivate(ParsedChild, VelDomNodePrivate *parent, VelString &&data,
                               const VelString &kindName) noexcept
        : VelDomNodePrivate(ParsedChild(), parent, kindName, std::move(data))
    {
    }
};

class VelDomTextPrivate : public VelDomCharacterDataPrivate {
public:
    VelDomTextPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &data);
    // A child of `parent` (never null), its data moved in, with the name kindName() gives: inline,
    // and no count is touched.
    VelDomTextPrivate(ParsedChild, VelDomNodePrivate *parent, VelString &&data, const VelString &textName) noexcept
        : VelDomCharacterDataPrivate(ParsedChild(), parent, std::move(data), textName)
    {
    }
    // The name every text record holds.
    static const VelString &kindName() noexcept;
    VelDomTextPrivate(VelDomTextPrivate *source, bool deep);
    ~VelDomTextPrivate() override;
    VelDomNodePrivate *cloneNode(bool deep = true) override;
    VelDomNode::NodeType nodeType() const override { return VelDomNode::TEXT_NODE; }
    void save(VelTextStream &stream, int depth, int indent) const override;

    // Splits at offset; returns the new record (owned by the parent) or null without a parent.
    VelDomTextPrivate *splitText(int offset);

protected:
    VelDomTextPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &data,
                      const VelString &kindName);
};

class VelDomCDATASectionPrivate : public VelDomTextPrivate {
public:
    VelDomCDATASectionPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &data);
    VelDomCDATASectionPrivate(VelDomCDATASectionPrivate *source, bool deep);
    ~VelDomCDATASectionPrivate() override;
    VelDomNodePrivate *cloneNode(bool deep = true) override;
    VelDomNode::NodeType nodeType() const override { return VelDomNode::CDATA_SECTION_NODE; }
    void save(VelTextStream &stream, int depth, int indent) const override;
};

class VelDomCommentPrivate : public VelDomCharacterDataPrivate {
public:
    VelDomCommentPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &data);
    VelDomCommentPrivate(VelDomCommentPrivate *source, bool deep);
    ~VelDomCommentPrivate() override;
    VelDomNodePrivate *cloneNode(bool deep = true) override;
    VelDomNode::NodeType nodeType() const override { return VelDomNode::COMMENT_NODE; }
    void save(VelTextStream &stream, int depth, int indent) const override;
};
