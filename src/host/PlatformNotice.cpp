/*
 * Prints one fixed line to standard error on systems other than Windows; on Windows the function
 * is empty.
 */
#include "host/PlatformNotice.h"

#include <cstdio>

namespace vexa::host {

void reportPlatformLimits()
{
#if !defined(_WIN32)
    std::fputs("[vexa_client] Capture exclusion and the desktop-wide key filter are Windows-only; "
               "they are not active on this system.\n",
               stderr);
#endif
}

} // namespace vexa::host
