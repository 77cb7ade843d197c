/*
 * Hands translation requests to one replaceable callback shared by the whole process.
 */
#include <velcore/veltranslate.h>

#include <atomic>

namespace {
std::atomic<VelTranslator> currentTranslator{nullptr};
}

VelString velTranslate(const char *context, const char *sourceText, const char *disambiguation, int n)
{
    if (VelTranslator t = currentTranslator.load(std::memory_order_acquire))
        return t(context, sourceText, disambiguation, n);
    return sourceText ? VelString::fromUtf8(sourceText) : VelString();
}

// Returns the previous translator so that a caller can restore it; null brings back plain source
// text.
VelTranslator velInstallTranslator(VelTranslator translator)
{
    return currentTranslator.exchange(translator, std::memory_order_acq_rel);
}
