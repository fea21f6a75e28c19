/*
 * Exercises the application shell: its stack of screens, its message bar and its themes, together
 * with the spinners and buttons drawn in them. Screens are handed to the shell as plain pointers,
 * and it deletes them once they have left the stack. A caller that wants a result waits in a
 * coroutine, which writes its answer into a shared record that the test polls while the event loop
 * runs. Visibility, theme and history changes are mostly checked directly after the call, so they
 * have to take effect at once.
 */
#include "app/AppFonts.h"
#include "app/AppTheme.h"
#include "app/Screen.h"
#include "app/VexaClientApp.h"
#include "services/Detached.h"
#include "widgets/AppBarButton.h"
#include "widgets/AppButton.h"
#include "widgets/MessageBar.h"
#include "widgets/Spinner.h"

#include <QCoroTask>
#include <QFontDatabase>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace vexa;

namespace {

class PageScreen : public Screen {
public:
    // The object name serves as the label by which `names()` reports the screen.
    explicit PageScreen(QString name) { setObjectName(std::move(name)); }
    int firstFrames = 0;

protected:
    void afterFirstFrame() override { ++firstFrames; }
};

// `done` tells an empty answer from no answer yet, since `value` is invalid in both cases.
struct Received {
    bool done = false;
    QVariant value;
};

// What a screen does when it opens another for a result: push, wait, keep the answer.
QCoro::Task<> awaitResult(VexaClientApp& app, Screen* screen, std::shared_ptr<Received> out)
{
    // The value is stored before `done` is set, so whoever sees the flag can read the answer.
    // `app` is not touched after the wait, because the shell may have been destroyed by then, and
    // the coroutine's own share of `out` keeps the record alive.
    out->value = co_await app.pushForResult(screen);
    out->done = true;
}

// Lists the history from the bottom screen to the top one.
QStringList names(const VexaClientApp& app)
{
    QStringList out;
    for (const Screen* s : app.history())
        out << s->objectName();
    return out;
}

} // namespace

TEST(ShellTest, NavigationKeepsAHistoryAndHandsBackResults)
{
    VexaClientApp app;
    app.resize(800, 600);
    app.show();
    auto* home = new PageScreen(QStringLiteral("home"));
    app.push(home);
    // The first frame needs the event loop, so it is waited for. The count must be exactly one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->firstFrames == 1; }, 10000));
    EXPECT_EQ(home->app(), &app);
    EXPECT_TRUE(home->isShown());

    // A result handed back by finish(), and nothing when the screen is merely popped.
    struct Case {
        QVariant given;
        bool viaFinish;
    };
    for (const Case& c : {Case{QStringLiteral("VX-CARD-0101"), true}, Case{{}, false}}) {
        auto* scanner = new PageScreen(QStringLiteral("scanner"));
        // The shell deletes the screen later, and a QPointer turns null at that moment where a
        // plain pointer would dangle.
        QPointer<Screen> watch(scanner);
        auto received = std::make_shared<Received>();
        // The coroutine runs up to its wait before this returns, so the scanner is already on top
        // in the next line.
        startDetached(awaitResult(app, scanner, received), "test");
        EXPECT_EQ(app.top(), scanner);
        EXPECT_EQ(names(app), (QStringList{QStringLiteral("home"), QStringLiteral("scanner")}));
        if (c.viaFinish)
            scanner->finish(c.given);
        else
            app.pop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return received->done; }, 5000));
        // In the popped case `given` is an invalid QVariant, so this also checks that no value was
        // made up.
        EXPECT_EQ(received->value, c.given);
        // The screen may or may not be deleted by now, so the pointer is tested before it is used.
        EXPECT_FALSE(watch && watch->isShown());
        EXPECT_EQ(app.top(), home);
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 5000)) << "a screen that left is deleted";
    }

    // Replace takes the top's place; the one replaced no longer counts as shown.
    auto* list = new PageScreen(QStringLiteral("list"));
    app.push(list);
    auto* other = new PageScreen(QStringLiteral("other"));
    // Taken before `replace`, since `list` must not be used after it.
    QPointer<PageScreen> replaced(list);
    app.replace(other);
    EXPECT_EQ(names(app), (QStringList{QStringLiteral("home"), QStringLiteral("other")}));
    EXPECT_FALSE(replaced && replaced->isShown());

    // Clearing leaves only the new screen; a screen waiting below gets an empty result.
    auto* waiting = new PageScreen(QStringLiteral("waiting"));
    auto received = std::make_shared<Received>();
    startDetached(awaitResult(app, waiting, received), "test");
    // Three screens leave at once here: home, other and waiting.
    app.clearTo(new PageScreen(QStringLiteral("login")));
    EXPECT_EQ(names(app), QStringList{QStringLiteral("login")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return received->done; }, 5000));
    EXPECT_FALSE(received->value.isValid());
    // The last screen is never popped away.
    app.pop();
    EXPECT_EQ(names(app), QStringList{QStringLiteral("login")});
}

