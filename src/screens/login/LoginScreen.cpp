/*
 * Lets a student log in by server address, username and password, or by a scanned card code. Both
 * ways first pass a server probe, skipped when the normalized address equals the last verified
 * one, then hand the credentials to the auth provider. Success replaces this screen with the exam
 * list, failure shows a message. Handlers start a coroutine only while nothing is busy, and after
 * a wait a coroutine checks that the screen still exists and is shown before using it again.
 * refresh() turns the busy state and the last probe result into what the widgets show.
 */
#include "screens/login/LoginScreen.h"

#include "app/AppTheme.h"
#include "app/VexaClientApp.h"
#include "base/AppConfig.h"
#include "base/UiTexts.h"
#include "providers/AuthProvider.h"
#include "screens/exam_list/ExamListScreen.h"
#include "screens/login/QrScannerHook.h"
#include "services/Detached.h"
#include "widgets/AppButton.h"
#include "widgets/AppLogo.h"
#include "widgets/MaterialIcons.h"
#include "widgets/TextSize.h"
#include "widgets/ThemeColors.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vexa {

namespace {

// Appends caption, input and a hidden error line to `column`; returns the input and hands the
// error line back through `error`. The error line's object name derives from `name`:
// "usernameField" gives "usernameFieldError".
QLineEdit* addField(QVBoxLayout* column, QWidget* parent, const QString& label, char16_t glyph, const char* name,
                    QLabel** error)
{
    auto* caption = new QLabel(label, parent);
    setTextPx(caption, 13);
    caption->setStyleSheet(QStringLiteral("font-weight:500;"));
    column->addWidget(caption);
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setAccessibleName(label);
    // The field's icon is drawn as a button: it is named after its field, not left blank.
    field->addAction(materialIcon(glyph, QColor::fromRgba(ThemeColors::kFieldIcon), 20), QLineEdit::LeadingPosition)
        ->setText(label);
    caption->setBuddy(field);
    column->addSpacing(4);
    column->addWidget(field);
    *error = new QLabel(parent);
    (*error)->setProperty("role", QStringLiteral("error"));
    (*error)->setObjectName(QString::fromLatin1(name) + QStringLiteral("Error"));
    (*error)->hide();
    // While hidden, the line takes no room in the layout, so the form grows only when a check
    // fails.
    column->addWidget(*error);
    return field;
}

// Shows `message` under a field, or hides the line; true when the field passed.
bool showCheck(QLabel* error, const QString& message)
{
    error->setText(message);
    // An empty message also clears what an earlier failed check left behind.
    error->setVisible(!message.isEmpty());
    return message.isEmpty();
}

} // namespace

// Fallback for a failed password login when the provider has no error message of its own.
QString LoginScreen::loginFailedText()
{
    return texts::login::loginFailed;
}

// The same fallback for a login by card code.
QString LoginScreen::qrLoginFailedText()
{
    return texts::login::qrLoginFailed;
}

// Shown in place of the scanner when qrScannerAvailable() says no.
QString LoginScreen::qrUnavailableText()
{
    return texts::login::qrUnavailable;
}

