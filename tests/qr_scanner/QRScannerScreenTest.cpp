/*
 * Drives the scanner screen through its buttons, keys and picture files, and checks the code it
 * hands back, the pages it shows and the diagnostic reports that reach the exam server process. A
 * test fills a folder with a picture, passes a camera service over it to the fixture's open(), and
 * then spins the event loop until a condition holds. The code comes back through a shared optional
 * that a detached coroutine fills once the shell lets go of the screen. Reports pile up on the
 * server for the length of one test, so tests that open several scanners count them cumulatively.
 * The shell has to be deleted before the provider its screen refers to is replaced.
 */
#include "screens/qr_scanner/QRScannerScreen.h"
#include "app/VexaClientApp.h"
#include "base/UiTexts.h"
#include "plugins/PluginRegistry.h"
#include "plugins/camera/FileCameraService.h"
#include "plugins/secure_storage/MemorySecureStore.h"
#include "providers/ScannerProvider.h"
#include "screens/qr_scanner/ViewfinderOverlay.h"
#include "services/ApiClient.h"
#include "services/Detached.h"
#include "services/QrDecoderService.h"
#include "services/db/AppDatabase.h"
#include "services/security/SecureStorageService.h"
#include "support/BarcodePictures.h"
#include "support/ExamServerProcess.h"
#include "support/RunTask.h"
#include "support/TempDataDir.h"
#include "widgets/MessageBar.h"

#include <QAction>
#include <QApplication>
#include <QCoroFuture>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QSaveFile>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace vexa;
using namespace vexa::test;
using Json = nlohmann::ordered_json;

namespace {

// Long enough for an ASan build on a loaded machine; the waits end as soon as the event happens.
constexpr int kWaitMs = 20000;

// A JSON array compares element by element, so a report matches only if it lists the four presets
// in this order.
const Json kAttemptedPresets = Json::array({"medium", "low", "high", "max"});

// Writes `picture` as a camera would deliver it, replacing the file in one step.
void writeFrame(const QString& path, const QImage& picture)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a camera reading the
    // folder meanwhile sees the old picture or the new one, not half of one. A failed ASSERT
    // leaves only this helper: the calling test goes on and fails later, usually at a wait.
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(picture.save(&file, "JPG", 90));
    ASSERT_TRUE(file.commit());
}

// A plain frame with nothing to decode: the camera opens and delivers pictures, yet the screen
// stays up because no code ends it.
QImage noCodeFrame()
{
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(QColor(90, 96, 90));
    return frame;
}

// File cameras that, once held, open only when the test lets each one: overlapping openings then
// finish in the order the test chooses.
class GatedCameras final : public CameraService {
public:
    explicit GatedCameras(QStringList folders)
        : _files(std::move(folders))
    {
    }

    QList<CameraDescription> availableCameras() override { return _files.availableCameras(); }
    QCoro::Task<std::unique_ptr<Camera>> open(CameraDescription camera, ResolutionPreset preset) override
    {
        // The flag is read when an opening starts, so openings begun before hold() pass straight
        // through. The parameters are taken by value and live in the coroutine's frame, which
        // keeps the camera description valid while the opening is suspended.
        if (_held) {
            // Both this frame and the waiting list own the promise. let() drops the list's share,
            // so the frame's share is what keeps the promise alive until the wait has ended.
            auto gate = std::make_shared<QPromise<void>>();
            gate->start();
            _waiting.append({camera.id, gate});
            co_await gate->future();
        }
        co_return co_await _files.open(std::move(camera), preset);
    }

    void hold() { _held = true; }
    // Openings that have reached their gate and are not yet released. A test waits on this count
    // before calling let(), since an opening that has not arrived cannot be let through.
    qsizetype waiting() const { return _waiting.size(); }
    // The waiting opening of the camera at `index` goes on.
    void let(int index)
    {
        // The index counts in the list availableCameras() returns and is turned into an id,
        // because openings are queued in order of arrival. With cameras 1 and 0 waiting in that
        // order, let(0) skips the first entry and releases the second.
        const QString id = _files.availableCameras().at(index).id;
        for (qsizetype i = 0; i < _waiting.size(); ++i) {
            if (_waiting[i].first == id) {
                // The entry leaves the list before its promise finishes, so waiting() drops at
                // once and another let() for the same camera releases its next opening, oldest
                // first.
                _waiting.takeAt(i).second->finish();
                return;
            }
        }
        ADD_FAILURE() << "no opening of camera " << index << " is waiting";
    }

private:
    FileCameraService _files;
    bool _held = false;
    QList<std::pair<QString, std::shared_ptr<QPromise<void>>>> _waiting;
};

