/*
 * Drives the engine through its public functions, with a small test application library as the
 * program it loads. A test describes the program in an EngineProject, creates a view controller
 * from it and then spins the event loop until the application has started or failed. The test
 * application leaves its traces as properties and child widgets of the controller's view, where
 * the tests read them. Plug-in registrars can be had only once a controller has the engine
 * running.
 */
#include "engine/QtEngine.h"
#include "host/PluginRegistrations.h"
#include "support/RunTask.h"

#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

using namespace vexa::engine;
using vexa::test::spinFor;
using vexa::test::spinUntil;

namespace {

// The shared valid project; tests change single fields of their copy to provoke another entry
// point or a failure.
EngineProject testProject(std::vector<std::string> arguments = {})
{
    EngineProject project;
    project.assetsPath = u"data/assets";
    project.icuDataPath = u"data/icudtl.dat";
    project.appLibraryPath = u"data/test_app.so";
    project.entryPointArguments = std::move(arguments);
    return project;
}

// Lets unique_ptr release the controller through its own destroy function, also when a fatal
// assertion leaves a test early.
struct ControllerDeleter {
    void operator()(ViewController* controller) const { destroyViewController(controller); }
};
using Controller = std::unique_ptr<ViewController, ControllerDeleter>;

// A project that cannot start shows up as a null view, not as an exception; the reason is then
// read from the controller's engine.
Controller start(const EngineProject& project)
{
    return Controller(createViewController(640, 480, createEngine(project)));
}

// The engine hands back the untyped pointer given at registration, so it must point to an int that
// is still alive when the frame comes.
void countFrame(void* counter)
{
    ++*static_cast<int*>(counter);
}

} // namespace

TEST(Engine, RunsTheApplicationWithItsArgumentsAndReleasesTheFirstFrameOnce)
{
    Controller controller = start(testProject({"--kiosk", "ünïcode", ""}));
    Engine* engine = controllerEngine(controller.get());
    QWidget* view = viewWidget(controller.get());
    ASSERT_NE(view, nullptr) << engineErrorString(engine).toStdString();
    EXPECT_EQ(view->size(), QSize(640, 480));
    // Must come before the event loop is spun below, as the application records the plug-ins it
    // finds when it runs.
    vexa::plugins::registerNativePlugins(engine);

    int frames = 0;
    // Set before the redraw is asked for, so that the first frame cannot pass uncounted.
    setNextFrameCallback(engine, &countFrame, &frames);
    forceRedraw(controller.get());
    ASSERT_TRUE(spinUntil([&] { return frames == 1; }, 5000));

    // The application ran before the frame: its UI is in the view.
    ASSERT_TRUE(applicationStarted(engine));
    auto* label = view->findChild<QLabel*>(QStringLiteral("testAppArguments"));
    ASSERT_NE(label, nullptr);
    // The arguments are joined with bars, so the one at the end proves that the empty third
    // argument was kept. The count of 3 also shows that no program name is put in front.
    EXPECT_EQ(label->text(), QStringLiteral("--kiosk|ünïcode|"));
    EXPECT_EQ(view->property("testAppArgc").toInt(), 3);
    // The lists are compared in order, so a change in the order of registration fails here as
    // well.
    EXPECT_EQ(
        view->property("testAppPlugins").toStringList(),
        (QStringList{QStringLiteral("camera"), QStringLiteral("connectivity"), QStringLiteral("secure_storage"),
                     QStringLiteral("hotkeys"), QStringLiteral("screen_info"), QStringLiteral("window_manager")}));

    // Later frames do not call the one-shot callback again.
    view->show();
    // Painting is provoked in two ways and given 100 ms to arrive; a callback still installed
    // would raise the count to 2.
    forceRedraw(controller.get());
    view->repaint();
    spinFor(100);
    EXPECT_EQ(frames, 1);
}

TEST(Engine, CallsTheNamedEntryPointInsteadOfTheDefault)
{
    EngineProject project = testProject();
    project.entryPointName = "vexa_test_second_entry";
    Controller controller = start(project);
    QWidget* view = viewWidget(controller.get());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(spinUntil([&] { return applicationStarted(controllerEngine(controller.get())); }, 5000));
    EXPECT_EQ(view->property("testAppEntry").toString(), QStringLiteral("second"));
    // The label belongs to the default entry point; its absence shows that the named one ran in
    // its place, not in addition.
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("testAppArguments")), nullptr);
}

