#pragma once

namespace vexa {

class CameraService;
class Screen;

// The cameras the scanner uses (the host's camera plug-in); none: the scanner offers typing only.
void setQrScannerCameras(CameraService* cameras);

// Where the login screen gets its QR scanner. The scanner is a screen that finishes with the
// scanned text (a QString), or with nothing when the student closes it.
bool qrScannerAvailable();
Screen* createQrScannerScreen();

} // namespace vexa