// The arguments are held by value in the coroutine's frame, so this still writes to its own
// optional after a test has put a new one in `result`. Two levels tell the outcomes apart: an
// empty optional means the screen is still open, while a filled one with an invalid QVariant means
// it closed without a code.
QCoro::Task<> collectResult(QPointer<VexaClientApp> shell, QRScannerScreen* screen,
                            std::shared_ptr<std::optional<QVariant>> out)
{
    const QVariant result = co_await shell->pushForResult(screen);
    out->emplace(result);
}

// A shell with the scanner pushed onto a placeholder screen (the login screen in the real flow),
// talking to the reference exam server. One provider serves every scanner a test opens, as the
// shell's does.
class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override { api.http().setBaseUrl(QString::fromStdString(server.baseUrl())); }

    // `cameras` null: no camera plug-in.
    void open(CameraService* cameras)
    {
        // Built on the first call only. A later open() with a different camera service goes on
        // using the first one unless the test resets `scanner` beforehand.
        if (!scanner)
            scanner = std::make_unique<ScannerProvider>(cameras, decoder, api);
        // The shell has no parent, so the fixture must delete it, either in TearDown() or in a
        // test that opens another. The QPointer turns null on deletion, which makes a second
        // delete of shell.data() do nothing.
        shell = new VexaClientApp;
        shell->resize(1024, 720);
        shell->push(new Screen);
        shell->show();
        QApplication::setActiveWindow(shell); // the manual field takes the focus when it appears
        screen = new QRScannerScreen(*scanner);
        startDetached(collectResult(shell, screen, result), "[test] scanner");
    }

    void TearDown() override
    {
        // Goes first because closing the shell is what gives a still open scanner its result. A
        // test that never called open() would sit out the whole wait below.
        delete shell.data();
        // The shell hands a closed screen's waiter its empty result on a later turn of the loop;
        // let it finish so nothing of the test outlives it.
        spinUntil([&] { return result->has_value(); }, kWaitMs);
        // Reports sent in the background finish their replies before the program ends.
        QTest::qWait(1000);
    }

    // The diagnostic reports the server received, in order, with their codes.
    Json reports()
    {
        // Asks the server again on each call and returns all reports since the test began, not
        // just the new ones. A body recorded as a string is parsed here, so callers can treat all
        // of them as objects.
        Json bodies = Json::array();
        for (const Json& entry : server.diagnostics()) {
            const Json& body = entry["body"];
            bodies.push_back(body.is_string() ? Json::parse(body.get<std::string>()) : body);
        }
        return bodies;
    }
    std::vector<std::string> events()
    {
        std::vector<std::string> names;
        for (const Json& body : reports())
            names.push_back(body["event"].get<std::string>());
        return names;
    }
    // True as soon as at least `count` reports are in. Tests that need an exact number check the
    // size afterwards.
    bool waitForEvents(size_t count)
    {
        return spinUntil([&] { return server.diagnostics().size() >= count; }, kWaitMs);
    }
    bool waitForResult()
    {
        return spinUntil([&] { return result->has_value(); }, kWaitMs);
    }
    // Settled means that initialising has ended, whether a camera opened or the attempt failed;
    // the caller checks which. If the screen is gone the condition cannot become true and the wait
    // times out.
    bool waitUntilSettled()
    {
        return spinUntil([&] { return screen && !screen->isInitialising(); }, kWaitMs);
    }

    // The widget of that name on the page shown (the diagnostic box is on two pages), else the first.
    template <class W>
    W* child(const char* name)
    {
        // isVisibleTo() asks whether the widget would show if the screen did, so the answer
        // depends on the current page and not on the window itself. A hidden match is still
        // returned when no visible one exists; null comes back only when nothing has that name,
        // along with a test failure.
        const QList<W*> all = screen ? screen->findChildren<W*>(QString::fromLatin1(name)) : QList<W*>();
        for (W* widget : all)
            if (widget->isVisibleTo(screen))
                return widget;
        EXPECT_FALSE(all.isEmpty()) << name;
        return all.isEmpty() ? nullptr : all.front();
    }
    bool visible(const char* name)
    {
        // An unknown name is recorded as a failure, since otherwise EXPECT_FALSE(visible(...))
        // would pass on a misspelt one. The screen must still exist here.
        const QList<QWidget*> all = screen->findChildren<QWidget*>(QString::fromLatin1(name));
        EXPECT_FALSE(all.isEmpty()) << name;
        return std::any_of(all.begin(), all.end(), [&](QWidget* w) { return w->isVisibleTo(screen); });
    }

    // Declaration order matters: `api` is built from `database` and `storage`, and `scanner`
    // refers to `decoder` and `api`. Destruction runs in reverse, so the provider goes before what
    // it uses, and the server process and data folder go last.
    ExamServerProcess server;
    TempDataDir dir;
    AppDatabase database{dir.path()};
    SecureStorageService storage{std::make_shared<MemorySecureStore>()};
    ApiClient api{database, storage};
    QrDecoderService decoder;
    std::unique_ptr<ScannerProvider> scanner;
    QPointer<VexaClientApp> shell;
    QPointer<QRScannerScreen> screen;
    std::shared_ptr<std::optional<QVariant>> result = std::make_shared<std::optional<QVariant>>();
};

} // namespace

