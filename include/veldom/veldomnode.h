// VelDomNode: the handle every node handle derives from.
#pragma once

#include <veldom/veldomglobal.h>

class VEL_DOM_EXPORT VelDomNode {
public:
    enum NodeType {
        ELEMENT_NODE = 1,
        ATTRIBUTE_NODE = 2,
        TEXT_NODE = 3,
        CDATA_SECTION_NODE = 4,
        ENTITY_REFERENCE_NODE = 5,
        ENTITY_NODE = 6,
        PROCESSING_INSTRUCTION_NODE = 7,
        COMMENT_NODE = 8,
        DOCUMENT_NODE = 9,
        DOCUMENT_TYPE_NODE = 10,
        DOCUMENT_FRAGMENT_NODE = 11,
        NOTATION_NODE = 12,
        BASE_NODE = 21,
        CHARACTER_DATA_NODE = 22
    };
    enum EncodingPolicy { UseDocumentEncoding = 1, UseStreamEncoding = 2 };

    VelDomNode() noexcept = default;
    VelDomNode(const VelDomNode &other) noexcept;
    VelDomNode(VelDomNode &&other) noexcept : impl(other.impl) { other.impl = nullptr; }
    explicit VelDomNode(VelDomNodePrivate *record) noexcept;
    VelDomNode &operator=(const VelDomNode &other) noexcept;
    VelDomNode &operator=(VelDomNode &&other) noexcept;
    ~VelDomNode();

    bool operator==(const VelDomNode &other) const noexcept { return impl == other.impl; }
    bool operator!=(const VelDomNode &other) const noexcept { return impl != other.impl; }

    // Tree changes
    // A null refChild inserts newChild first among the children (not last, as W3C has it):
    // callers rely on this.
    VelDomNode insertBefore(const VelDomNode &newChild, const VelDomNode &refChild);
    VelDomNode insertAfter(const VelDomNode &newChild, const VelDomNode &refChild);
    VelDomNode replaceChild(const VelDomNode &newChild, const VelDomNode &oldChild);
    VelDomNode removeChild(const VelDomNode &oldChild);
    VelDomNode appendChild(const VelDomNode &newChild);
    bool hasChildNodes() const;
    VelDomNode cloneNode(bool deep = true) const;
    // Merges adjacent text children of this node only, one level deep; descendants are left as
    // they are.
    void normalize();
    bool isSupported(const VelString &feature, const VelString &version) const;

    // Names and values
    VelString nodeName() const;
    NodeType nodeType() const;
    VelDomNode parentNode() const;
    VelDomNodeList childNodes() const;
    VelDomNode firstChild() const;
    VelDomNode lastChild() const;
    VelDomNode previousSibling() const;
    VelDomNode nextSibling() const;
    VelDomNamedNodeMap attributes() const;
    VelDomDocument ownerDocument() const;
    VelString namespaceURI() const;
    VelString localName() const;
    bool hasAttributes() const;
    VelString nodeValue() const;
    void setNodeValue(const VelString &value);
    VelString prefix() const;
    void setPrefix(const VelString &prefix);

    // Type tests
    bool isAttr() const;
    bool isCDATASection() const;
    bool isDocumentFragment() const;
    bool isDocument() const;
    bool isDocumentType() const;
    bool isElement() const;
    bool isEntityReference() const;
    bool isText() const;
    bool isEntity() const;
    bool isNotation() const;
    bool isProcessingInstruction() const;
    bool isCharacterData() const;
    bool isComment() const;

    // Shortcuts
    VelDomNode namedItem(const VelString &name) const;
    bool isNull() const noexcept { return impl == nullptr; }
    void clear();

    // Casts: a handle of the target class on the same record, or a null one.
    VelDomAttr toAttr() const;
    VelDomCDATASection toCDATASection() const;
    VelDomDocumentFragment toDocumentFragment() const;
    VelDomDocument toDocument() const;
    VelDomDocumentType toDocumentType() const;
    VelDomElement toElement() const;
    VelDomEntityReference toEntityReference() const;
    VelDomText toText() const;
    VelDomEntity toEntity() const;
    VelDomNotation toNotation() const;
    VelDomProcessingInstruction toProcessingInstruction() const;
    VelDomCharacterData toCharacterData() const;
    VelDomComment toComment() const;

    void save(VelTextStream &stream, int indent, EncodingPolicy encodingPolicy = UseDocumentEncoding) const;

    // Saving beyond the plain form, each choice opt-in. A default-constructed value writes what
    // save(stream, indent) writes.
    struct SaveOptions {
        int indent = 1;
        // Indentation stops growing past this depth (-1: it never stops), so the output of a
        // deeply nested document stays linear in its size.
        int maxIndentDepth = -1;
        // No indentation or line ends inside an element that has text other than white space,
        // CDATA or entity reference children, nor anywhere under xml:space="preserve" (until a
        // descendant says "default"): the white space there is content.
        bool keepMixedContent = false;
        // The document type's internal subset written as parsed (element and attribute-list
        // declarations, comments, parameter entities) instead of regenerated from its maps.
        bool keepInternalSubset = false;
        // The document type declaration written where it stood among the comments and
        // instructions before the root element when the document was parsed, not first.
        bool doctypeInPlace = false;
    };
    void save(VelTextStream &stream, const SaveOptions &options,
              EncodingPolicy encodingPolicy = UseDocumentEncoding) const;

    VelDomElement firstChildElement(const VelString &tagName = VelString(), const VelString &namespaceURI = VelString()) const;
    VelDomElement nextSiblingElement(const VelString &tagName = VelString(), const VelString &namespaceURI = VelString()) const;
    VelDomElement lastChildElement(const VelString &tagName = VelString(), const VelString &namespaceURI = VelString()) const;
    VelDomElement previousSiblingElement(const VelString &tagName = VelString(), const VelString &namespaceURI = VelString()) const;

    int lineNumber() const;
    int columnNumber() const;

    // The record this handle names (for the library's own code).
    VelDomNodePrivate *record() const noexcept { return impl; }

protected:
    VelDomNodePrivate *impl = nullptr;
};

// Writes the node as node.save(stream, 1).
VEL_DOM_EXPORT VelTextStream &operator<<(VelTextStream &stream, const VelDomNode &node);