// The inner block destroys the shell while a coroutine is still waiting on it. The wait must end
// with an empty result instead of hanging, and `received` outlives the block to show it.
TEST(ShellTest, ClosingTheShellReleasesWhoeverWaits)
{
    auto received = std::make_shared<Received>();
    {
        VexaClientApp app;
        app.push(new PageScreen(QStringLiteral("home")));
        startDetached(awaitResult(app, new PageScreen(QStringLiteral("scanner")), received), "test");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return received->done; }, 5000));
    EXPECT_FALSE(received->value.isValid());
}

TEST(ShellTest, MessageBarShowsTextAndColourThenGoes)
{
    VexaClientApp app;
    app.resize(800, 600);
    app.show();
    app.push(new PageScreen(QStringLiteral("home")));
    app.showMessage(QStringLiteral("Login gagal."), QColor::fromRgba(AppTheme::kError), 300);
    EXPECT_EQ(app.messageBar()->text(), QStringLiteral("Login gagal."));
    EXPECT_EQ(app.messageBar()->background(), QColor::fromRgba(AppTheme::kError));
    // `bottom()` is top plus height minus one, so a bar touching the lower edge of a shell 600
    // high gives 599.
    EXPECT_LE(app.messageBar()->geometry().bottom(), app.height());
    // The empty text is the sign that the bar has gone. It was asked to stay for 300, and the wait
    // is generous for slow machines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.messageBar()->text().isEmpty(); }, 10000));
}

TEST(ShellTest, ThemesCarryTheirColoursAndFontsAreThere)
{
    // Colours are written as 0xAARRGGBB. The leading FF matters because `rgba()` compares the
    // alpha as well.
    struct Case {
        AppTheme theme;
        QRgb background;
        QRgb appBar;
    };
    for (const Case& c :
         {Case{AppTheme::light(), 0xFFF6F4FC, 0xFF6C3CE9}, Case{AppTheme::dark(), 0xFF14101F, 0xFF1E1830}}) {
        EXPECT_EQ(c.theme.background.rgba(), c.background);
        EXPECT_EQ(c.theme.appBarBackground.rgba(), c.appBar);
        // The primary colour and the button measures are the same in both themes.
        EXPECT_EQ(c.theme.primary.rgba(), AppTheme::kPrimary);
        EXPECT_EQ(c.theme.buttonRadius, 12);
        EXPECT_EQ(c.theme.buttonPaddingHorizontal, 24);
        EXPECT_EQ(c.theme.buttonPaddingVertical, 14);
        EXPECT_EQ(c.theme.palette().color(QPalette::Window).rgba(), c.background);
        // `name()` gives lower-case `#rrggbb`, for example `#6c3ce9` for 0xFF6C3CE9, and
        // `contains` heeds case, so the style sheet has to spell the colour that way.
        EXPECT_TRUE(c.theme.styleSheet().contains(QColor::fromRgba(c.appBar).name()));
    }
    ASSERT_TRUE(AppFonts::ensureLoaded());
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Inter")));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Material Icons")));

    VexaClientApp app;
    bool notified = false;
    QObject::connect(&app, &VexaClientApp::themeChanged, [&] { notified = true; });
    app.setDark(true);
    // No event loop runs in between, so the signal must be sent from within `setDark`.
    EXPECT_TRUE(notified);
    EXPECT_TRUE(app.theme().isDark());
    EXPECT_EQ(app.palette().color(QPalette::Window).rgba(), 0xFF14101Fu);
}