TEST_F(ScannerTest, ACardHeldToTheCameraClosesTheScreenWithItsTrimmedCodeAndReleasesTheCamera)
{
    TempDataDir folder;
    // The blanks and the line break around the code are there for the trimming check below.
    writeFrame(folder.filePath(QStringLiteral("frame.jpg")), cameraFrame("  VX-CARD-0101 \n"));
    FileCameraService cameras(folder.path());
    open(&cameras);

    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(result->value().toString(), QStringLiteral("VX-CARD-0101"));
    // By the time the result arrives the screen may already be deleted, which counts as released
    // too.
    EXPECT_TRUE(!screen || !screen->hasOpenCamera());

    ASSERT_TRUE(waitForEvents(3));
    const Json sent = reports();
    ASSERT_EQ(sent.size(), 3u) << sent.dump();
    // The expected name is built from the last part of the folder's path: a folder /tmp/abc gives
    // "File camera (abc)".
    const std::string name = QStringLiteral("File camera (%1)").arg(QDir(folder.path()).dirName()).toStdString();
    const Json expected[] = {
        {{"event", "CAMERA_INIT_START"}, {"details", {{"selectedCameraIndex", 0}}}},
        {{"event", "CAMERA_ENUMERATED"},
         {"details",
          {{"count", 1}, {"cameras", {{{"name", name}, {"direction", "external"}, {"sensorOrientation", 0}}}}}}},
        {{"event", "CAMERA_INITIALIZED_SUCCESS"}, {"details", {{"cameraName", name}, {"preset", "medium"}}}},
    };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i]["event"], expected[i]["event"]);
        EXPECT_EQ(sent[i]["details"], expected[i]["details"]) << sent[i].dump();
        EXPECT_TRUE(sent[i]["error_message"].is_null());
        EXPECT_TRUE(sent[i]["stack_trace"].is_null());
    }
}

