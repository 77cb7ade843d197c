// Forward declarations shared by the DOM handle headers.
#pragma once

#include <velcore/velcore.h>

// Records behind the handles; internal to the library.
class VelDomNodePrivate;
class VelDomDocumentPrivate;
class VelDomDocumentTypePrivate;
class VelDomDocumentFragmentPrivate;
class VelDomCharacterDataPrivate;
class VelDomTextPrivate;
class VelDomCDATASectionPrivate;
class VelDomCommentPrivate;
class VelDomAttrPrivate;
class VelDomElementPrivate;
class VelDomEntityPrivate;
class VelDomEntityReferencePrivate;
class VelDomNotationPrivate;
class VelDomProcessingInstructionPrivate;
class VelDomImplementationPrivate;
class VelDomNodeListPrivate;
class VelDomNamedNodeMapPrivate;

// The handle classes.
class VelDomNode;
class VelDomDocument;
class VelDomDocumentType;
class VelDomDocumentFragment;
class VelDomCharacterData;
class VelDomText;
class VelDomCDATASection;
class VelDomComment;
class VelDomAttr;
class VelDomElement;
class VelDomEntity;
class VelDomEntityReference;
class VelDomNotation;
class VelDomProcessingInstruction;
class VelDomImplementation;
class VelDomNodeList;
class VelDomNamedNodeMap;

// Version of the DOM library at run time, "major.minor.patch".
VEL_DOM_EXPORT const char *velDomVersion() noexcept;
