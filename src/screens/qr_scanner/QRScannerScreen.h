#pragma once

#include "app/Screen.h"
#include "plugins/camera/CameraService.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QSequentialAnimationGroup;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;

namespace vexa {

class ApiClient;
class AppButton;
class CameraDiagnosticBox;
class ViewfinderOverlay;

// Reads the code of a student card, from the webcam or typed (a USB barcode scanner types too),
// and leaves with it as a QString. Leaving by the back control hands back nothing.
class QRScannerScreen : public Screen {
    Q_OBJECT
public:
    static constexpr int kScanIntervalMs = 500;
    // Tried in this order until one opens.
    static constexpr std::array<ResolutionPreset, 4> kPresets{ResolutionPreset::medium, ResolutionPreset::low,
                                                              ResolutionPreset::high, ResolutionPreset::max};

    QRScannerScreen(CameraService& cameras, ApiClient& api, QWidget* parent = nullptr);
    ~QRScannerScreen() override;

    // What the screen shows, for tests and the end-to-end driver.
    bool isManualMode() const { return _manualMode; }
    bool isInitialising() const { return _initialising; }
    bool hasOpenCamera() const { return _camera != nullptr; }
    const QList<CameraDescription>& cameras() const { return _cameraList; }
    int selectedCameraIndex() const { return _selectedCameraIndex; }
    const std::optional<QString>& errorMessage() const { return _errorMessage; }
    const std::optional<QString>& rawException() const { return _rawException; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _initCamera();
    void _startScanLoop();
    QCoro::Task<> _captureOnce();
    void _onCodeDetected(const QString& text);
    QCoro::Task<> _switchCamera();
    QCoro::Task<> _manualSendDiagnostic();

    QWidget* _buildTitleBar();
    QWidget* _buildCameraScannerView();
    QWidget* _buildManualInputView();
    CameraDiagnosticBox* _buildDiagnosticBox(QWidget* parent);

    void _refresh();
    void _setManualMode(bool on);
    void _toggleMode();
    void _retry();
    void _releaseCamera();
    void _close();
    // Whether a camera opening numbered `generation` may still write the screen's state.
    bool _stillCurrent(int generation) const;

    CameraService& _cameraService;
    ApiClient& _api;

    // State.
    QList<CameraDescription> _cameraList;
    std::unique_ptr<Camera> _camera;
    int _selectedCameraIndex = 0;
    QTimer _scanTimer;
    bool _captureBusy = false;
    bool _initialising = true;
    std::optional<QString> _errorMessage;
    std::optional<QString> _rawException;
    bool _sendingLog = false;
    bool _logSent = false;
    bool _codeDetected = false;
    bool _manualMode = false;
    bool _opened = false;
    bool _closed = false;
    // Counts camera openings: an opening overtaken by a later one (a second "Ganti Kamera") gives
    // its camera back instead of taking the screen's.
    int _initGeneration = 0;

    // Scan line: 2 s from 10 to 90 % of the frame and back.
    QSequentialAnimationGroup* _animController = nullptr;
    QVariantAnimation* _scanLineAnimation = nullptr;

    // Views.
    QToolButton* _switchButton = nullptr;
    QToolButton* _modeToggle = nullptr;
    QStackedWidget* _body = nullptr;
    QStackedWidget* _cameraPages = nullptr;
    QWidget* _initialisingPage = nullptr;
    QWidget* _livePage = nullptr;
    QWidget* _errorPage = nullptr;
    QWidget* _manualPage = nullptr;
    QPointer<QWidget> _preview;
    ViewfinderOverlay* _overlay = nullptr;
    QWidget* _liveControls = nullptr;
    QLabel* _errorText = nullptr;
    CameraDiagnosticBox* _errorDiagnostic = nullptr;
    CameraDiagnosticBox* _manualDiagnostic = nullptr;
    QLineEdit* _manualInput = nullptr;
    AppButton* _backToCamera = nullptr;
};

} // namespace vexa
