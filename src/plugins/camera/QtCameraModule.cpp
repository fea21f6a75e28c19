// The camera module's entry (data/camera beside the program), loaded by LazyCameraService.

#include "plugins/camera/LazyCameraService.h"
#include "plugins/camera/QtCameraService.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT vexa::CameraService* vexa_create_camera_service()
{
    return new vexa::QtCameraService;
}
