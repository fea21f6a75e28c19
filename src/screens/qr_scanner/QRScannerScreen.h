#pragma once

#include "app/Screen.h"
#include "providers/ScannerProvider.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QSequentialAnimationGroup;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;

namespace vexa {

class AppButton;
class CameraDiagnosticBox;
class ViewfinderOverlay;

// Reads the code of a student card, from the webcam or typed (a USB barcode scanner types too),
// and leaves with it as a QString. Leaving by the back control hands back nothing. The camera, the
// scanning and the camera's reports are the provider's; the screen runs one session of it while
// shown.
class QRScannerScreen : public Screen {
    Q_OBJECT
public:
    explicit QRScannerScreen(ScannerProvider& scanner, QWidget* parent = nullptr);
    ~QRScannerScreen() override;

    // What the screen shows, for tests and the end-to-end driver.
    bool isManualMode() const { return _manualMode; }
    bool isInitialising() const { return _scanner.isInitialising(); }
    bool hasOpenCamera() const { return _scanner.camera() != nullptr; }
    const QList<CameraDescription>& cameras() const { return _scanner.cameras(); }
    int selectedCameraIndex() const { return _scanner.selectedCameraIndex(); }
    const std::optional<QString>& errorMessage() const { return _scanner.errorMessage(); }
    const std::optional<QString>& rawException() const { return _scanner.rawException(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _onCodeDetected(const QString& text);
    QCoro::Task<> _manualSendDiagnostic();

    QWidget* _buildTitleBar();
    QWidget* _buildCameraScannerView();
    QWidget* _buildManualInputView();
    CameraDiagnosticBox* _buildDiagnosticBox(QWidget* parent);

    void _refresh();
    void _setManualMode(bool on);
    void _toggleMode();
    void _dropPreview();
    void _close();

    ScannerProvider& _scanner;

    bool _codeDetected = false;
    bool _manualMode = false;
    bool _opened = false;
    bool _closed = false;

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
    // The camera `_preview` shows: a preview never outlives its camera's turn.
    const Camera* _previewCamera = nullptr;
    ViewfinderOverlay* _overlay = nullptr;
    QWidget* _liveControls = nullptr;
    QLabel* _errorText = nullptr;
    CameraDiagnosticBox* _errorDiagnostic = nullptr;
    CameraDiagnosticBox* _manualDiagnostic = nullptr;
    QLineEdit* _manualInput = nullptr;
    AppButton* _backToCamera = nullptr;
};

} // namespace vexa