TEST_F(ScannerTest, WithoutACameraTheManualViewOpensWithTheNoCameraLog)
{
    FileCameraService findsNone(QStringLiteral("/nonexistent/vexa-no-camera"));
    const struct {
        const char* setup;
        CameraService* cameras;
    } cases[] = {
        {"a camera plug-in that finds none", &findsNone},
        {"no camera plug-in", nullptr},
    };
    const QString message = QStringLiteral("Tidak ada kamera/webcam yang terdeteksi pada perangkat Windows ini.");
    size_t reportsSoFar = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup);
        result = std::make_shared<std::optional<QVariant>>();
        // Without this the second case would run on the provider built for the first and still see
        // its camera service. The previous round's shell is already deleted, so no screen refers
        // to the provider any more.
        scanner.reset();
        open(c.cameras);

        ASSERT_TRUE(waitUntilSettled());
        EXPECT_TRUE(screen->isManualMode());
        EXPECT_EQ(screen->errorMessage(), message);
        EXPECT_TRUE(visible("qrManualPage"));
        EXPECT_TRUE(visible("qrDiagnosticBox"));
        EXPECT_FALSE(visible("qrBackToCameraButton"));
        EXPECT_FALSE(visible("qrSwitchCameraButton"));
        EXPECT_TRUE(spinUntil([&] { return child<QLineEdit>("qrManualInput")->hasFocus(); }, kWaitMs));
        const auto* log = child<QLabel>("qrDiagnosticLog");
        ASSERT_NE(log, nullptr);
        EXPECT_TRUE(log->text().contains(QStringLiteral("0 perangkat"))) << log->text().toStdString();

        // Each opening without a camera sends two reports, and the server keeps those of earlier
        // rounds. The first round waits for 2 and reads entries 0 and 1; the second waits for 4
        // and reads entries 2 and 3.
        reportsSoFar += 2;
        ASSERT_TRUE(waitForEvents(reportsSoFar));
        const Json sent = reports();
        ASSERT_EQ(sent.size(), reportsSoFar) << sent.dump();
        const Json& start = sent[reportsSoFar - 2];
        const Json& empty = sent[reportsSoFar - 1];
        EXPECT_EQ(start["event"], "CAMERA_INIT_START");
        EXPECT_EQ(empty["event"], "CAMERA_LIST_EMPTY");
        EXPECT_EQ(empty["details"], Json({{"availableCamerasCount", 0}}));
        EXPECT_EQ(empty["error_message"], message.toStdString());
        EXPECT_TRUE(empty["stack_trace"].is_null());
        delete shell.data();
    }
}

TEST_F(ScannerTest, ACameraThatOpensAtNoPresetFallsBackToManualAndReportsTheFourPresets)
{
    TempDataDir folder; // a camera that delivers nothing: every preset fails to open
    FileCameraService cameras(folder.path());
    open(&cameras);

    ASSERT_TRUE(waitUntilSettled());
    EXPECT_TRUE(screen->isManualMode());
    const QString name = QStringLiteral("File camera (%1)").arg(QDir(folder.path()).dirName());
    EXPECT_EQ(screen->errorMessage(), QStringLiteral("Kamera terdeteksi (\"%1\"), namun gagal membuka video stream.\n"
                                                     "Pastikan izin akses kamera aktif di Pengaturan Windows "
                                                     "(Pengaturan > Privasi & keamanan > Kamera).")
                                          .arg(name));
    ASSERT_TRUE(screen->rawException());
    EXPECT_TRUE(screen->rawException()->contains(QStringLiteral("holds no pictures\n\nStack:\n")))
        << screen->rawException()->toStdString();
    EXPECT_TRUE(visible("qrBackToCameraButton"));
    // The log on the screen is the table's text; the exception and its stack go with the report.
    const auto* log = child<QLabel>("qrDiagnosticLog");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->text(), texts::qr::technicalDetailSent);
    const QDir out(QStringLiteral(VEXA_BUILD_DIR "/screenshots"));
    for (const bool dark : {false, true}) {
        shell->setDark(dark);
        spinFor(50);
        // Saving does not create folders, so the screenshots folder must exist before the test
        // runs. The short spin above lets the theme change be painted before the grab.
        EXPECT_TRUE(shell->grab().save(
            out.filePath(QStringLiteral("qr_camera_failed_%1.png").arg(QLatin1String(dark ? "dark" : "light")))));
    }
    shell->setDark(false);

    ASSERT_TRUE(waitForEvents(3));
    // Three events in total: the four failed presets share one failure report instead of sending
    // one each.
    EXPECT_EQ(events(),
              (std::vector<std::string>{"CAMERA_INIT_START", "CAMERA_ENUMERATED", "CAMERA_INITIALIZE_FAILED"}));
    const Json failed = reports()[2];
    EXPECT_EQ(failed["details"], Json({{"cameraName", name.toStdString()}, {"attemptedPresets", kAttemptedPresets}}));
    EXPECT_NE(failed["error_message"].get<std::string>().find("holds no pictures"), std::string::npos);
    EXPECT_TRUE(failed["stack_trace"].is_string());

    // Back in the camera view the error stays, with "Coba Lagi" that opens the camera again.
    child<QPushButton>("qrBackToCameraButton")->click();
    EXPECT_FALSE(screen->isManualMode());
    EXPECT_TRUE(visible("qrErrorPage"));
    // The folder was empty until now, so the picture has to be in place before the retry is
    // clicked, or the camera would fail to open again.
    writeFrame(folder.filePath(QStringLiteral("frame.jpg")), cameraFrame("VX-CARD-0102"));
    child<QPushButton>("qrRetryButton")->click();
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(result->value().toString(), QStringLiteral("VX-CARD-0102"));
}

