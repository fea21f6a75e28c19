/*
 * Shows logo, title and spinner while the stored session is being restored, then replaces itself
 * with the exam list or the login screen. The work starts in afterFirstFrame(), so the spinner is
 * on screen before any waiting begins.
 */
#include "screens/splash/SplashScreen.h"

#include "app/AppTheme.h"
#include "app/VexaClientApp.h"
#include "providers/AuthProvider.h"
#include "screens/exam_list/ExamListScreen.h"
#include "screens/login/LoginScreen.h"
#include "services/Detached.h"
#include "widgets/AppLogo.h"
#include "widgets/Spinner.h"
#include "widgets/TextSize.h"
#include "widgets/ThemeColors.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace vexa {

SplashScreen::SplashScreen(QWidget* parent)
    : Screen(parent)
{
    setObjectName(QStringLiteral("splashScreen"));
    // Qt style sheets write the `::` of a namespace as `--`. Naming the class keeps the background
    // off the child widgets.
    setStyleSheet(QStringLiteral("vexa--SplashScreen{background:%1;}").arg(ThemeColors::name(ThemeColors::kPrimary)));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* logo = createAppLogo(80, Qt::white, 72, this);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    auto* title = new QLabel(VexaClientApp::title(), this);
    title->setObjectName(QStringLiteral("splashTitle"));
    setTextPx(title, 24);
    title->setStyleSheet(QStringLiteral("color:white;font-weight:700;background:transparent;"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    layout->addWidget(new Spinner(Spinner::kLarge, Qt::white, this), 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void SplashScreen::afterFirstFrame()
{
    startDetached(_restore(), "[SplashScreen] _restore");
}

QCoro::Task<> SplashScreen::_restore()
{
    // The screen can be destroyed during the wait, so `self` is checked before any member is used
    // again.
    QPointer<SplashScreen> self(this);
    AuthProvider& auth = app()->authProvider();
    try {
        co_await auth.restoreSession();
    } catch (const std::exception& e) {
        // Not expected (the restore turns failures into "not logged in"); the login screen is
        // the safe place to land either way.
        qWarning().noquote() << "[SplashScreen] restoreSession failed:" << e.what();
    }
    if (!self || !isShown())
        co_return;
    // The provider's status alone decides, so a restore that threw still leads to a next screen
    // and the student is not left on the spinner.
    if (auth.status() == AuthStatus::authenticated)
        app()->replace(new ExamListScreen);
    else
        app()->replace(new LoginScreen);
}

} // namespace vexa
