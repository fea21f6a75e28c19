// The readiness strip of the exam list in each state and look: what a student reads, the button
// to check again only when there is something to put right, the readiness id always; pictures in
// the build's screenshots/ for a person to look at (the fit state cannot be met on a virtual CI
// machine by the real program).
#include "screens/exam_list/ReadinessStrip.h"
#include "app/VexaClientApp.h"
#include "providers/ReadinessProvider.h"
#include "services/readiness/Readiness.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vexa;

namespace {

ReadinessOutcome outcomeWith(std::vector<ReadinessFinding> findings, const QString& policyText)
{
    ReadinessOutcome outcome =
        decideReadiness(std::move(findings), ReadinessPolicy::fromText(policyText, QStringLiteral("test")));
    outcome.readinessId = QStringLiteral("K7Q-M2D");
    return outcome;
}

std::vector<ReadinessFinding> findings(bool problems)
{
    std::vector<ReadinessFinding> out;
    for (ReadinessItem item : kReadinessItems)
        out.push_back({item, {}});
    if (problems) {
        out[0].signals = {{QStringLiteral("firmware_strings"), QStringLiteral("VirtualBox"), true}};
        out[2].signals = {{QStringLiteral("remote_control"), QStringLiteral("AnyDesk.exe"), true}};
        out[3].signals = {{QStringLiteral("display_count"), QStringLiteral("2: HDMI-1 external 1920x1080"), true}};
    }
    return out;
}

TEST(ReadinessStrip, EachStateSaysWhatToDoAndShowsTheId)
{
    const struct {
        const char* name;
        ReadinessOutcome outcome;
        ReadinessView::Level level;
        int lines;
        bool button;
    } cases[] = {
        {"ready", outcomeWith(findings(false), {}), ReadinessView::Level::ready, 0, false},
        {"warn", outcomeWith(findings(true), QStringLiteral("screen_tools=warn")), ReadinessView::Level::warn, 3, true},
        {"block", outcomeWith(findings(true), QStringLiteral("screen_tools=block")), ReadinessView::Level::block, 3,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadinessView view = ReadinessProvider::viewOf(c.outcome);
        EXPECT_EQ(view.level, c.level);
        EXPECT_EQ(view.lines.size(), c.lines);
        if (c.level == ReadinessView::Level::block) {
            // The reason that blocks comes first; what only warns says so.
            EXPECT_TRUE(view.lines[0].contains(QStringLiteral("AnyDesk.exe"))) << view.lines[0].toStdString();
            EXPECT_TRUE(view.lines[1].startsWith(QStringLiteral("Perhatian: "))) << view.lines[1].toStdString();
        }
        for (const bool dark : {false, true}) {
            VexaClientApp shell;
            shell.setDark(dark);
            shell.resize(1366, 200);
            auto* strip = new ReadinessStrip(&shell);
            strip->setGeometry(0, 0, 1366, 200);
            strip->showView(view);
            shell.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
            EXPECT_TRUE(strip->isVisible());
            EXPECT_TRUE(strip->text().contains(QStringLiteral("ID kesiapan: K7Q-M2D")));
            auto* button = strip->findChild<QPushButton*>(QStringLiteral("readinessRecheck"));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->isVisible(), c.button);
            const QString folder = QStringLiteral(VEXA_BUILD_DIR "/screenshots");
            QDir().mkpath(folder);
            strip->grab().save(
                folder + QStringLiteral("/readiness_strip_%1_%2.png")
                             .arg(QLatin1String(c.name), dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
}

TEST(ReadinessStrip, AnUnknownOutcomeShowsNothing)
{
    VexaClientApp shell;
    auto* strip = new ReadinessStrip(&shell);
    strip->showView(ReadinessView{});
    shell.show();
    EXPECT_FALSE(strip->isVisible());
}

} // namespace
