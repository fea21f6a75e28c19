#include "screens/qr_scanner/QRScannerScreen.h"

#include "app/AppTheme.h"
#include "app/VexaClientApp.h"
#include "base/UiTexts.h"
#include "screens/qr_scanner/CameraDiagnosticBox.h"
#include "screens/qr_scanner/FrameReader.h"
#include "screens/qr_scanner/ViewfinderOverlay.h"
#include "services/ApiClient.h"
#include "services/Detached.h"
#include "services/DiagnosticDetails.h"
#include "services/DiagnosticEvents.h"
#include "widgets/AppBarButton.h"
#include "widgets/AppButton.h"
#include "widgets/MaterialIcons.h"
#include "widgets/Spinner.h"
#include "widgets/ThemeColors.h"

#include <QAction>
#include <QDebug>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSequentialAnimationGroup>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <stdexcept>
#include <string>

namespace vexa {

namespace {

using Json = nlohmann::ordered_json;

namespace Glyph {
constexpr char16_t arrowBack = 0xe5c4;
constexpr char16_t arrowForward = 0xe5c8;
constexpr char16_t cameraAlt = 0xe3b0;
constexpr char16_t flipCamera = 0xea38;
constexpr char16_t keyboard = 0xe312;
constexpr char16_t videocamOff = 0xe04c;
} // namespace Glyph

QString withStack(const std::exception_ptr& error)
{
    return diag::describeException(error) + QStringLiteral("\n\nStack:\n") + diag::exceptionKind(error);
}

// A column of at most `maxWidth` units, centred in a page that fills the body.
QWidget* centredColumn(QWidget* content, int maxWidth, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    content->setParent(page);
    content->setMaximumWidth(maxWidth);
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->addStretch(1);
    column->addWidget(content);
    column->addStretch(1);
    outer->addLayout(column, 100);
    outer->addStretch(1);
    return page;
}

} // namespace

QRScannerScreen::QRScannerScreen(CameraService& cameras, ApiClient& api, QWidget* parent)
    : Screen(parent)
    , _cameraService(cameras)
    , _api(api)
{
    setObjectName(QStringLiteral("qrScannerScreen"));
    _scanTimer.setInterval(kScanIntervalMs);
    connect(&_scanTimer, &QTimer::timeout, this,
            [this] { startDetached(_captureOnce(), "[QRScannerScreen] capture"); });

    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    _animController = new QSequentialAnimationGroup(this);
    _scanLineAnimation = new QVariantAnimation(_animController);
    _scanLineAnimation->setStartValue(0.1);
    _scanLineAnimation->setEndValue(0.9);
    _scanLineAnimation->setDuration(2000);
    _scanLineAnimation->setEasingCurve(easeInOut);
    auto* back = new QVariantAnimation(_animController);
    back->setStartValue(0.9);
    back->setEndValue(0.1);
    back->setDuration(2000);
    back->setEasingCurve(easeInOut);
    _animController->addAnimation(_scanLineAnimation);
    _animController->addAnimation(back);
    _animController->setLoopCount(-1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildTitleBar());
    _body = new QStackedWidget(this);
    _body->addWidget(_buildCameraScannerView());
    _manualPage = _buildManualInputView();
    _body->addWidget(_manualPage);
    layout->addWidget(_body, 1);

    for (QVariantAnimation* sweep : {_scanLineAnimation, back})
        connect(sweep, &QVariantAnimation::valueChanged, _overlay,
                [this](const QVariant& value) { _overlay->setScanLine(value.toDouble()); });
    // Whichever way the screen leaves the history, the camera goes with it.
    connect(this, &Screen::finished, this, [this] { _close(); });
    _refresh();
}

QRScannerScreen::~QRScannerScreen()
{
    _close();
}

void QRScannerScreen::showEvent(QShowEvent* event)
{
    Screen::showEvent(event);
    if (_opened)
        return;
    _opened = true;
    _refresh();
    startDetached(_initCamera(), "[QRScannerScreen] initCamera");
}

void QRScannerScreen::_close()
{
    if (_closed)
        return;
    _closed = true;
    _scanTimer.stop();
    _releaseCamera();
    _animController->stop();
    _manualInput->clear();
}

bool QRScannerScreen::_stillCurrent(int generation) const
{
    return !_closed && isShown() && generation == _initGeneration;
}

QCoro::Task<> QRScannerScreen::_initCamera()
{
    QPointer<QRScannerScreen> self(this);
    const int generation = ++_initGeneration;
    const auto current = [&self, generation] {
        return self && self->_stillCurrent(generation);
    };
    // The services outlive every screen; the screen itself may be gone after any wait.
    ApiClient& api = _api;
    CameraService& service = _cameraService;
    const int selected = _selectedCameraIndex;

    _initialising = true;
    _errorMessage.reset();
    _rawException.reset();
    _logSent = false;
    _refresh();

    // Each report's details are a named local: GCC 12 cannot keep a brace list alive across co_await.
    Json startDetails = {{"selectedCameraIndex", selected}};
    co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kCameraInitStart), std::move(startDetails));

    std::exception_ptr failure;
    try {
        const QList<CameraDescription> found = service.availableCameras();
        if (current())
            _cameraList = found;
        if (found.isEmpty()) {
            const QString message = QString::fromUtf8(diag::kCameraListEmptyMessage);
            if (current()) {
                _errorMessage = message;
                _rawException = texts::qr::noCamerasLog;
                _initialising = false;
                _setManualMode(true);
            }
            Json details = {{"availableCamerasCount", 0}};
            co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kCameraListEmpty), std::move(details), message);
            co_return;
        }

        Json described = Json::array();
        for (const CameraDescription& camera : found)
            described.push_back(Json{{"name", camera.name.toStdString()},
                                     {"direction", lensDirectionName(camera.lensDirection)},
                                     {"sensorOrientation", camera.sensorOrientation}});
        Json enumerated = {{"count", found.size()}, {"cameras", std::move(described)}};
        co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kCameraEnumerated), std::move(enumerated));

        if (selected < 0 || selected >= found.size())
            throw std::out_of_range("selected camera index " + std::to_string(selected) + " is beyond the " +
                                    std::to_string(found.size()) + " cameras found");
        const CameraDescription camera = found.at(selected);

        std::unique_ptr<Camera> opened;
        ResolutionPreset openedPreset = kPresets.front();
        std::exception_ptr lastError;
        for (const ResolutionPreset preset : kPresets) {
            try {
                opened = co_await service.open(camera, preset);
                openedPreset = preset;
                break;
            } catch (...) {
                lastError = std::current_exception();
            }
            qDebug().noquote() << "[QRScannerScreen] Preset" << resolutionPresetName(preset)
                               << "gagal:" << diag::describeException(lastError);
        }

        if (!opened) {
            if (current()) {
                _errorMessage = texts::qr::streamFailed(camera.name);
                _rawException = withStack(lastError);
                _initialising = false;
                _setManualMode(true);
            }
            Json attempted = Json::array();
            for (const ResolutionPreset preset : kPresets)
                attempted.push_back(resolutionPresetName(preset));
            Json details = {{"cameraName", camera.name.toStdString()}, {"attemptedPresets", std::move(attempted)}};
            co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kCameraInitializeFailed), std::move(details),
                                           diag::describeException(lastError), diag::exceptionKind(lastError));
            co_return;
        }

        if (current()) {
            _camera = std::move(opened);
        } else {
            opened.reset(); // nobody is left to look through it
        }
        Json success = {{"cameraName", camera.name.toStdString()}, {"preset", resolutionPresetName(openedPreset)}};
        co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kCameraInitializedSuccess), std::move(success));

        if (current() && _camera) {
            _initialising = false;
            _errorMessage.reset();
            _rawException.reset();
            _startScanLoop();
            _refresh();
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    if (!current())
        co_return;
    const QString message = texts::qr::cameraFailed;
    _errorMessage = message;
    _rawException = withStack(failure);
    _initialising = false;
    _setManualMode(true);
    Json none = Json::object();
    co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kCameraGlobalException), std::move(none),
                                   diag::describeException(failure), diag::exceptionKind(failure));
}

