#include "screens/login/QrScannerHook.h"

#include "plugins/PluginRegistry.h"
#include "screens/qr_scanner/QRScannerScreen.h"
#include "services/ApiClient.h"

namespace vexa {

namespace {

// Stands in when the host published no camera: the scanner then opens its manual field.
class NoCameras final : public CameraService {
public:
    QList<CameraDescription> availableCameras() override { return {}; }
    QCoro::Task<std::unique_ptr<Camera>> open(CameraDescription camera, ResolutionPreset) override
    {
        throw PluginError("no camera service (" + camera.name.toStdString() + ")");
        co_return std::unique_ptr<Camera>();
    }
};

CameraService* gCameras = nullptr;

} // namespace

void setQrScannerCameras(CameraService* cameras)
{
    gCameras = cameras;
}

bool qrScannerAvailable()
{
    return true;
}

Screen* createQrScannerScreen()
{
    static NoCameras none;
    return new QRScannerScreen(gCameras ? *gCameras : none, ApiClient::instance());
}

} // namespace vexa
