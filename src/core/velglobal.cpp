/*
 * Gives callers the version string fixed when the library was built.
 */
#include <velcore/velglobal.h>

const char *velCoreVersion() noexcept
{
    return VELCORE_VERSION_STR;
}
