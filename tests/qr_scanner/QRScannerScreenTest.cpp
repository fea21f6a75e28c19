#include "screens/qr_scanner/QRScannerScreen.h"
#include "app/VexaClientApp.h"
#include "plugins/PluginRegistry.h"
#include "plugins/camera/FileCameraService.h"
#include "plugins/secure_storage/MemorySecureStore.h"
#include "screens/qr_scanner/ViewfinderOverlay.h"
#include "services/ApiClient.h"
#include "services/Detached.h"
#include "services/db/AppDatabase.h"
#include "services/security/SecureStorageService.h"
#include "support/BarcodePictures.h"
#include "support/ExamServerProcess.h"
#include "support/RunTask.h"
#include "support/TempDataDir.h"
#include "widgets/MessageBar.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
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

const Json kAttemptedPresets = Json::array({"medium", "low", "high", "max"});

// Writes `picture` as a camera would deliver it, replacing the file in one step.
void writeFrame(const QString& path, const QImage& picture)
{
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(picture.save(&file, "JPG", 90));
    ASSERT_TRUE(file.commit());
}

QImage noCodeFrame()
{
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(QColor(90, 96, 90));
    return frame;
}

QCoro::Task<> collectResult(QPointer<VexaClientApp> shell, QRScannerScreen* screen,
                            std::shared_ptr<std::optional<QVariant>> out)
{
    const QVariant result = co_await shell->pushForResult(screen);
    out->emplace(result);
}

// A shell with the scanner pushed onto a placeholder screen (the login screen in the real flow),
// talking to the reference exam server.
class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override { api.http().setBaseUrl(QString::fromStdString(server.baseUrl())); }

    void open(CameraService& cameras)
    {
        shell = new VexaClientApp;
        shell->resize(1024, 720);
        shell->push(new Screen);
        shell->show();
        QApplication::setActiveWindow(shell); // the manual field takes the focus when it appears
        screen = new QRScannerScreen(cameras, api);
        startDetached(collectResult(shell, screen, result), "[test] scanner");
    }

    void TearDown() override
    {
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
    bool waitForEvents(size_t count)
    {
        return spinUntil([&] { return server.diagnostics().size() >= count; }, kWaitMs);
    }
    bool waitForResult()
    {
        return spinUntil([&] { return result->has_value(); }, kWaitMs);
    }
    bool waitUntilSettled()
    {
        return spinUntil([&] { return screen && !screen->isInitialising(); }, kWaitMs);
    }

    // The widget of that name on the page shown (the diagnostic box is on two pages), else the first.
    template <class W>
    W* child(const char* name)
    {
        const QList<W*> all = screen ? screen->findChildren<W*>(QString::fromLatin1(name)) : QList<W*>();
        for (W* widget : all)
            if (widget->isVisibleTo(screen))
                return widget;
        EXPECT_FALSE(all.isEmpty()) << name;
        return all.isEmpty() ? nullptr : all.front();
    }
    bool visible(const char* name)
    {
        const QList<QWidget*> all = screen->findChildren<QWidget*>(QString::fromLatin1(name));
        EXPECT_FALSE(all.isEmpty()) << name;
        return std::any_of(all.begin(), all.end(), [&](QWidget* w) { return w->isVisibleTo(screen); });
    }

    ExamServerProcess server;
    TempDataDir dir;
    AppDatabase database{dir.path()};
    SecureStorageService storage{std::make_shared<MemorySecureStore>()};
    ApiClient api{database, storage};
    QPointer<VexaClientApp> shell;
    QPointer<QRScannerScreen> screen;
    std::shared_ptr<std::optional<QVariant>> result = std::make_shared<std::optional<QVariant>>();
};

} // namespace

TEST_F(ScannerTest, ACardHeldToTheCameraClosesTheScreenWithItsTrimmedCodeAndReleasesTheCamera)
{
    TempDataDir folder;
    writeFrame(folder.filePath(QStringLiteral("frame.jpg")), cameraFrame("  VX-CARD-0101 \n"));
    FileCameraService cameras(folder.path());
    open(cameras);

    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(result->value().toString(), QStringLiteral("VX-CARD-0101"));
    EXPECT_TRUE(!screen || !screen->hasOpenCamera());

    ASSERT_TRUE(waitForEvents(3));
    const Json sent = reports();
    ASSERT_EQ(sent.size(), 3u) << sent.dump();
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
    FileCameraService cameras(QStringLiteral("/nonexistent/vexa-no-camera"));
    open(cameras);

    ASSERT_TRUE(waitUntilSettled());
    EXPECT_TRUE(screen->isManualMode());
    const QString message = QStringLiteral("Tidak ada kamera/webcam yang terdeteksi pada perangkat Windows ini.");
    EXPECT_EQ(screen->errorMessage(), message);
    EXPECT_TRUE(visible("qrManualPage"));
    EXPECT_TRUE(visible("qrDiagnosticBox"));
    EXPECT_FALSE(visible("qrBackToCameraButton"));
    EXPECT_FALSE(visible("qrSwitchCameraButton"));
    EXPECT_TRUE(spinUntil([&] { return child<QLineEdit>("qrManualInput")->hasFocus(); }, kWaitMs));
    const auto* log = child<QLabel>("qrDiagnosticLog");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->text().contains(QStringLiteral("0 perangkat"))) << log->text().toStdString();

    ASSERT_TRUE(waitForEvents(2));
    const Json sent = reports();
    EXPECT_EQ(events(), (std::vector<std::string>{"CAMERA_INIT_START", "CAMERA_LIST_EMPTY"}));
    EXPECT_EQ(sent[1]["details"], Json({{"availableCamerasCount", 0}}));
    EXPECT_EQ(sent[1]["error_message"], message.toStdString());
    EXPECT_TRUE(sent[1]["stack_trace"].is_null());
}

