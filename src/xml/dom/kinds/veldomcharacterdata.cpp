// Character-data records (plain, text, CDATA section, comment), their handles and splitText.
#include "veldomcharacterdata_p.h"

#include <velcore/vellogging.h>

namespace {

const VelString &characterDataName()
{
    static const VelString s(u"#character-data");
    return s;
}
const VelString &textName()
{
    static const VelString s(u"#text");
    return s;
}
const VelString &cdataName()
{
    static const VelString s(u"#cdata-section");
    return s;
}
const VelString &commentName()
{
    static const VelString s(u"#comment");
    return s;
}

template <typename T> VelDomNodePrivate *handOver(T *record)
{
    VelDomNodePrivate::handOver(record);
    return record;
}

// Offsets and counts are handed to the string operations as signed 64-bit values, unchanged.
inline std::int64_t signedValue(unsigned long v)
{
    return static_cast<std::int64_t>(v);
}

inline VelString argument(const VelString &arg)
{
    return arg.isNull() ? VelString::empty() : arg;
}

} // namespace

// --- records --------------------------------------------------------------------------------

VelDomCharacterDataPrivate::VelDomCharacterDataPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent,
                                                       const VelString &data)
    : VelDomNodePrivate(document, parent, characterDataName(), data)
{
}

VelDomCharacterDataPrivate::VelDomCharacterDataPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent,
                                                       const VelString &data, const VelString &kindName)
    : VelDomNodePrivate(document, parent, kindName, data)
{
}

VelDomCharacterDataPrivate::VelDomCharacterDataPrivate(VelDomCharacterDataPrivate *source, bool deep)
    : VelDomNodePrivate(source, deep)
{
}

VelDomCharacterDataPrivate::~VelDomCharacterDataPrivate() = default;

VelDomNodePrivate *VelDomCharacterDataPrivate::cloneNode(bool deep)
{
    return handOver(new VelDomCharacterDataPrivate(this, deep));
}

VelDomTextPrivate::VelDomTextPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &data)
    : VelDomCharacterDataPrivate(document, parent, data, textName())
{
}

VelDomTextPrivate::VelDomTextPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &data,
                                     const VelString &kindName)
    : VelDomCharacterDataPrivate(document, parent, data, kindName)
{
}

VelDomTextPrivate::VelDomTextPrivate(VelDomTextPrivate *source, bool deep) : VelDomCharacterDataPrivate(source, deep) {}

VelDomTextPrivate::~VelDomTextPrivate() = default;

VelDomNodePrivate *VelDomTextPrivate::cloneNode(bool deep)
{
    return handOver(new VelDomTextPrivate(this, deep));
}

VelDomTextPrivate *VelDomTextPrivate::splitText(int offset)
{
    if (!ownerIsParent() || !owner) {
        velWarning("VelDomText::splitText  The node has no parent. So I cannot split");
        return nullptr;
    }
    ReleaseScope scope;
    // Always a plain text node, also when a CDATA section is split.
    auto *second = new VelDomTextPrivate(ownerDocument(), nullptr, value.mid(std::int64_t(offset), -1));
    VelDomNodePrivate::handOver(second);
    value.truncate(std::int64_t(offset));
    owner->insertAfter(second, this); // the parent's reference is the only one
    return second;
}

VelDomCDATASectionPrivate::VelDomCDATASectionPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent,
                                                     const VelString &data)
    : VelDomTextPrivate(document, parent, data, cdataName())
{
}

VelDomCDATASectionPrivate::VelDomCDATASectionPrivate(VelDomCDATASectionPrivate *source, bool deep)
    : VelDomTextPrivate(source, deep)
{
}

VelDomCDATASectionPrivate::~VelDomCDATASectionPrivate() = default;

VelDomNodePrivate *VelDomCDATASectionPrivate::cloneNode(bool deep)
{
    return handOver(new VelDomCDATASectionPrivate(this, deep));
}

VelDomCommentPrivate::VelDomCommentPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent,
                                           const VelString &data)
    : VelDomCharacterDataPrivate(document, parent, data, commentName())
{
}

VelDomCommentPrivate::VelDomCommentPrivate(VelDomCommentPrivate *source, bool deep)
    : VelDomCharacterDataPrivate(source, deep)
{
}

VelDomCommentPrivate::~VelDomCommentPrivate() = default;

VelDomNodePrivate *VelDomCommentPrivate::cloneNode(bool deep)
{
    return handOver(new VelDomCommentPrivate(this, deep));
}

// --- handles --------------------------------------------------------------------------------

VelDomCharacterData::VelDomCharacterData(VelDomCharacterDataPrivate *record) noexcept : VelDomNode(record) {}

VelString VelDomCharacterData::substringData(unsigned long offset, unsigned long count)
{
    return impl ? impl->value.mid(signedValue(offset), signedValue(count)) : VelString();
}

void VelDomCharacterData::appendData(const VelString &arg)
{
    if (impl)
        impl->value.append(argument(arg));
}

void VelDomCharacterData::insertData(unsigned long offset, const VelString &arg)
{
    if (impl)
        impl->value.insert(signedValue(offset), argument(arg));
}

void VelDomCharacterData::deleteData(unsigned long offset, unsigned long count)
{
    if (impl)
        impl->value.remove(signedValue(offset), signedValue(count));
}

void VelDomCharacterData::replaceData(unsigned long offset, unsigned long count, const VelString &arg)
{
    if (impl)
        impl->value.replace(signedValue(offset), signedValue(count), argument(arg));
}

int VelDomCharacterData::length() const
{
    return impl ? static_cast<int>(impl->value.size()) : 0;
}

VelString VelDomCharacterData::data() const
{
    return impl ? impl->value : VelString();
}

void VelDomCharacterData::setData(const VelString &data)
{
    if (impl)
        impl->setNodeValue(data);
}

VelDomNode::NodeType VelDomCharacterData::nodeType() const
{
    return impl ? impl->nodeType() : CHARACTER_DATA_NODE;
}

VelDomText::VelDomText(VelDomTextPrivate *record) noexcept : VelDomCharacterData(record) {}

VelDomText VelDomText::splitText(int offset)
{
    if (!impl)
        return VelDomText();
    return VelDomText(static_cast<VelDomTextPrivate *>(impl)->splitText(offset));
}

VelDomCDATASection::VelDomCDATASection(VelDomCDATASectionPrivate *record) noexcept : VelDomText(record) {}

VelDomComment::VelDomComment(VelDomCommentPrivate *record) noexcept : VelDomCharacterData(record) {}
