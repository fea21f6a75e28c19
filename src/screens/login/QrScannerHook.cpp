/*
 * Reports the scanner as always available and creates it without a parent for the caller.
 */
#include "screens/login/QrScannerHook.h"

#include "screens/qr_scanner/QRScannerScreen.h"

namespace vexa {

bool qrScannerAvailable()
{
    return true;
}

Screen* createQrScannerScreen(ScannerProvider& scanner)
{
    return new QRScannerScreen(scanner);
}

} // namespace vexa