void QRScannerScreen::_startScanLoop()
{
    _scanTimer.stop();
    _scanTimer.start();
}

QCoro::Task<> QRScannerScreen::_captureOnce()
{
    if (_codeDetected || _captureBusy || !_camera)
        co_return;
    _captureBusy = true;
    QPointer<QRScannerScreen> self(this);
    std::optional<QString> text;
    try {
        // Released mid capture (code typed, screen closed), the camera ends the wait itself.
        text = co_await readCodeFromCamera(*_camera);
    } catch (...) {
        // A dropped frame: the next tick tries again.
    }
    if (!self)
        co_return;
    _captureBusy = false;
    if (text && !text->trimmed().isEmpty())
        _onCodeDetected(*text);
}

void QRScannerScreen::_onCodeDetected(const QString& text)
{
    if (_codeDetected)
        return;
    const QString code = text.trimmed();
    if (code.isEmpty())
        return;
    _codeDetected = true;
    _scanTimer.stop();
    _releaseCamera();
    finish(code);
}

QCoro::Task<> QRScannerScreen::_switchCamera()
{
    if (_cameraList.isEmpty())
        co_return;
    _scanTimer.stop();
    _selectedCameraIndex = (_selectedCameraIndex + 1) % int(_cameraList.size());
    _releaseCamera();
    co_await _initCamera();
}