TEST(ShellTest, SpinnerTicksOnlyWhileShownAndBusyButtonKeepsItsLabel)
{
    QWidget page;
    auto* spinner = new Spinner(Spinner::kLarge, {}, &page);
    auto* button = new AppButton(QStringLiteral("Masuk"), AppButton::Kind::filled, 0, &page);
    // Whether it spins is read straight after each show and hide of the parent page, so the
    // spinner must follow its visibility without waiting for a timer.
    EXPECT_FALSE(spinner->isSpinning()) << "not shown yet";
    page.show();
    EXPECT_TRUE(spinner->isSpinning());
    page.hide();
    EXPECT_FALSE(spinner->isSpinning()) << "a hidden page costs nothing";

    page.show();
    // `text()` is what is drawn and gives way to the spinner, while `label()` keeps the words so
    // they can be put back afterwards.
    button->setBusy(true, AppButton::BusyShows::spinnerForLabel);
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_EQ(button->label(), QStringLiteral("Masuk"));
    button->setBusy(false);
    EXPECT_EQ(button->text(), QStringLiteral("Masuk"));
}

// The theme's style sheet rebuilds each widget's palette; icons and spinners drawn from it must
// still come out in the primary colour, in both themes.
TEST(ShellTest, IconsAndSpinnersOfTheThemedShellUseThePrimaryColour)
{
    ASSERT_TRUE(AppFonts::ensureLoaded());
    // The colour most pixels of an icon have (its edges are blends with transparency).
    const auto mainColour = [](const QImage& image) {
        QMap<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    ++counts[image.pixel(x, y) & 0xFFFFFF];
        // Starting at 0 works even if no pixel is black, because `value()` gives 0 for a missing
        // key and does not insert it. With 3 pixels of 0x112233 and 40 of 0x6C3CE9, the best goes
        // from 0 to the first and then to the second. An image without opaque pixels yields 0,
        // which fails the comparison.
        QRgb best = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(best))
                best = it.key();
        return best;
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        VexaClientApp app;
        app.setDark(dark);
        auto* page = new PageScreen(QStringLiteral("page"));
        auto* text = new AppButton(QStringLiteral("Tes Koneksi"), AppButton::Kind::text, u'\ue8ba', page);
        auto* outlined = new AppButton(QStringLiteral("Scan QR"), AppButton::Kind::outlined, u'\ue8ba', page);
        auto* spinner = new Spinner(Spinner::kLarge, {}, page);
        app.push(page);
        app.resize(400, 300);
        app.show();
        // Lets the pending show and style events run, so that the icons are read after the theme
        // has reached the widgets.
        QCoreApplication::processEvents();
        // The alpha is masked off to match the keys counted in `mainColour`.
        const QRgb primary = AppTheme::kPrimary & 0xFFFFFF;
        EXPECT_EQ(mainColour(text->icon().pixmap(QSize(20, 20)).toImage()), primary);
        EXPECT_EQ(mainColour(outlined->icon().pixmap(QSize(20, 20)).toImage()), primary);
        // A spinner without a colour of its own draws with the highlight.
        EXPECT_EQ(spinner->palette().color(QPalette::Highlight).rgb() & 0xFFFFFF, primary);
    }
}

// A student at the keyboard presses a focused top-bar button with Enter as with Space, and a
// disabled one not at all.
TEST(ShellTest, TopBarButtonsArePressedByEnterAndSpace)
{
    QWidget bar;
    auto* button = new AppBarButton(u'\ue5d5', QStringLiteral("Muat Ulang"), "reloadButton", &bar);
    int clicks = 0;
    QObject::connect(button, &QToolButton::clicked, [&] { ++clicks; });
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    button->setFocus();
    // Return is the main key and Enter the one on the keypad; Qt reports them as different keys.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        const int before = clicks;
        QTest::keyClick(button, key);
        // The click may follow the key event with a delay, so it is waited for, and it must raise
        // the count by exactly one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == before + 1; }, 2000)) << key;
    }
    button->setEnabled(false);
    QTest::keyClick(button, Qt::Key_Return);
    // Gives a delayed click time to appear. The count must stay at 3, one for each key above.
    QTest::qWait(300);
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Muat Ulang"));
}
