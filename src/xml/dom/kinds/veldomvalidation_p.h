// Name and data checks of the factories, under the process-wide invalid-data policy.
#pragma once

#include <velcore/velstring.h>

// Each returns false when the value is refused; otherwise `result` holds the value to use.
bool velDomValidatedName(const VelString &name, bool qualified, VelString &result);
bool velDomValidatedCharData(const VelString &data, VelString &result);
bool velDomValidatedComment(const VelString &data, VelString &result);
bool velDomValidatedCData(const VelString &data, VelString &result);
bool velDomValidatedInstructionData(const VelString &data, VelString &result);
bool velDomValidatedPublicId(const VelString &id, VelString &result);
bool velDomValidatedSystemId(const VelString &id, VelString &result);

// Whether the text is an XML name (production [5]), under every policy: names that markup is
// built around (attributes, document types) never take one that is not.
bool velDomIsXmlName(const VelString &name);
// The same for a qualified name: a name with at most one colon, neither first nor last.
bool velDomIsQualifiedName(const VelString &name);
// Whether Namespaces in XML allows the name in the namespace, under every policy: one colon at
// most, a prefix only with a namespace, "xml" only for its own namespace, "xmlns" never as an
// element's prefix and for an attribute only in its own namespace.
bool velDomNamespaceAllows(const VelString &nsURI, const VelString &qualifiedName, bool element);