QCoro::Task<> QRScannerScreen::_manualSendDiagnostic()
{
    QPointer<QRScannerScreen> self(this);
    ApiClient& api = _api;
    _sendingLog = true;
    _refresh();
    Json details{{"camerasCount", _cameraList.size()},
                 {"selectedCameraIndex", _selectedCameraIndex},
                 {"rawException", diag::text(_rawException)}};
    const QString message = _errorMessage.value_or(QString::fromLatin1(diag::kCameraUserReportMessage));
    const bool accepted = co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kCameraUserReportedError),
                                                         std::move(details), message);
    if (!self || !isShown())
        co_return;
    _sendingLog = false;
    _logSent = accepted;
    _refresh();
    if (VexaClientApp* shell = app()) {
        if (accepted)
            shell->showMessage(texts::qr::logSent, QColor::fromRgba(AppTheme::kSuccess), 4000);
        else
            shell->showMessage(texts::qr::logFailed, QColor::fromRgba(AppTheme::kError), 4000);
    }
}

void QRScannerScreen::_releaseCamera()
{
    if (_preview)
        _preview->deleteLater();
    _preview = nullptr;
    _camera.reset();
}

void QRScannerScreen::_setManualMode(bool on)
{
    _manualMode = on;
    _refresh();
}

void QRScannerScreen::_toggleMode()
{
    _setManualMode(!_manualMode);
    // An opening already under way brings its camera by itself.
    if (!_manualMode && !_camera && !_initialising)
        startDetached(_initCamera(), "[QRScannerScreen] initCamera");
}

void QRScannerScreen::_retry()
{
    startDetached(_initCamera(), "[QRScannerScreen] initCamera");
}

QWidget* QRScannerScreen::_buildTitleBar()
{
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("qrTitleBar"));
    bar->setProperty("role", QStringLiteral("appBar"));
    // The purple of the brand in both themes.
    bar->setStyleSheet(QStringLiteral("#qrTitleBar{background:%1;}").arg(QColor::fromRgba(AppTheme::kPrimary).name()));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);

    auto* back = new AppBarButton(Glyph::arrowBack, texts::back, "qrBackButton", bar);
    connect(back, &QToolButton::clicked, this, [this] { finish(); });
    layout->addWidget(back);
    auto* title = new QLabel(texts::scanStudentCard, bar);
    title->setObjectName(QStringLiteral("qrTitle"));
    layout->addWidget(title, 1);

    _switchButton = new AppBarButton(Glyph::flipCamera, texts::qr::switchCamera, "qrSwitchCameraButton", bar);
    connect(_switchButton, &QToolButton::clicked, this,
            [this] { startDetached(_switchCamera(), "[QRScannerScreen] switchCamera"); });
    layout->addWidget(_switchButton);
    _modeToggle = new AppBarButton(Glyph::keyboard, texts::manualInput, "qrModeToggle", bar);
    connect(_modeToggle, &QToolButton::clicked, this, [this] { _toggleMode(); });
    layout->addWidget(_modeToggle);
    return bar;
}

