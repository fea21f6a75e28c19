/*
 * Builds the scanner screen as two nested page stacks and keeps them in step with the provider.
 * The outer stack swaps the camera view for the typed-code card; the inner one shows opening, live
 * picture or failure. Provider signals and mode changes end in _refresh(), which works out the
 * whole display again from the provider's state and the screen's own flags. Camera and typed codes
 * meet in _onCodeDetected(), which finishes the screen once. The constructor has to build all
 * pages before it connects the overlay and calls _refresh(), since both use widgets made by the
 * _build methods.
 */
#include "screens/qr_scanner/QRScannerScreen.h"

#include "app/AppTheme.h"
#include "app/VexaClientApp.h"
#include "base/UiTexts.h"
#include "screens/qr_scanner/CameraDiagnosticBox.h"
#include "screens/qr_scanner/ViewfinderOverlay.h"
#include "services/Detached.h"
#include "widgets/AppBarButton.h"
#include "widgets/AppButton.h"
#include "widgets/MaterialIcons.h"
#include "widgets/Spinner.h"
#include "widgets/ThemeColors.h"

#include <QAction>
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

namespace vexa {

namespace {

namespace Glyph {
// These code points lie in Unicode's private use area, so they mean an icon only in the font that
// assigns them.
constexpr char16_t arrowBack = 0xe5c4;
constexpr char16_t arrowForward = 0xe5c8;
constexpr char16_t cameraAlt = 0xe3b0;
constexpr char16_t flipCamera = 0xea38;
constexpr char16_t keyboard = 0xe312;
constexpr char16_t videocamOff = 0xe04c;
} // namespace Glyph

// A column of at most `maxWidth` units, centred in a page that fills the body.
QWidget* centredColumn(QWidget* content, int maxWidth, QWidget* parent)
{
    // The content may arrive without a parent; the page adopts it. In a wide page the column stops
    // at maxWidth and the two side stretches share what is left. In a narrow one the 1:100:1 ratio
    // leaves almost everything to the column: of 352 units inside the margins it gets about 345.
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

QRScannerScreen::QRScannerScreen(ScannerProvider& scanner, QWidget* parent)
    : Screen(parent)
    , _scanner(scanner)
{
    setObjectName(QStringLiteral("qrScannerScreen"));

    // A custom spline in Qt has to end at (1, 1). This one is slow at both ends, so the line eases
    // into each turn instead of bouncing off it.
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
    // A sequential group plays its animations in the order they are added: down first, then up.
    // The second starts at 0.9, where the first ends, so there is no jump. One loop takes 4 s; at
    // 3 s the way back is half done and the line stands at 0.9 - 0.8 * 0.5 = 0.5.
    _animController->addAnimation(_scanLineAnimation);
    _animController->addAnimation(back);
    _animController->setLoopCount(-1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildTitleBar());
    _body = new QStackedWidget(this);
    // The first page added becomes the current one, which agrees with _manualMode starting as
    // false.
    _body->addWidget(_buildCameraScannerView());
    _manualPage = _buildManualInputView();
    _body->addWidget(_manualPage);
    layout->addWidget(_body, 1);

    // The overlay is the context object, so these connections end with it and a late animation
    // tick cannot reach a deleted widget. Both sweeps are connected because each one drives the
    // line for only half of the loop.
    for (QVariantAnimation* sweep : {_scanLineAnimation, back})
        connect(sweep, &QVariantAnimation::valueChanged, _overlay,
                [this](const QVariant& value) { _overlay->setScanLine(value.toDouble()); });
    // Whichever way the screen leaves the history, the camera goes with it.
    connect(this, &Screen::finished, this, [this] { _close(); });
    connect(&_scanner, &ScannerProvider::changed, this, [this] { _refresh(); });
    // A failed opening takes the user straight to the typed code; the failure page waits behind it
    // for when they switch back.
    connect(&_scanner, &ScannerProvider::openingFailed, this, [this] { _setManualMode(true); });
    connect(&_scanner, &ScannerProvider::codeRead, this, [this](const QString& code) { _onCodeDetected(code); });
    // Gives the widgets their first state. _opened is still false here, so the scan line does not
    // start yet.
    _refresh();
}

// Covers a screen that is destroyed without having finished; after a normal finish _close()
// returns at once. The child widgets and the animation still exist at this point, because the base
// class destructors delete them after this body.
QRScannerScreen::~QRScannerScreen()
{
    _close();
}

void QRScannerScreen::showEvent(QShowEvent* event)
{
    Screen::showEvent(event);
    // A widget can be shown many times, for instance after being hidden, but the provider's
    // session is started only on the first.
    if (_opened)
        return;
    // Set before _refresh() and start(), because the scan line's condition reads it and _close()
    // uses it to decide whether there is a session to stop.
    _opened = true;
    _refresh();
    startDetached(_scanner.start(), "[QRScannerScreen] start");
}

// Reached from the finished signal and from the destructor, so the flag makes the second call
// harmless. The provider is disconnected before it is stopped: a change signalled during stop()
// would otherwise run _refresh() on a screen that is being taken down.
void QRScannerScreen::_close()
{
    if (_closed)
        return;
    _closed = true;
    // What the provider does from here on is no longer this screen's to show.
    disconnect(&_scanner, nullptr, this, nullptr);
    _dropPreview();
    // A screen that was never shown never called start(), so it leaves the provider alone.
    if (_opened)
        _scanner.stop();
    _animController->stop();
    // The typed code does not stay in the field after the screen is left.
    _manualInput->clear();
}

void QRScannerScreen::_onCodeDetected(const QString& text)
{
    // The camera may read the same card again, and Enter may follow a click, before the screen is
    // gone. Only the first code finishes it.
    if (_codeDetected)
        return;
    const QString code = text.trimmed();
    // Blank input returns before the flag is set, so the next code still counts. " 123 " is handed
    // on as "123", while "   " leaves the screen as it was.
    if (code.isEmpty())
        return;
    _codeDetected = true;
    finish(code);
}

QCoro::Task<> QRScannerScreen::_manualSendDiagnostic()
{
    // The screen may be destroyed while the report is being sent. The guarded pointer is tested
    // first after the wait, before any member is touched; a screen that is no longer shown gives
    // no message either.
    QPointer<QRScannerScreen> self(this);
    const bool accepted = co_await _scanner.sendUserReport();
    if (!self || !isShown())
        co_return;
    if (VexaClientApp* shell = app()) {
        if (accepted)
            shell->showMessage(texts::qr::logSent, QColor::fromRgba(AppTheme::kSuccess), 4000);
        else
            shell->showMessage(texts::qr::logFailed, QColor::fromRgba(AppTheme::kError), 4000);
    }
}

void QRScannerScreen::_dropPreview()
{
    // Deletion is left to the event loop, so a preview that is still handling an event is not
    // destroyed beneath it. The pointers are cleared right away, which lets _refresh() create the
    // next preview in the same call.
    if (_preview)
        _preview->deleteLater();
    _preview = nullptr;
    _previewCamera = nullptr;
}

void QRScannerScreen::_setManualMode(bool on)
{
    // Only the view changes here. The provider is not told, so an open camera is not closed by
    // going to the typed code.
    _manualMode = on;
    _refresh();
}

void QRScannerScreen::_toggleMode()
{
    // The mode is flipped first, so the test below sees the new one. Going to the typed code never
    // opens anything; coming back opens a camera only if none is open or being opened.
    _setManualMode(!_manualMode);
    // An opening already under way brings its camera by itself.
    if (!_manualMode && !_scanner.camera() && !_scanner.isInitialising())
        startDetached(_scanner.openCamera(), "[QRScannerScreen] openCamera");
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
            [this] { startDetached(_scanner.switchCamera(), "[QRScannerScreen] switchCamera"); });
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
    // The spinner and the label were created without a parent; installing the layout makes them
    // children of this widget.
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
    // The default mode shows one widget at a time. StackAll keeps all layers visible and puts the
    // current one on top, which is why the controls are made current: they have to stay clickable
    // above the overlay.
    stack->setStackingMode(QStackedLayout::StackAll);
    _overlay = new ViewfinderOverlay(_livePage);
    stack->addWidget(_overlay);
    _liveControls = new QWidget(_livePage);
    auto* controls = new QVBoxLayout(_liveControls);
    controls->setContentsMargins(24, 24, 24, 32);
    controls->setSpacing(12);
    // The stretch takes the free height and pushes the hint and the button to the bottom, clear of
    // the middle of the picture.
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
    // A widget has one parent, so the failure page and the typed-code card each get their own box.
    // _refresh() feeds both the same state.
    _errorDiagnostic = _buildDiagnosticBox(failed);
    failedColumn->addWidget(_errorDiagnostic);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto* retry = new AppButton(texts::retry, AppButton::Kind::filled, Icons::refresh, failed);
    retry->setObjectName(QStringLiteral("qrRetryButton"));
    // The handler does not change the page itself; that follows when the provider reports a
    // change.
    connect(retry, &QPushButton::clicked, this,
            [this] { startDetached(_scanner.openCamera(), "[QRScannerScreen] openCamera"); });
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
    // Enter, the arrow and the button share this path, so trimming, the blank check and the single
    // finish apply to all three.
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

    // The screen is only a first parent; _body takes the page over when the constructor adds it.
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

// Safe to repeat at any time: it derives everything from current state and creates or switches
// something only where that differs from what is shown.
void QRScannerScreen::_refresh()
{
    const QList<CameraDescription>& cameraList = _scanner.cameras();
    const std::optional<QString>& errorMessage = _scanner.errorMessage();
    Camera* camera = _scanner.camera();
    // Switching needs a second camera to go to, and has no use while the code is typed.
    _switchButton->setVisible(cameraList.size() > 1 && !_manualMode);
    _modeToggle->setIcon(materialIcon(_manualMode ? Glyph::cameraAlt : Glyph::keyboard, Qt::white));
    const QString toggleText = _manualMode ? texts::qr::useCamera : texts::manualInput;
    _modeToggle->setToolTip(toggleText);
    _modeToggle->setAccessibleName(toggleText);

    // The first text available wins: the provider's log, then the error message, then a fixed line
    // saying there is none.
    const QString log = _scanner.shownLog().value_or(errorMessage.value_or(texts::qr::noTechnicalLog));
    for (CameraDiagnosticBox* box : {_errorDiagnostic, _manualDiagnostic})
        box->present(log, _scanner.isSendingLog(), _scanner.logSent());
    _errorText->setText(errorMessage.value_or(texts::qr::cameraUnavailable));

    // From camera A to B the old preview is dropped and a new one made below. From A to none it is
    // only dropped. With the same camera neither step runs, so frequent refreshes do not rebuild
    // the picture.
    if (camera != _previewCamera)
        _dropPreview();
    if (camera && !_preview) {
        _preview = camera->createPreview(_livePage);
        _previewCamera = camera;
        _preview->setObjectName(QStringLiteral("qrPreview"));
        // The cast holds because _buildCameraScannerView() gave this page a QStackedLayout.
        auto* stack = static_cast<QStackedLayout*>(_livePage->layout());
        stack->addWidget(_preview);
        // The order of the two raises matters: picture at the bottom, veil and scan line above it,
        // controls on top.
        _overlay->raise();
        _liveControls->raise();
        stack->setCurrentWidget(_liveControls);
    }
    // Opening takes precedence over an old error or camera. The live page needs a camera and no
    // error. Everything else is the failure page, including no camera and no error, where the text
    // set above falls back to the general one.
    if (_scanner.isInitialising())
        _cameraPages->setCurrentWidget(_initialisingPage);
    else if (!errorMessage && camera)
        _cameraPages->setCurrentWidget(_livePage);
    else
        _cameraPages->setCurrentWidget(_errorPage);

    _backToCamera->setVisible(!cameraList.isEmpty());
    _manualDiagnostic->setVisible(errorMessage.has_value());

    QWidget* page = _manualMode ? _manualPage : _cameraPages;
    // Focus moves only when the page really changes. The typed-code field gets it then, so a USB
    // scanner can type at once, and later refreshes do not pull it away from another control.
    if (_body->currentWidget() != page) {
        _body->setCurrentWidget(page);
        if (_manualMode)
            _manualInput->setFocus();
    }

    // The scan line moves only while someone can see it.
    const bool live = _opened && !_closed && page == _cameraPages && _cameraPages->currentWidget() == _livePage;
    // Each call fits one state: Qt warns when a stopped animation is paused or one that is not
    // paused is resumed. A paused line goes on from where it stood, a stopped one starts at the
    // top.
    if (live && _animController->state() == QAbstractAnimation::Paused)
        _animController->resume();
    else if (live && _animController->state() == QAbstractAnimation::Stopped)
        _animController->start();
    else if (!live && _animController->state() == QAbstractAnimation::Running)
        _animController->pause();
}

} // namespace vexa
