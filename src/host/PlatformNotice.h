#pragma once

namespace vexa::host {

// Says once on the console which kiosk measures this platform's host does not have.
void reportPlatformLimits();

} // namespace vexa::host