QWidget* QRScannerScreen::_buildCameraScannerView()
{
    _cameraPages = new QStackedWidget(this);
    _cameraPages->setObjectName(QStringLiteral("qrCameraView"));

    // 1. Opening the camera.
    auto* initialising = new QWidget;
    auto* initialisingColumn = new QVBoxLayout;
    initialisingColumn->setSpacing(16);
    initialisingColumn->addWidget(new Spinner(Spinner::kLarge, QColor::fromRgba(AppTheme::kPrimary)), 0,
                                  Qt::AlignHCenter);
    auto* initialisingText = new QLabel(texts::qr::startingCamera);
    initialisingText->setAlignment(Qt::AlignCenter);
    initialisingColumn->addWidget(initialisingText);
    initialising->setLayout(initialisingColumn);
    _initialisingPage = centredColumn(initialising, 580, _cameraPages);
    _initialisingPage->setObjectName(QStringLiteral("qrInitialisingPage"));
    _cameraPages->addWidget(_initialisingPage);

    // 2. The live preview under the viewfinder; the preview itself is added when a camera opens.
    _livePage = new QWidget(_cameraPages);
    _livePage->setObjectName(QStringLiteral("qrLivePage"));
    _livePage->setStyleSheet(
        QStringLiteral("#qrLivePage{background:%1;}").arg(ThemeColors::name(ThemeColors::kCameraGround)));
    _livePage->setAttribute(Qt::WA_StyledBackground);
    auto* stack = new QStackedLayout(_livePage);
    stack->setStackingMode(QStackedLayout::StackAll);
    _overlay = new ViewfinderOverlay(_livePage);
    stack->addWidget(_overlay);
    _liveControls = new QWidget(_livePage);
    auto* controls = new QVBoxLayout(_liveControls);
    controls->setContentsMargins(24, 24, 24, 32);
    controls->setSpacing(12);
    controls->addStretch(1);
    auto* panel = new QFrame(_liveControls);
    panel->setObjectName(QStringLiteral("qrHintPanel"));
    panel->setStyleSheet(QStringLiteral("#qrHintPanel{background:rgba(0,0,0,180);border-radius:12px;}"
                                        "#qrHintPanel QLabel{color:white;background:transparent;}"));
    auto* panelRow = new QHBoxLayout(panel);
    panelRow->setContentsMargins(16, 12, 16, 12);
    panelRow->addWidget(new IconLabel(Icons::qrCodeScanner, 24, Qt::white, panel));
    panelRow->addWidget(new QLabel(texts::qr::pointAtCamera, panel), 1);
    controls->addWidget(panel, 0, Qt::AlignHCenter);
    auto* typeInstead = new AppButton(texts::qr::typeCode, AppButton::Kind::filled, Glyph::keyboard);
    typeInstead->setObjectName(QStringLiteral("qrTypeManualButton"));
    connect(typeInstead, &QPushButton::clicked, this, [this] { _setManualMode(true); });
    controls->addWidget(typeInstead, 0, Qt::AlignHCenter);
    stack->addWidget(_liveControls);
    stack->setCurrentWidget(_liveControls);
    _cameraPages->addWidget(_livePage);

    // 3. The camera failed.
    auto* failed = new QWidget;
    auto* failedColumn = new QVBoxLayout(failed);
    failedColumn->setSpacing(16);
    failedColumn->addWidget(new IconLabel(Glyph::videocamOff, 64, QColor::fromRgba(AppTheme::kError), failed), 0,
                            Qt::AlignHCenter);
    _errorText = new QLabel(failed);
    _errorText->setObjectName(QStringLiteral("qrErrorMessage"));
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setWordWrap(true);
    _errorText->setStyleSheet(QStringLiteral("font-weight:700;"));
    failedColumn->addWidget(_errorText);
    _errorDiagnostic = _buildDiagnosticBox(failed);
    failedColumn->addWidget(_errorDiagnostic);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto* retry = new AppButton(texts::retry, AppButton::Kind::filled, Icons::refresh, failed);
    retry->setObjectName(QStringLiteral("qrRetryButton"));
    connect(retry, &QPushButton::clicked, this, [this] { _retry(); });
    buttons->addWidget(retry);
    auto* manual = new AppButton(texts::qr::manualOrUsb, AppButton::Kind::outlined, Glyph::keyboard, failed);
    manual->setObjectName(QStringLiteral("qrUseManualButton"));
    connect(manual, &QPushButton::clicked, this, [this] { _setManualMode(true); });
    buttons->addWidget(manual);
    buttons->addStretch(1);
    failedColumn->addLayout(buttons);
    _errorPage = centredColumn(failed, 580, _cameraPages);
    _errorPage->setObjectName(QStringLiteral("qrErrorPage"));
    _cameraPages->addWidget(_errorPage);
    return _cameraPages;
}

