// Message translation.
#pragma once

#include <velcore/velstring.h>

// A translator: the translation of sourceText in context, or a null string to keep it.
using VelTranslator = VelString (*)(const char *context, const char *sourceText, const char *disambiguation, int n);

// Returns the source text (as UTF-8) unless a translator is installed.
VEL_CORE_EXPORT VelString velTranslate(const char *context, const char *sourceText,
                                       const char *disambiguation = nullptr, int n = -1);
// Installs a translator and returns the previous one; nullptr removes it.
VEL_CORE_EXPORT VelTranslator velInstallTranslator(VelTranslator translator);