TEST(Engine, ReportsWhatKeepsTheApplicationFromStarting)
{
    struct Case {
        const char* name;
        std::u16string library;
        std::string entry;
        const char* expected;
    };
    // Each case fails at a different step. The second path is a directory, so it exists but cannot
    // be loaded; the third loads a good library and fails only on looking up the symbol.
    const Case cases[] = {
        {"missing library", u"data/no_such_app.so", "", "no_such_app.so does not exist"},
        {"not a library", u"data", "", "Cannot load the application library"},
        {"missing entry point", u"data/test_app.so", "vexa_no_such_entry", "has no entry point vexa_no_such_entry"},
        {"no path", u"", "", "No application library path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineProject project = testProject();
        project.appLibraryPath = c.library;
        project.entryPointName = c.entry;
        // Creating the controller already writes the message, so the capture has to begin before
        // it. Only one stderr capture can be open at a time, hence each is closed before the next
        // starts.
        testing::internal::CaptureStderr();
        Controller controller = start(project);
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_EQ(viewWidget(controller.get()), nullptr);
        EXPECT_EQ(viewNativeWindow(controller.get()), nullptr);
        EXPECT_NE(stderrText.find("Failed to create view controller."), std::string::npos);
        const QString error = engineErrorString(controllerEngine(controller.get()));
        EXPECT_TRUE(error.contains(QLatin1String(c.expected))) << error.toStdString();
        // A controller without a view takes no plug-ins.
        testing::internal::CaptureStderr();
        EXPECT_EQ(pluginRegistrar(controllerEngine(controller.get()), "camera"), nullptr);
        // The text is dropped; the capture only keeps the refusal out of the test's output.
        testing::internal::GetCapturedStderr();
    }
}

TEST(Engine, AnEntryPointThatFailsIsReported)
{
    Controller controller = start(testProject({"fail"}));
    Engine* engine = controllerEngine(controller.get());
    // Begun after the controller exists: this failure comes from running the entry point, which
    // happens while the loop spins.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(spinUntil([&] { return !engineErrorString(engine).isEmpty(); }, 5000));
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(applicationStarted(engine));
    EXPECT_NE(stderrText.find("entry point failed with code 3"), std::string::npos);
}

TEST(Engine, RegistrarsOnlyFromARunningEngine)
{
    // Kept as a plain pointer because the same engine is asked twice, first refused and then, once
    // the controller below has it running, answered.
    Engine* idle = createEngine(testProject());
    testing::internal::CaptureStderr();
    EXPECT_EQ(pluginRegistrar(idle, "hotkeys"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot get plugin registrar on an engine that isn't running; call Run first.\n");
    Controller controller(createViewController(320, 200, idle));
    PluginRegistrar* registrar = pluginRegistrar(idle, "hotkeys");
    ASSERT_NE(registrar, nullptr);
    EXPECT_EQ(registrar->name(), "hotkeys");
    EXPECT_EQ(registrar->view(), viewWidget(controller.get()));
    // Asking again under the same name gives the same registrar, not a second one.
    EXPECT_EQ(pluginRegistrar(idle, "hotkeys"), registrar);
}

TEST(Engine, OffersTopLevelMessagesToPluginDelegatesUntilOneAnswers)
{
    Controller controller = start(testProject());
    Engine* engine = controllerEngine(controller.get());
    PluginRegistrar* registrar = pluginRegistrar(engine, "window_manager");
    ASSERT_NE(registrar, nullptr);
    std::vector<unsigned> seenBySecond;
    registrar->addTopLevelMessageDelegate(
        [](NativeWindow, unsigned message, std::uintptr_t, std::intptr_t) -> std::optional<std::intptr_t> {
            // Zero is an answer like any other; only an empty optional passes the message on to
            // the next delegate.
            if (message == 0x0010) // a close request: held back
                return 0;
            return std::nullopt;
        });
    // The returned id is what removes this delegate later.
    const int second = registrar->addTopLevelMessageDelegate(
        [&](NativeWindow, unsigned message, std::uintptr_t, std::intptr_t) -> std::optional<std::intptr_t> {
            seenBySecond.push_back(message);
            return std::nullopt;
        });
    // The first delegate answers 0x0010, so the second never sees it. 0x0006 is declined by both:
    // the second records it and the offer comes back empty.
    EXPECT_EQ(offerTopLevelMessage(controller.get(), nullptr, 0x0010, 0, 0), std::optional<std::intptr_t>(0));
    EXPECT_EQ(offerTopLevelMessage(controller.get(), nullptr, 0x0006, 1, 0), std::nullopt);
    EXPECT_EQ(seenBySecond, std::vector<unsigned>{0x0006});
    registrar->removeTopLevelMessageDelegate(second);
    EXPECT_EQ(offerTopLevelMessage(controller.get(), nullptr, 0x0005, 0, 0), std::nullopt);
    // Still one entry: 0x0005 was offered after the removal and did not reach the second delegate.
    EXPECT_EQ(seenBySecond.size(), 1u);
}