QWidget* QRScannerScreen::_buildManualInputView()
{
    auto* card = new QFrame;
    card->setProperty("role", QStringLiteral("card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(new IconLabel(Icons::qrCodeScanner, 56, QColor::fromRgba(AppTheme::kPrimary), card), 0,
                      Qt::AlignHCenter);
    auto* heading = new QLabel(texts::qr::digitalCard, card);
    heading->setProperty("role", QStringLiteral("heading"));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto* line = new QLabel(texts::qr::manualHint, card);
    line->setProperty("role", QStringLiteral("muted"));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    column->addWidget(line);

    auto* label = new QLabel(texts::qr::codeField, card);
    column->addWidget(label);
    _manualInput = new QLineEdit(card);
    _manualInput->setObjectName(QStringLiteral("qrManualInput"));
    _manualInput->setPlaceholderText(texts::qr::codePlaceholder);
    _manualInput->setAccessibleName(label->text());
    _manualInput->setMinimumHeight(44);
    label->setBuddy(_manualInput);
    _manualInput->addAction(materialIcon(Icons::qrCode, QColor::fromRgba(AppTheme::kPrimary)),
                            QLineEdit::LeadingPosition);
    QAction* arrow = _manualInput->addAction(materialIcon(Glyph::arrowForward, QColor::fromRgba(AppTheme::kPrimary)),
                                             QLineEdit::TrailingPosition);
    arrow->setObjectName(QStringLiteral("qrManualArrow"));
    arrow->setToolTip(texts::continueLogin);
    const auto submit = [this] {
        _onCodeDetected(_manualInput->text());
    };
    // A USB barcode scanner types the code and ends with Enter: that alone completes the login.
    connect(_manualInput, &QLineEdit::returnPressed, this, submit);
    connect(arrow, &QAction::triggered, this, submit);
    column->addWidget(_manualInput);

    auto* proceed = new AppButton(texts::continueLogin, AppButton::Kind::filled, 0, card);
    proceed->setObjectName(QStringLiteral("qrManualContinueButton"));
    connect(proceed, &QPushButton::clicked, this, submit);
    column->addWidget(proceed);

    _backToCamera = new AppButton(texts::qr::backToCamera, AppButton::Kind::text, Glyph::cameraAlt, card);
    _backToCamera->setObjectName(QStringLiteral("qrBackToCameraButton"));
    connect(_backToCamera, &QPushButton::clicked, this, [this] { _setManualMode(false); });
    column->addWidget(_backToCamera, 0, Qt::AlignHCenter);

    _manualDiagnostic = _buildDiagnosticBox(card);
    column->addWidget(_manualDiagnostic);

    auto* page = centredColumn(card, 480, this);
    page->setObjectName(QStringLiteral("qrManualPage"));
    return page;
}

CameraDiagnosticBox* QRScannerScreen::_buildDiagnosticBox(QWidget* parent)
{
    auto* box = new CameraDiagnosticBox(parent);
    connect(box, &CameraDiagnosticBox::sendRequested, this,
            [this] { startDetached(_manualSendDiagnostic(), "[QRScannerScreen] sendDiagnostic"); });
    return box;
}

void QRScannerScreen::_refresh()
{
    _switchButton->setVisible(_cameraList.size() > 1 && !_manualMode);
    _modeToggle->setIcon(materialIcon(_manualMode ? Glyph::cameraAlt : Glyph::keyboard, Qt::white));
    const QString toggleText = _manualMode ? texts::qr::useCamera : texts::manualInput;
    _modeToggle->setToolTip(toggleText);
    _modeToggle->setAccessibleName(toggleText);

    const QString log = _rawException.value_or(_errorMessage.value_or(texts::qr::noTechnicalLog));
    for (CameraDiagnosticBox* box : {_errorDiagnostic, _manualDiagnostic})
        box->present(log, _sendingLog, _logSent);
    _errorText->setText(_errorMessage.value_or(texts::qr::cameraUnavailable));

    if (_camera && !_preview) {
        _preview = _camera->createPreview(_livePage);
        _preview->setObjectName(QStringLiteral("qrPreview"));
        auto* stack = static_cast<QStackedLayout*>(_livePage->layout());
        stack->addWidget(_preview);
        _overlay->raise();
        _liveControls->raise();
        stack->setCurrentWidget(_liveControls);
    }
    if (_initialising)
        _cameraPages->setCurrentWidget(_initialisingPage);
    else if (!_errorMessage && _camera)
        _cameraPages->setCurrentWidget(_livePage);
    else
        _cameraPages->setCurrentWidget(_errorPage);

    _backToCamera->setVisible(!_cameraList.isEmpty());
    _manualDiagnostic->setVisible(_errorMessage.has_value());

    QWidget* page = _manualMode ? _manualPage : _cameraPages;
    if (_body->currentWidget() != page) {
        _body->setCurrentWidget(page);
        if (_manualMode)
            _manualInput->setFocus();
    }

    // The scan line moves only while someone can see it.
    const bool live = _opened && !_closed && page == _cameraPages && _cameraPages->currentWidget() == _livePage;
    if (live && _animController->state() == QAbstractAnimation::Paused)
        _animController->resume();
    else if (live && _animController->state() == QAbstractAnimation::Stopped)
        _animController->start();
    else if (!live && _animController->state() == QAbstractAnimation::Running)
        _animController->pause();
}

} // namespace vexa