TEST_F(ScannerTest, ACameraThatOpensAtNoPresetFallsBackToManualAndReportsTheFourPresets)
{
    TempDataDir folder; // a camera that delivers nothing: every preset fails to open
    FileCameraService cameras(folder.path());
    open(cameras);

    ASSERT_TRUE(waitUntilSettled());
    EXPECT_TRUE(screen->isManualMode());
    const QString name = QStringLiteral("File camera (%1)").arg(QDir(folder.path()).dirName());
    EXPECT_EQ(screen->errorMessage(), QStringLiteral("Kamera terdeteksi (\"%1\"), namun gagal membuka video stream.\n"
                                                     "Pastikan izin akses kamera aktif di Pengaturan Windows "
                                                     "(Settings > Privacy & Security > Camera).")
                                          .arg(name));
    ASSERT_TRUE(screen->rawException());
    EXPECT_TRUE(screen->rawException()->contains(QStringLiteral("holds no pictures\n\nStack:\n")))
        << screen->rawException()->toStdString();
    EXPECT_TRUE(visible("qrBackToCameraButton"));

    ASSERT_TRUE(waitForEvents(3));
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
    open(cameras);

    ASSERT_TRUE(spinUntil([&] { return screen && screen->hasOpenCamera() && !screen->isInitialising(); }, kWaitMs));
    EXPECT_TRUE(visible("qrLivePage"));
    EXPECT_TRUE(visible("qrSwitchCameraButton"));
    child<QToolButton>("qrSwitchCameraButton")->click();
    EXPECT_EQ(screen->selectedCameraIndex(), 1);

    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(result->value().toString(), QStringLiteral("VX-CARD-0201"));
    const Json sent = reports();
    std::vector<Json> starts;
    for (const Json& body : sent)
        if (body["event"] == "CAMERA_INIT_START")
            starts.push_back(body["details"]);
    EXPECT_EQ(starts, (std::vector<Json>{{{"selectedCameraIndex", 0}}, {{"selectedCameraIndex", 1}}}));
    EXPECT_EQ(sent.back()["details"]["cameraName"],
              QStringLiteral("File camera (%1)").arg(QDir(second.path()).dirName()).toStdString());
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
        open(cameras);
        ASSERT_TRUE(waitUntilSettled());
        auto* field = child<QLineEdit>("qrManualInput");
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
    open(cameras);
    ASSERT_TRUE(spinUntil([&] { return screen && screen->hasOpenCamera() && !screen->isInitialising(); }, kWaitMs));

    child<QPushButton>("qrTypeManualButton")->click();
    EXPECT_TRUE(screen->isManualMode());
    EXPECT_TRUE(screen->hasOpenCamera());
    QTest::qWait(3 * QRScannerScreen::kScanIntervalMs);
    EXPECT_FALSE(result->has_value());

    writeFrame(frame, cameraFrame("VX-CARD-0103"));
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(result->value().toString(), QStringLiteral("VX-CARD-0103"));
}

TEST_F(ScannerTest, TheManualReportTellsWhetherTheServerKeptIt)
{
    FileCameraService cameras(QStringLiteral("/nonexistent/vexa-no-camera"));
    open(cameras);
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_TRUE(waitForEvents(2));
    const std::optional<QString> raw = screen->rawException();
    ASSERT_TRUE(raw);

    // Refused: a red bar, and the button stays for another try.
    const auto fault =
        server.setFault(ExamServerProcess::statusFault(ExamServerProcess::apiPath("/diagnostics/log"), 500));
    child<QPushButton>("qrSendLogButton")->click();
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
    open(cameras);
    ASSERT_TRUE(spinUntil([&] { return screen && screen->hasOpenCamera() && !screen->isInitialising(); }, kWaitMs));
    // The scan line sweeps the viewfinder while the live view is up.
    auto* viewfinder = child<ViewfinderOverlay>("qrViewfinder");
    const double start = viewfinder->scanLine();
    EXPECT_TRUE(spinUntil([&] { return std::abs(viewfinder->scanLine() - start) > 0.05; }, kWaitMs));
    EXPECT_GE(viewfinder->scanLine(), 0.1);
    EXPECT_LE(viewfinder->scanLine(), 0.9);

    child<QToolButton>("qrBackButton")->click();
    ASSERT_TRUE(waitForResult());
    EXPECT_FALSE(result->value().isValid());
    EXPECT_TRUE(!screen || !screen->hasOpenCamera());
}
