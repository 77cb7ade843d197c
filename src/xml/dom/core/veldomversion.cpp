/*
 * Returns the version string fixed by VELDOM_VERSION_STR at build time.
 */
#include <veldom/veldomglobal.h>

const char *velDomVersion() noexcept
{
    return VELDOM_VERSION_STR;
}
