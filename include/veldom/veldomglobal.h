// Shared definitions of the DOM library (export macro, version) and the forward declarations
// of its handle headers.
#pragma once

#include <velcore/velbytearray.h>
#include <velcore/velglobal.h>
#include <velcore/veliodevice.h>
#include <velcore/velstring.h>
#include <velcore/veltextstream.h>
#include <velcore/velxmlstreamreader.h>

// Marks the library's exported classes and functions: exported while the library itself is
// built (VELDOM_BUILDING), imported by its users.
#if defined(_WIN32)
#if defined(VELDOM_BUILDING)
#define VEL_DOM_EXPORT __declspec(dllexport)
#else
#define VEL_DOM_EXPORT __declspec(dllimport)
#endif
#else
#define VEL_DOM_EXPORT __attribute__((visibility("default")))
#endif

// Version of the DOM headers at compile time; velDomVersion() answers the library's at run time.
#define VELDOM_VERSION_STR "1.0.0"
#define VELDOM_VERSION_MAJOR 1
#define VELDOM_VERSION_MINOR 0
#define VELDOM_VERSION_PATCH 0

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
