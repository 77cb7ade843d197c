// Routines shared by the node writers.
#pragma once

#include <velcore/velstring.h>
#include <velcore/veltextstream.h>

VelString velDomEscapeMarkup(const VelString &text, bool escapeQuotes, bool escapeWhitespace,
                             bool escapeCarriageReturn);
// Writes the escaped text straight to the stream, without building a string.
void velDomWriteEscaped(VelTextStream &stream, const VelString &text, bool escapeQuotes, bool escapeWhitespace,
                        bool escapeCarriageReturn);
VelString velDomQuoteLiteral(const VelString &text);
// depth x indent spaces when indent > 0.
void velDomWriteIndent(VelTextStream &stream, int depth, int indent);
