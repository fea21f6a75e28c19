#include "screens/login/QrScannerHook.h"

namespace vexa {

// No scanner screen in this build yet: the login screen says so instead of opening one.
bool qrScannerAvailable()
{
    return false;
}

Screen* createQrScannerScreen()
{
    return nullptr;
}

} // namespace vexa