TEST_F(ScannerTest, SwitchingCameraOpensTheNextOneAndReadsItsCard)
{
    TempDataDir first;
    TempDataDir second;
    writeFrame(first.filePath(QStringLiteral("frame.jpg")), noCodeFrame());
    writeFrame(second.filePath(QStringLiteral("frame.jpg")), cameraFrame("VX-CARD-0201"));
    FileCameraService cameras(QStringList{first.path(), second.path()});
    open(&cameras);

    ASSERT_TRUE(spinUntil([&] { return screen && screen->hasOpenCamera() && !screen->isInitialising(); }, kWaitMs));
    EXPECT_TRUE(visible("qrLivePage"));
    EXPECT_TRUE(visible("qrSwitchCameraButton"));
    child<QToolButton>("qrSwitchCameraButton")->click();
    // Checked with no turn of the event loop after the click, so the index has to change in the
    // click itself and not once the second camera has opened.
    EXPECT_EQ(screen->selectedCameraIndex(), 1);

    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(result->value().toString(), QStringLiteral("VX-CARD-0201"));
    // The code can be read while the report of the successful opening is still under way. The last
    // entry is looked at below, so all sending has to be over first.
    ASSERT_TRUE(spinUntil([&] { return api.diagnosticsInFlight() == 0; }, kWaitMs));
    const Json sent = reports();
    std::vector<Json> starts;
    for (const Json& body : sent)
        if (body["event"] == "CAMERA_INIT_START")
            starts.push_back(body["details"]);
    EXPECT_EQ(starts, (std::vector<Json>{{{"selectedCameraIndex", 0}}, {{"selectedCameraIndex", 1}}}));
    EXPECT_EQ(sent.back()["details"]["cameraName"],
              QStringLiteral("File camera (%1)").arg(QDir(second.path()).dirName()).toStdString());

    // The next scanner starts again from the first camera.
    delete shell.data();
    // `scanner` is kept on purpose: the provider that ended on camera 1 serves this screen as
    // well, so index 0 below shows that the selection starts afresh.
    result = std::make_shared<std::optional<QVariant>>();
    open(&cameras);
    ASSERT_TRUE(spinUntil([&] { return screen && screen->hasOpenCamera() && !screen->isInitialising(); }, kWaitMs));
    EXPECT_EQ(screen->selectedCameraIndex(), 0);
    EXPECT_EQ(screen->cameras().size(), 2);
    EXPECT_FALSE(screen->isManualMode());
    EXPECT_TRUE(visible("qrLivePage"));
}