// Builds the form from top to bottom, then connects the signals, and calls refresh() last because
// that touches nearly every widget made here. The provider's signal waits for attached(), as it is
// reached through app().
LoginScreen::LoginScreen(QWidget* parent)
    : Screen(parent)
{
    setObjectName(QStringLiteral("loginScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A window shorter than the form scrolls.
    auto* scroll = new QScrollArea(this);
    scroll->setAccessibleName(texts::login::title); // a scroll area takes the focus: named for screen readers
    // The page follows the width of the viewport, so long texts wrap; with the horizontal bar off,
    // nothing wider could be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* page = new QWidget;
    scroll->setWidget(page);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(24, 24, 24, 24);
    auto* form = new QWidget(page);
    // The form takes the width up to 420 px and stays centred beyond that. In a 1000 px window the
    // margins take 48, the form 420, and the two side stretches share the remaining 532.
    form->setMaximumWidth(420);
    form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addStretch(0);
    centre->addWidget(form, 1, Qt::AlignVCenter);
    centre->addStretch(0);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const QColor primary = QColor::fromRgba(AppTheme::kPrimary);
    column->addWidget(createAppLogo(72, primary, 72, form), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* title = new QLabel(VexaClientApp::title(), form);
    title->setProperty("role", QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(4);
    auto* subtitle = new QLabel(texts::login::subtitle, form);
    subtitle->setProperty("role", QStringLiteral("subtitle"));
    subtitle->setAlignment(Qt::AlignCenter);
    column->addWidget(subtitle);
    column->addSpacing(28);

    _serverField = addField(column, form, texts::login::serverField, Icons::dns, "serverAddressField", &_serverError);
    _serverField->setPlaceholderText(texts::login::serverPlaceholder);
    // A preset the address rules refused is shown with their refusal, as a typed one would be.
    const QString refusedPreset = AppConfig::refusedPreset();
    // The text is set before textChanged is connected further down; otherwise that handler would
    // drop a result. A refusal stored next therefore stays visible until the user edits the
    // address.
    _serverField->setText(refusedPreset.isEmpty() ? AppConfig::displayAddress(AppConfig::activeBaseUrl())
                                                  : refusedPreset);
    if (!refusedPreset.isEmpty())
        _probeResult = ServerCheckResult{false, AuthProvider::cloudRefusalMessage()};
    auto* explanation = new QLabel(texts::login::serverExplanation, form);
    explanation->setProperty("role", QStringLiteral("muted"));
    setTextPx(explanation, 12);
    explanation->setWordWrap(true);
    column->addSpacing(4);
    column->addWidget(explanation);
    column->addSpacing(8);

    auto* probeRow = new QHBoxLayout;
    probeRow->setSpacing(12);
    _testButton = new AppButton(texts::login::testConnection, AppButton::Kind::text, Icons::networkCheck, form);
    _testButton->setObjectName(QStringLiteral("testConnectionButton"));
    probeRow->addWidget(_testButton, 0, Qt::AlignLeft | Qt::AlignTop);
    _statusIcon = new IconLabel(Icons::checkCircle, 18, {}, form);
    _statusIcon->setObjectName(QStringLiteral("serverStatusIcon"));
    probeRow->addWidget(_statusIcon, 0, Qt::AlignVCenter);
    _statusText = new QLabel(form);
    _statusText->setObjectName(QStringLiteral("serverStatusText"));
    _statusText->setWordWrap(true);
    probeRow->addWidget(_statusText, 1, Qt::AlignVCenter);
    probeRow->addStretch(0);
    column->addLayout(probeRow);
    column->addSpacing(16);

    _usernameField =
        addField(column, form, texts::login::usernameField, Icons::person, "usernameField", &_usernameError);
    column->addSpacing(16);
    _passwordField = addField(column, form, texts::login::passwordField, Icons::lock, "passwordField", &_passwordError);
    _passwordToggle = _passwordField->addAction(QIcon(), QLineEdit::TrailingPosition);
    _passwordToggle->setObjectName(QStringLiteral("passwordVisibilityToggle"));
    // Gives the toggle its icon and text, so both the field and the toggle must exist by now.
    setPasswordHidden(true);
    column->addSpacing(24);

    _loginButton = new AppButton(texts::login::title, AppButton::Kind::filled, 0, form);
    _loginButton->setObjectName(QStringLiteral("loginButton"));
    column->addWidget(_loginButton);
    column->addSpacing(20);

    auto* divider = new QHBoxLayout;
    auto* left = new QFrame(form);
    left->setProperty("role", QStringLiteral("divider"));
    auto* right = new QFrame(form);
    right->setProperty("role", QStringLiteral("divider"));
    auto* atau = new QLabel(texts::login::orDivider, form);
    atau->setProperty("role", QStringLiteral("muted"));
    setTextPx(atau, 12);
    atau->setStyleSheet(QStringLiteral("font-weight:600;"));
    divider->addWidget(left, 1, Qt::AlignVCenter);
    divider->addSpacing(12);
    divider->addWidget(atau);
    divider->addSpacing(12);
    divider->addWidget(right, 1, Qt::AlignVCenter);
    column->addLayout(divider);
    column->addSpacing(20);

    _qrButton = new AppButton(texts::scanStudentCard, AppButton::Kind::outlined, Icons::qrCodeScanner, form);
    _qrButton->setObjectName(QStringLiteral("qrLoginButton"));
    column->addWidget(_qrButton);

    // Keyboard order as shown; Enter walks the fields and submits from the password.
    setTabOrder(_serverField, _testButton);
    setTabOrder(_testButton, _usernameField);
    setTabOrder(_usernameField, _passwordField);
    setTabOrder(_passwordField, _loginButton);
    setTabOrder(_loginButton, _qrButton);
    // Giving focus to the screen as a whole puts the cursor in the server field.
    setFocusProxy(_serverField);

    // A probe result speaks for the address that was tested, so the first edit removes it; later
    // keystrokes find none and skip the refresh. _verifiedAddress is kept, so typing the verified
    // address again still needs no new probe.
    connect(_serverField, &QLineEdit::textChanged, this, [this] {
        if (_probeResult) {
            _probeResult.reset();
            refresh();
        }
    });
    connect(_serverField, &QLineEdit::returnPressed, _usernameField, [this] { _usernameField->setFocus(); });
    connect(_usernameField, &QLineEdit::returnPressed, _passwordField, [this] { _passwordField->setFocus(); });
    connect(_passwordField, &QLineEdit::returnPressed, this, [this] {
        // The username and password fields stay enabled while busy, so Enter can arrive during a
        // login; without this test it would start a second one.
        if (!isBusy())
            startDetached(_submit(), "[LoginScreen] _submit");
    });
    connect(_passwordToggle, &QAction::triggered, this, [this] { setPasswordHidden(!_passwordHidden); });
    connect(_testButton, &QPushButton::clicked, this, [this] {
        // The screen is passed as a parameter, not captured: parameters are copied into the
        // coroutine's frame, while captures live in the lambda object, which is gone after the
        // first suspension.
        if (!isBusy())
            startDetached(
                [](LoginScreen* s) -> QCoro::Task<> {
                    // Forced, so the button contacts the server even when the address is already
                    // verified. The returned bool is dropped because refresh() shows the outcome.
                    co_await s->_ensureServer(true);
                }(this),
                "[LoginScreen] _ensureServer");
    });
    connect(_loginButton, &QPushButton::clicked, this, [this] {
        if (!isBusy())
            startDetached(_submit(), "[LoginScreen] _submit");
    });
    connect(_qrButton, &QPushButton::clicked, this, [this] {
        if (!isBusy())
            startDetached(_openQrScanner(), "[LoginScreen] _openQrScanner");
    });
    refresh();
}

// The provider announces its loading state through changed(); the extra refresh() picks up a state
// that was set before the connection existed.
void LoginScreen::attached()
{
    connect(&app()->authProvider(), &AuthProvider::changed, this, &LoginScreen::refresh);
    refresh();
}

// app() is tested because the constructor already calls refresh() before the screen is attached.
bool LoginScreen::isBusy() const
{
    return _probing || (app() && app()->authProvider().isLoading());
}

// The icon shows the present state, while the text and tooltip name what a click will do: a hidden
// password has the crossed-out icon and the "show" text.
void LoginScreen::setPasswordHidden(bool hidden)
{
    _passwordHidden = hidden;
    _passwordField->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    _passwordToggle->setIcon(
        materialIcon(hidden ? Icons::visibilityOff : Icons::visibility, QColor::fromRgba(ThemeColors::kFieldIcon), 20));
    _passwordToggle->setText(hidden ? texts::login::showPassword : texts::login::hidePassword);
    _passwordToggle->setToolTip(_passwordToggle->text());
}

void LoginScreen::refresh()
{
    const bool busy = isBusy();
    // Focus is recorded only on the step from idle to busy, and before the controls are disabled.
    // A later refresh during the same busy spell would find the focus already moved. Focus outside
    // this screen is stored as null and not restored.
    if (busy && !_wasBusy)
        _focusBeforeBusy = QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget())
                               ? QApplication::focusWidget()
                               : nullptr;
    _serverField->setEnabled(!busy);
    _testButton->setEnabled(!busy);
    _loginButton->setEnabled(!busy);
    _qrButton->setEnabled(!busy);
    // The test button spins for a probe only, the login button for a probe or a login, so during a
    // probe both spin.
    _testButton->setBusy(_probing, AppButton::BusyShows::spinnerForIcon);
    _loginButton->setBusy(busy, AppButton::BusyShows::spinnerForLabel);
    // Disabling the focused control moves the focus away; bring it back for keyboard users.
    if (!busy && _wasBusy && _focusBeforeBusy && _focusBeforeBusy->isEnabled() && isVisible())
        _focusBeforeBusy->setFocus(Qt::OtherFocusReason);
    // Remembered for the next call, and updated only after both comparisons above have used the
    // old value.
    _wasBusy = busy;

    const bool shown = _probeResult.has_value();
    _statusIcon->setVisible(shown);
    _statusText->setVisible(shown);
    if (shown) {
        const QColor colour = QColor::fromRgba(_probeResult->success ? AppTheme::kSuccess : AppTheme::kError);
        _statusIcon->setGlyph(_probeResult->success ? Icons::checkCircle : Icons::error);
        _statusIcon->setColor(colour);
        _statusText->setText(_probeResult->message);
        setTextPx(_statusText, 13);
        _statusText->setStyleSheet(QStringLiteral("color:%1;").arg(colour.name()));
    }
}

// Runs all three checks without stopping at the first failure, so every wrong field shows its
// message in one go; only the focus goes to the first of them.
bool LoginScreen::validate()
{
    const QString server = _serverField->text();
    QString serverMessage;
    if (server.trimmed().isEmpty())
        serverMessage = texts::login::serverRequired;
    else if (AppConfig::isCloudHost(server))
        serverMessage = texts::login::serverNotCloud;
    const bool serverOk = showCheck(_serverError, serverMessage);
    const bool userOk =
        showCheck(_usernameError, _usernameField->text().isEmpty() ? texts::login::required : QString());
    const bool passwordOk =
        showCheck(_passwordError, _passwordField->text().isEmpty() ? texts::login::required : QString());
    // Keyboard users land on the first field to fix.
    if (!serverOk)
        _serverField->setFocus();
    else if (!userOk)
        _usernameField->setFocus();
    else if (!passwordOk)
        _passwordField->setFocus();
    return serverOk && userOk && passwordOk;
}

// Gives true when the typed address is usable. With `force` false, an address that passed before
// returns at once; otherwise the provider probes it and the result appears beside the test button.
QCoro::Task<bool> LoginScreen::_ensureServer(bool force)
{
    // Becomes null if the screen is deleted during the wait. It has to be tested before isShown(),
    // which is itself a member call.
    QPointer<LoginScreen> self(this);
    const QString input = _serverField->text().trimmed();
    const QString normalized = input.isEmpty() ? QString() : AppConfig::normalizeUrl(input);
    // The comparison uses normalized forms, so another spelling of the same address needs no
    // second probe. An empty one never matches and goes on to the probe.
    if (!force && !normalized.isEmpty() && _verifiedAddress && normalized == *_verifiedAddress)
        co_return true;

    // Set before the wait so that refresh() locks the address field; the result then still belongs
    // to the text shown there.
    _probing = true;
    _probeResult.reset();
    refresh();

    const ServerCheckResult result = co_await app()->authProvider().useServer(input);
    std::optional<QString> verified;
    // Kept in a local until the check below, since the screen may be gone after the wait.
    if (result.success)
        verified = AppConfig::activeBaseUrl();
    qInfo().noquote() << "[LoginScreen] probe:" << (result.success ? "ok" : "failed");
    if (!self || !isShown())
        co_return result.success;
    if (verified)
        _verifiedAddress = verified;
    _probing = false;
    _probeResult = result;
    refresh();
    co_return result.success;
}

// The local checks come first, so an incomplete form never causes a probe; the login itself runs
// only after the server passed.
QCoro::Task<> LoginScreen::_submit()
{
    QPointer<LoginScreen> self(this);
    if (!validate())
        co_return;
    // No message is needed on failure: the probe has already put its own beside the test button.
    if (!co_await _ensureServer(false))
        co_return;
    if (!self || !isShown())
        co_return;
    AuthProvider& auth = app()->authProvider();
    // Spaces around the username are dropped, but the password goes as typed, since spaces can be
    // part of it.
    const bool ok = co_await auth.login(_usernameField->text().trimmed(), _passwordField->text());
    if (!self || !isShown())
        co_return;
    if (ok)
        app()->replace(new ExamListScreen);
    else
        app()->showMessage(auth.errorMessage().value_or(loginFailedText()), QColor::fromRgba(AppTheme::kError));
}

// Availability is checked before the server, so a student without a scanner does not wait for a
// probe just to learn that.
QCoro::Task<> LoginScreen::_openQrScanner()
{
    QPointer<LoginScreen> self(this);
    if (!qrScannerAvailable()) {
        app()->showMessage(qrUnavailableText(), QColor::fromRgba(AppTheme::kWarning));
        co_return;
    }
    if (!co_await _ensureServer(false))
        co_return;
    if (!self || !isShown())
        co_return;
    Screen* scanner = createQrScannerScreen(app()->scannerProvider());
    if (!scanner)
        co_return;
    // Suspends until the scanner screen delivers its result.
    const QVariant scanned = co_await app()->pushForResult(scanner);
    if (!self || !isShown())
        co_return;
    // A result that holds no text converts to an empty string, so leaving the scanner without a
    // code ends here quietly.
    const QString code = scanned.toString().trimmed();
    if (!code.isEmpty())
        co_await _handleQrLogin(code);
}

// Takes the code by value so that the coroutine's frame owns it; a reference could dangle once the
// coroutine suspends.
QCoro::Task<> LoginScreen::_handleQrLogin(QString code)
{
    QPointer<LoginScreen> self(this);
    AuthProvider& auth = app()->authProvider();
    const bool ok = co_await auth.loginQr(std::move(code));
    if (!self || !isShown())
        co_return;
    // Ends as the password login does, apart from the fallback text.
    if (ok)
        app()->replace(new ExamListScreen);
    else
        app()->showMessage(auth.errorMessage().value_or(qrLoginFailedText()), QColor::fromRgba(AppTheme::kError));
}

} // namespace vexa
