#pragma once

namespace vexa {

class Screen;
class ScannerProvider;

// Where the login screen gets its QR scanner. The scanner is a screen that finishes with the
// scanned text (a QString), or with nothing when the student closes it.
bool qrScannerAvailable();
Screen* createQrScannerScreen(ScannerProvider& scanner);

} // namespace vexa