TEST_F(ScannerTest, OfTwoQuickSwitchesTheLastOneKeepsItsCameraEvenWhenTheOvertakenOneOpensLater)
{
    TempDataDir first;
    TempDataDir second;
    const QString firstFrame = first.filePath(QStringLiteral("frame.jpg"));
    writeFrame(firstFrame, noCodeFrame());
    writeFrame(second.filePath(QStringLiteral("frame.jpg")), cameraFrame("VX-CARD-0202"));
    GatedCameras cameras(QStringList{first.path(), second.path()});
    open(&cameras);
    ASSERT_TRUE(spinUntil([&] { return screen && screen->hasOpenCamera() && !screen->isInitialising(); }, kWaitMs));
    // All three reports of the first opening are in before the switches begin, so the total
    // awaited further down is not blurred by stragglers.
    ASSERT_TRUE(waitForEvents(3));

    // "Ganti Kamera" twice: to the second camera, and back to the first before the second opens.
    cameras.hold();
    child<QToolButton>("qrSwitchCameraButton")->click();
    child<QToolButton>("qrSwitchCameraButton")->click();
    EXPECT_EQ(screen->selectedCameraIndex(), 0);
    // Both openings must be at their gates before either is released; let() records a failure for
    // one that has not arrived.
    ASSERT_TRUE(spinUntil([&] { return cameras.waiting() == 2; }, kWaitMs));
    cameras.let(0);
    ASSERT_TRUE(spinUntil([&] { return screen->hasOpenCamera() && !screen->isInitialising(); }, kWaitMs));
    // The overtaken opening ends last; its camera, which shows a card, must be given back unread.
    cameras.let(1);
    // Three openings with three reports each make 9, so the overtaken opening has run to its end
    // before the checks that nothing was read.
    ASSERT_TRUE(waitForEvents(9));
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(visible("qrLivePage"));

    // This code differs from the one the second camera shows, so the value returned tells which
    // camera was read.
    writeFrame(firstFrame, cameraFrame("VX-CARD-0201"));
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(result->value().toString(), QStringLiteral("VX-CARD-0201"));
}

TEST_F(ScannerTest, EveryWayOfSendingTheTypedCodeReturnsItTrimmedAndABlankCodeIsIgnored)
{
    struct Case {
        const char* way;
        std::function<void(QRScannerScreen*)> send;
    };
    const Case cases[] = {
        {"Enter, as a USB scanner ends its input",
         [](QRScannerScreen* s) {
             QTest::keyClick(s->findChild<QLineEdit*>(QStringLiteral("qrManualInput")), Qt::Key_Return);
         }},
        {"the arrow button",
         [](QRScannerScreen* s) {
             s->findChild<QAction*>(QStringLiteral("qrManualArrow"))->trigger();
         }},
        {"Lanjutkan Login",
         [](QRScannerScreen* s) {
             s->findChild<QPushButton*>(QStringLiteral("qrManualContinueButton"))->click();
         }},
    };
    FileCameraService cameras(QStringLiteral("/nonexistent/vexa-no-camera"));
    size_t reportsSoFar = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        result = std::make_shared<std::optional<QVariant>>();
        open(&cameras);
        ASSERT_TRUE(waitUntilSettled());
        auto* field = child<QLineEdit>("qrManualInput");
        // Blank input is sent first and must leave the screen open. If those spaces stay in the
        // field they end up in front of the real code, and the trimmed result is the same either
        // way.
        QTest::keyClicks(field, QStringLiteral("   "));
        c.send(screen);
        EXPECT_TRUE(screen->isShown()) << "a code of spaces closed the screen";
        QTest::keyClicks(field, QStringLiteral("0061234501  "));
        c.send(screen);
        ASSERT_TRUE(waitForResult());
        EXPECT_EQ(result->value().toString(), QStringLiteral("0061234501"));
        // The opening's two reports are in before the client that sends them may go.
        reportsSoFar += 2;
        ASSERT_TRUE(waitForEvents(reportsSoFar));
        delete shell.data();
    }
}

TEST_F(ScannerTest, ACardShownWhileTheManualViewIsUpStillClosesTheScreen)
{
    TempDataDir folder;
    const QString frame = folder.filePath(QStringLiteral("frame.jpg"));
    // A code made of spaces is read but ignored: scanning goes on.
    writeFrame(frame, cameraFrame("    "));
    FileCameraService cameras(folder.path());
    open(&cameras);
    ASSERT_TRUE(spinUntil([&] { return screen && screen->hasOpenCamera() && !screen->isInitialising(); }, kWaitMs));

    child<QPushButton>("qrTypeManualButton")->click();
    EXPECT_TRUE(screen->isManualMode());
    EXPECT_TRUE(screen->hasOpenCamera());
    // Runs the event loop for three scan intervals, giving the blank code time to be read behind
    // the manual view before the check that nothing closed.
    QTest::qWait(3 * ScannerProvider::kScanIntervalMs);
    EXPECT_FALSE(result->has_value());

    writeFrame(frame, cameraFrame("VX-CARD-0103"));
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(result->value().toString(), QStringLiteral("VX-CARD-0103"));
}

