/*
 * Turns a webcam into a source of codes: start() opens a camera, a timer then has still pictures
 * taken and decoded on a worker thread, and the first text that is not blank ends the loop and
 * goes out as codeRead(). Opening, capturing and reporting are coroutines, so the session can end
 * or the provider be destroyed while they wait. Each therefore notes a counter before the wait,
 * compares it afterwards and leaves the provider's state alone when the counter has moved on.
 */
#include "providers/ScannerProvider.h"

#include "base/UiTexts.h"
#include "services/ApiClient.h"
#include "services/Detached.h"
#include "services/DiagnosticDetails.h"
#include "services/DiagnosticEvents.h"
#include "services/QrDecoderService.h"

#include <QCoroFuture>
#include <QDebug>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>
#include <string>

namespace vexa {

namespace {

using Json = nlohmann::ordered_json;

// Puts the exception's description first and, after a blank line and the "Stack:" heading, what
// exceptionKind() gives for the same exception.
QString withStack(const std::exception_ptr& error)
{
    return diag::describeException(error) + QStringLiteral("\n\nStack:\n") + diag::exceptionKind(error);
}

} // namespace

ScannerProvider::ScannerProvider(CameraService* cameras, QrDecoderService& decoder, ApiClient& api, QObject* parent)
    : QObject(parent)
    , _cameraService(cameras)
    , _decoder(decoder)
    , _api(api)
{
    // The timer is only set up here; openCamera() starts it once a camera is held. A tick does not
    // wait for its capture to end, so _captureOnce() itself has to keep two captures from
    // overlapping.
    _scanTimer.setInterval(kScanIntervalMs);
    connect(&_scanTimer, &QTimer::timeout, this,
            [this] { startDetached(_captureOnce(), "[ScannerProvider] capture"); });
}

ScannerProvider::~ScannerProvider()
{
    // Unlike stop(), this emits no changed(), so no listener is called back into an object that is
    // being destroyed.
    _scanTimer.stop();
    _releaseCamera();
}

QCoro::Task<std::optional<QString>> ScannerProvider::readCode(Camera& camera, const QrDecoderService& decoder)
{
    const QByteArray picture = co_await camera.takePicture();
    // The decoder is captured by reference, so it has to outlive the worker's run. A failure to
    // take the picture is not caught here and reaches whoever awaits the task.
    co_return co_await QtConcurrent::run([&decoder](const QByteArray& bytes) { return decoder.decodeFromBytes(bytes); },
                                         picture);
}

// Clears the session's state but touches neither the camera, the timer nor the counters, so
// start() and stop() stop the timer and release the camera first. _codeDetected is cleared only
// here, which is why another code can be read only in a new session.
void ScannerProvider::_reset()
{
    _cameraList.clear();
    _selectedCameraIndex = 0;
    _captureBusy = false;
    _initialising = true;
    _errorMessage.reset();
    _rawException.reset();
    _shownLog.reset();
    _sendingLog = false;
    _logSent = false;
    _codeDetected = false;
}

QCoro::Task<> ScannerProvider::start()
{
    // Called during a running session, this restarts it. The new session number cuts off a capture
    // still under way, and openCamera() raises _initGeneration before its first wait, which cuts
    // off an older opening.
    _scanTimer.stop();
    _releaseCamera();
    _reset();
    _active = true;
    ++_session;
    co_await openCamera();
}

void ScannerProvider::stop()
{
    if (!_active)
        return;
    _active = false;
    ++_session;
    // Raised here too, so that an opening still waiting for its camera is outdated even if start()
    // sets _active again before it resumes.
    ++_initGeneration;
    _scanTimer.stop();
    _releaseCamera();
    _reset();
    Q_EMIT changed();
}

bool ScannerProvider::_stillCurrent(int generation) const
{
    // Example: opening 3 waits for its camera when switchCamera() begins opening 4; once 3
    // resumes, 3 != 4 and it leaves the state alone.
    return _active && generation == _initGeneration;
}

QCoro::Task<> ScannerProvider::openCamera()
{
    if (!_active)
        co_return;
    QPointer<ScannerProvider> self(this);
    const int generation = ++_initGeneration;
    const auto current = [&self, generation] {
        return self && self->_stillCurrent(generation);
    };
    // The services outlive the provider's sessions; the provider itself may be gone after any wait.
    ApiClient& api = _api;
    CameraService* service = _cameraService;
    const int selected = _selectedCameraIndex;

    _initialising = true;
    _errorMessage.reset();
    _rawException.reset();
    _shownLog.reset();
    _logSent = false;
    Q_EMIT changed();

    // Each report's details are a named local: GCC 12 cannot keep a brace list alive across co_await.
    Json startDetails = {{"selectedCameraIndex", selected}};
    api.postDiagnostic(QString::fromLatin1(diag::kCameraInitStart), std::move(startDetails));

    std::exception_ptr failure;
    try {
        const QList<CameraDescription> found = service ? service->availableCameras() : QList<CameraDescription>();
        if (current())
            _cameraList = found;
        if (found.isEmpty()) {
            const QString message = QString::fromUtf8(diag::kCameraListEmptyMessage);
            if (current()) {
                _errorMessage = message;
                _rawException = texts::qr::noCamerasLog;
                _shownLog = texts::qr::noCamerasLog;
                _initialising = false;
                Q_EMIT openingFailed();
                Q_EMIT changed();
            }
            Json details = {{"availableCamerasCount", 0}};
            api.postDiagnostic(QString::fromLatin1(diag::kCameraListEmpty), std::move(details), message);
            co_return;
        }

        Json described = Json::array();
        for (const CameraDescription& camera : found)
            described.push_back(Json{{"name", camera.name.toStdString()},
                                     {"direction", lensDirectionName(camera.lensDirection)},
                                     {"sensorOrientation", camera.sensorOrientation}});
        Json enumerated = {{"count", found.size()}, {"cameras", std::move(described)}};
        api.postDiagnostic(QString::fromLatin1(diag::kCameraEnumerated), std::move(enumerated));

        // The list is read anew at each opening while the index is kept, so the index may no
        // longer fit: index 1 with one camera left throws here and ends in the general failure at
        // the bottom.
        if (selected < 0 || selected >= found.size())
            throw std::out_of_range("selected camera index " + std::to_string(selected) + " is beyond the " +
                                    std::to_string(found.size()) + " cameras found");
        const CameraDescription camera = found.at(selected);

        std::unique_ptr<Camera> opened;
        ResolutionPreset openedPreset = kPresets.front();
        std::exception_ptr lastError;
        // The first preset that opens wins: if medium throws and low opens, the success report
        // names low. The last error reaches the screen and the server only when no preset opened.
        for (const ResolutionPreset preset : kPresets) {
            try {
                opened = co_await service->open(camera, preset);
                openedPreset = preset;
                break;
            } catch (...) {
                lastError = std::current_exception();
            }
            qDebug().noquote() << "[ScannerProvider] Preset" << resolutionPresetName(preset)
                               << "gagal:" << diag::describeException(lastError);
        }

        if (!opened) {
            if (current()) {
                _errorMessage = texts::qr::streamFailed(camera.name);
                _rawException = withStack(lastError);
                _shownLog = texts::qr::technicalDetailSent;
                _initialising = false;
                Q_EMIT openingFailed();
                Q_EMIT changed();
            }
            Json attempted = Json::array();
            for (const ResolutionPreset preset : kPresets)
                attempted.push_back(resolutionPresetName(preset));
            Json details = {{"cameraName", camera.name.toStdString()}, {"attemptedPresets", std::move(attempted)}};
            api.postDiagnostic(QString::fromLatin1(diag::kCameraInitializeFailed), std::move(details),
                               diag::describeException(lastError), diag::exceptionKind(lastError));
            co_return;
        }

        if (current()) {
            _camera = std::move(opened);
        } else {
            opened.reset(); // nobody is left to look through it
        }
        Json success = {{"cameraName", camera.name.toStdString()}, {"preset", resolutionPresetName(openedPreset)}};
        api.postDiagnostic(QString::fromLatin1(diag::kCameraInitializedSuccess), std::move(success));

        if (current() && _camera) {
            _initialising = false;
            _errorMessage.reset();
            _rawException.reset();
            _shownLog.reset();
            _scanTimer.start();
            Q_EMIT changed();
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    // A failure of an outdated opening is neither shown nor reported, as the state it would
    // describe has been replaced.
    if (!current())
        co_return;
    const QString message = texts::qr::cameraFailed;
    _errorMessage = message;
    _rawException = withStack(failure);
    _shownLog = texts::qr::technicalDetailSent;
    _initialising = false;
    Q_EMIT openingFailed();
    Q_EMIT changed();
    Json none = Json::object();
    api.postDiagnostic(QString::fromLatin1(diag::kCameraGlobalException), std::move(none),
                       diag::describeException(failure), diag::exceptionKind(failure));
}

QCoro::Task<> ScannerProvider::_captureOnce()
{
    // A capture slower than the interval makes the following ticks return here: one that takes
    // 1200 ms skips the ticks at 500 and 1000 ms.
    if (_codeDetected || _captureBusy || !_camera)
        co_return;
    _captureBusy = true;
    QPointer<ScannerProvider> self(this);
    const int session = _session;
    std::optional<QString> text;
    try {
        // Released mid capture (code typed, session ended), the camera ends the wait itself.
        text = co_await readCode(*_camera, _decoder);
    } catch (...) {
        // A dropped frame: the next tick tries again.
    }
    // The session differs when stop() or start() ran during the wait. _reset() has then cleared
    // the busy flag, which may already belong to a capture of the new session. switchCamera()
    // keeps the session, so a capture it interrupts does clear the flag below.
    if (!self || session != _session)
        co_return;
    _captureBusy = false;
    if (text)
        _onCodeRead(*text);
}

void ScannerProvider::_onCodeRead(const QString& text)
{
    const QString code = text.trimmed();
    // Whitespace alone counts as no code, and scanning goes on.
    if (_codeDetected || code.isEmpty())
        return;
    _codeDetected = true;
    _scanTimer.stop();
    _releaseCamera();
    // A listener of changed() may destroy the provider, hence the check before the second signal.
    QPointer<ScannerProvider> self(this);
    Q_EMIT changed();
    if (self)
        Q_EMIT codeRead(code);
}

QCoro::Task<> ScannerProvider::switchCamera()
{
    if (_cameraList.isEmpty())
        co_return;
    _scanTimer.stop();
    // Wraps around: with three cameras, index 2 leads to (2 + 1) % 3 = 0. With a single camera the
    // same one is opened again, so it has to be released first.
    _selectedCameraIndex = (_selectedCameraIndex + 1) % int(_cameraList.size());
    _releaseCamera();
    co_await openCamera();
}

QCoro::Task<bool> ScannerProvider::sendUserReport()
{
    QPointer<ScannerProvider> self(this);
    ApiClient& api = _api;
    const int session = _session;
    _sendingLog = true;
    Q_EMIT changed();
    Json details{{"camerasCount", _cameraList.size()},
                 {"selectedCameraIndex", _selectedCameraIndex},
                 {"rawException", diag::text(_rawException)}};
    const QString message = _errorMessage.value_or(QString::fromLatin1(diag::kCameraUserReportMessage));
    const bool accepted = co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kCameraUserReportedError),
                                                         std::move(details), message);
    // The flags belong to the session that sent the report; the caller gets the server's answer
    // either way.
    if (self && session == self->_session) {
        _sendingLog = false;
        _logSent = accepted;
        Q_EMIT changed();
    }
    co_return accepted;
}

void ScannerProvider::_releaseCamera()
{
    _camera.reset();
}

} // namespace vexa
