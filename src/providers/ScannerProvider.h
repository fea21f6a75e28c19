#pragma once

#include "plugins/camera/CameraService.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

namespace vexa {

class ApiClient;
class QrDecoderService;

// The webcam side of reading a student card: the camera list, the open camera, the scan loop and
// the camera's diagnostic reports. One session runs from start() to stop(); each session begins
// with the first camera and a fresh state. Every change of what it tells emits changed() once.
class ScannerProvider : public QObject {
    Q_OBJECT
public:
    static constexpr int kScanIntervalMs = 500;
    // Tried in this order until one opens.
    static constexpr std::array<ResolutionPreset, 4> kPresets{ResolutionPreset::medium, ResolutionPreset::low,
                                                              ResolutionPreset::high, ResolutionPreset::max};

    // `cameras` null: there is no camera plug-in, and the camera list is empty.
    ScannerProvider(CameraService* cameras, QrDecoderService& decoder, ApiClient& api, QObject* parent = nullptr);
    ~ScannerProvider() override;

    const QList<CameraDescription>& cameras() const { return _cameraList; }
    int selectedCameraIndex() const { return _selectedCameraIndex; }
    bool isInitialising() const { return _initialising; }
    const std::optional<QString>& errorMessage() const { return _errorMessage; }
    // The exception with its stack, for the diagnostic report only.
    const std::optional<QString>& rawException() const { return _rawException; }
    // What the screen's technical log shows the student: from the text table, never the raw
    // exception.
    const std::optional<QString>& shownLog() const { return _shownLog; }
    // The open camera (to show its preview), or null. Gone after the next changed().
    Camera* camera() const { return _camera.get(); }
    bool isSendingLog() const { return _sendingLog; }
    bool logSent() const { return _logSent; }

    // Begins a session and opens its first camera; the scan loop runs once it is open.
    QCoro::Task<> start();
    // Opens the selected camera again (after a failure, or when no opening is under way).
    QCoro::Task<> openCamera();
    // Gives the camera back and opens the next one in the list.
    QCoro::Task<> switchCamera();
    // Sends the student's report of the camera's state; whether the server kept it.
    QCoro::Task<bool> sendUserReport();
    // Ends the session: scanning stops and the camera is given back. Safe to call again.
    void stop();

    // One scan tick's work: a still picture from `camera`, decoded on a worker thread so the UI
    // keeps drawing. The picture's bytes are shared with the worker, not copied. The camera may be
    // destroyed while the picture is awaited (it then raises PluginError); it is not touched after.
    static QCoro::Task<std::optional<QString>> readCode(Camera& camera, const QrDecoderService& decoder);

Q_SIGNALS:
    void changed();
    // An opening ended without a camera: the student should type the code instead.
    void openingFailed();
    // The scan loop read a code (trimmed, never empty); scanning has stopped and the camera is back.
    void codeRead(const QString& code);

private:
    QCoro::Task<> _captureOnce();
    void _onCodeRead(const QString& text);
    void _releaseCamera();
    void _reset();
    // Whether a camera opening numbered `generation` may still write the state.
    bool _stillCurrent(int generation) const;

    CameraService* _cameraService;
    QrDecoderService& _decoder;
    ApiClient& _api;

    QList<CameraDescription> _cameraList;
    std::unique_ptr<Camera> _camera;
    int _selectedCameraIndex = 0;
    QTimer _scanTimer;
    bool _captureBusy = false;
    bool _initialising = true;
    std::optional<QString> _errorMessage;
    std::optional<QString> _rawException;
    std::optional<QString> _shownLog;
    bool _sendingLog = false;
    bool _logSent = false;
    bool _codeDetected = false;
    bool _active = false;
    // Counts sessions: a report or capture begun in an ended session leaves the next one alone.
    int _session = 0;
    // Counts camera openings: an opening overtaken by a later one (a second "Ganti Kamera") or by
    // the session's end gives its camera back instead of taking the provider's.
    int _initGeneration = 0;
};

} // namespace vexa