TEST_F(ScannerTest, TheManualReportTellsWhetherTheServerKeptIt)
{
    FileCameraService cameras(QStringLiteral("/nonexistent/vexa-no-camera"));
    open(&cameras);
    ASSERT_TRUE(waitUntilSettled());
    // Both reports of the opening have to be stored before the fault is set; a refused one would
    // be missing from the final count of three.
    ASSERT_TRUE(waitForEvents(2));
    const std::optional<QString> raw = screen->rawException();
    ASSERT_TRUE(raw);

    // Refused: a red bar, and the button stays for another try.
    const auto fault =
        server.setFault(ExamServerProcess::statusFault(ExamServerProcess::apiPath("/diagnostics/log"), 500));
    child<QPushButton>("qrSendLogButton")->click();
    // Looked at before the event loop turns again, so the sending state has to appear within the
    // click, ahead of any reply.
    EXPECT_TRUE(visible("qrLogSending"));
    ASSERT_TRUE(spinUntil([&] { return shell->messageBar()->isVisible(); }, kWaitMs));
    EXPECT_EQ(shell->messageBar()->text(), QStringLiteral("Gagal mengirim log ke server. Periksa jaringan."));
    EXPECT_EQ(shell->messageBar()->background(), QColor::fromRgba(0xFFE9433C));
    EXPECT_TRUE(visible("qrSendLogButton"));
    EXPECT_FALSE(visible("qrLogSent"));
    server.removeFault(fault);

    // Accepted: a green bar, and "Tersimpan di Server" in place of the button.
    child<QPushButton>("qrSendLogButton")->click();
    ASSERT_TRUE(spinUntil([&] { return visible("qrLogSent"); }, kWaitMs));
    EXPECT_FALSE(visible("qrSendLogButton"));
    EXPECT_EQ(shell->messageBar()->text(), QStringLiteral("Log diagnostik berhasil dicatat di server!"));
    EXPECT_EQ(shell->messageBar()->background(), QColor::fromRgba(0xFF2FBF71));

    const Json sent = reports();
    ASSERT_EQ(sent.size(), 3u) << sent.dump(); // the refused report was not stored
    EXPECT_EQ(sent[2]["event"], "CAMERA_USER_REPORTED_ERROR");
    EXPECT_EQ(sent[2]["error_message"], "Tidak ada kamera/webcam yang terdeteksi pada perangkat Windows ini.");
    EXPECT_TRUE(sent[2]["stack_trace"].is_null());
    EXPECT_EQ(sent[2]["details"],
              Json({{"camerasCount", 0}, {"selectedCameraIndex", 0}, {"rawException", raw->toStdString()}}));
}

TEST_F(ScannerTest, TheScanLineMovesAndTheBackControlReturnsNothingAndReleasesTheCamera)
{
    TempDataDir folder;
    writeFrame(folder.filePath(QStringLiteral("frame.jpg")), noCodeFrame());
    FileCameraService cameras(folder.path());
    open(&cameras);
    ASSERT_TRUE(spinUntil([&] { return screen && screen->hasOpenCamera() && !screen->isInitialising(); }, kWaitMs));
    // The scan line sweeps the viewfinder while the live view is up.
    auto* viewfinder = child<ViewfinderOverlay>("qrViewfinder");
    // The line may be moving either way when sampled, so the wait compares the absolute distance
    // from this value. From 0.50, for example, both 0.56 and 0.44 would end it.
    const double start = viewfinder->scanLine();
    EXPECT_TRUE(spinUntil([&] { return std::abs(viewfinder->scanLine() - start) > 0.05; }, kWaitMs));
    EXPECT_GE(viewfinder->scanLine(), 0.1);
    EXPECT_LE(viewfinder->scanLine(), 0.9);

    child<QToolButton>("qrBackButton")->click();
    ASSERT_TRUE(waitForResult());
    // The result is present but holds an invalid QVariant, which is how leaving by the back
    // control differs from a code that was read.
    EXPECT_FALSE(result->value().isValid());
    EXPECT_TRUE(!screen || !screen->hasOpenCamera());
}
