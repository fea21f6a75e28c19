#include "screens/exam_list/ExamListScreen.h"

#include "app/AppTheme.h"
#include "app/VexaClientApp.h"
#include "base/AppConfig.h"
#include "base/KioskStatus.h"
#include "base/ReadinessTexts.h"
#include "base/UiTexts.h"
#include "providers/AuthProvider.h"
#include "providers/ExamListProvider.h"
#include "providers/ReadinessProvider.h"
#include "screens/exam/ExamResultScreen.h"
#include "screens/exam_list/ExamCard.h"
#include "screens/exam_list/ExamScreenHook.h"
#include "screens/exam_list/ReadinessStrip.h"
#include "screens/login/LoginScreen.h"
#include "services/Detached.h"
#include "widgets/Accessibility.h"
#include "widgets/AppBarButton.h"
#include "widgets/AppButton.h"
#include "widgets/DiagnosticBox.h"
#include "widgets/ElidedLabel.h"
#include "widgets/MaterialIcons.h"
#include "widgets/PullToRefresh.h"
#include "widgets/Spinner.h"
#include "widgets/TextSize.h"
#include "widgets/ThemeColors.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

namespace vexa {

namespace {

// No value and an empty text are treated alike, so the student strip and the diagnostics never
// show a blank field.
QString orDash(const std::optional<QString>& value)
{
    return value && !value->isEmpty() ? *value : texts::noValue;
}

QString orDash(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : texts::noValue;
}

// The content widgets come in without a parent; setWidget() makes the scroll area their owner.
QScrollArea* scrollPage(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setAccessibleName(texts::examListTitle); // a scroll area takes the focus: named for screen readers
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

// A full-width strip under the app bar, laid out as an icon and its text.
QHBoxLayout* stripRow(QWidget* strip, const char* name, const QString& role)
{
    strip->setObjectName(QString::fromLatin1(name));
    strip->setProperty("role", role);
    // Lets a strip that is a plain widget paint the background its style sheet gives it for the
    // role.
    strip->setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(10);
    return row;
}

} // namespace

QString ExamListScreen::reportSentText()
{
    return texts::examList::reportSent;
}

QString ExamListScreen::reportFailedText()
{
    return texts::examList::reportFailed;
}

QString ExamListScreen::noQuestionsText()
{
    return texts::examList::noQuestions;
}

QString ExamListScreen::keyboardFilterMissingText()
{
    return texts::examList::keyboardFilterMissing;
}

QString ExamListScreen::captureExclusionMissingText()
{
    return texts::examList::captureExclusionMissing;
}

QString ExamListScreen::altTabRefusedText()
{
    return texts::examList::altTabRefused;
}

ExamListScreen::ExamListScreen(QWidget* parent)
    : Screen(parent)
{
    setObjectName(QStringLiteral("examListScreen"));
    // The screen itself takes the first focus, so nothing is highlighted until the student moves
    // with Tab; F5 works from anywhere on it. A screen reader names the page it lands on.
    a11y::setRole(this, QAccessible::Pane);
    setAccessibleName(texts::examListTitle);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QFrame(this);
    bar->setProperty("role", QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setFixedHeight(60);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 0, 8, 0);
    _title = new ElidedLabel(texts::examListTitle, bar);
    _title->setObjectName(QStringLiteral("examListTitle"));
    barRow->addWidget(_title, 1);
    _reloadButton = new AppBarButton(Icons::refresh, texts::examList::reload, "reloadButton", bar);
    _logoutButton = new AppBarButton(Icons::logout, texts::examList::logout, "logoutButton", bar);
    barRow->addWidget(_reloadButton);
    barRow->addWidget(_logoutButton);
    layout->addWidget(bar);

    _strip = new QFrame(this);
    auto* studentRow = stripRow(_strip, "studentStrip", QStringLiteral("strip"));
    studentRow->addWidget(new IconLabel(Icons::school, 20, QColor::fromRgba(AppTheme::kPrimary), _strip));
    _stripText = new ElidedLabel({}, _strip);
    _stripText->setObjectName(QStringLiteral("studentStripText"));
    setTextPx(_stripText, 13);
    _stripText->setStyleSheet(
        QStringLiteral("color:%1;font-weight:600;").arg(ThemeColors::name(ThemeColors::kStripText)));
    studentRow->addWidget(_stripText, 1);
    layout->addWidget(_strip);

    // A lockdown step this PC could not apply leaves a way out of an exam: the proctor has to
    // know before anyone starts one.
    _lockdownNotice = new QFrame(this);
    auto* noticeRow = stripRow(_lockdownNotice, "lockdownNotice", QStringLiteral("warningStrip"));
    noticeRow->addWidget(new IconLabel(Icons::warning, 20, QColor::fromRgba(AppTheme::kWarning), _lockdownNotice), 0,
                         Qt::AlignTop);
    _lockdownNoticeText = new QLabel(_lockdownNotice);
    _lockdownNoticeText->setObjectName(QStringLiteral("lockdownNoticeText"));
    _lockdownNoticeText->setWordWrap(true);
    noticeRow->addWidget(_lockdownNoticeText, 1);
    layout->addWidget(_lockdownNotice);
    updateLockdownNotice();

    // Is this PC fit for an exam: told before "Mulai" is pressed.
    _readiness = new ReadinessStrip(this);
    layout->addWidget(_readiness);
    connect(_readiness, &ReadinessStrip::recheckRequested, this, &ExamListScreen::checkReadiness);

    _body = new QStackedWidget(this);
    layout->addWidget(_body, 1);

    _loadingPage = new QWidget(_body);
    auto* loadingLayout = new QVBoxLayout(_loadingPage);
    loadingLayout->addWidget(new Spinner(Spinner::kLarge, {}, _loadingPage), 0, Qt::AlignCenter);
    _body->addWidget(_loadingPage);

    auto* listContent = new QWidget;
    auto* listOuter = new QHBoxLayout(listContent);
    listOuter->setContentsMargins(20, 16, 20, 16);
    auto* listColumn = new QWidget(listContent);
    listColumn->setMaximumWidth(880);
    _cards = new QVBoxLayout(listColumn);
    _cards->setContentsMargins(0, 0, 0, 0);
    _cards->setSpacing(12);
    _cards->addStretch(1);
    listOuter->addWidget(listColumn, 1);
    _listPage = scrollPage(listContent, _body);
    _listPage->setObjectName(QStringLiteral("examList"));
    _body->addWidget(_listPage);

    auto* emptyContent = new QWidget;
    auto* emptyOuter = new QHBoxLayout(emptyContent);
    emptyOuter->setContentsMargins(24, 32, 24, 32);
    auto* emptyColumnWidget = new QWidget(emptyContent);
    emptyColumnWidget->setMaximumWidth(620);
    auto* emptyColumn = new QVBoxLayout(emptyColumnWidget);
    emptyColumn->setSpacing(0);
    _emptyIcon = new IconLabel(Icons::inbox, 64, {}, emptyColumnWidget);
    _emptyIcon->setObjectName(QStringLiteral("emptyIcon"));
    emptyColumn->addWidget(_emptyIcon, 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(16);
    _emptyMessage = new QLabel(emptyColumnWidget);
    _emptyMessage->setObjectName(QStringLiteral("emptyMessage"));
    _emptyMessage->setAlignment(Qt::AlignCenter);
    _emptyMessage->setWordWrap(true);
    emptyColumn->addWidget(_emptyMessage);
    emptyColumn->addSpacing(20);
    _diagnostics = new DiagnosticBox(texts::examList::diagnostics, emptyColumnWidget);
    _diagnostics->setObjectName(QStringLiteral("diagnosticBox"));
    emptyColumn->addWidget(_diagnostics);
    emptyColumn->addSpacing(20);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    _refreshButton =
        new AppButton(texts::examList::refresh, AppButton::Kind::outlined, Icons::refresh, emptyColumnWidget);
    _refreshButton->setObjectName(QStringLiteral("refreshListButton"));
    _sendLogButton = new AppButton(texts::sendLog, AppButton::Kind::filled, Icons::cloudUpload, emptyColumnWidget);
    _sendLogButton->setObjectName(QStringLiteral("sendLogButton"));
    buttons->addWidget(_refreshButton);
    buttons->addWidget(_sendLogButton);
    buttons->addStretch(1);
    emptyColumn->addLayout(buttons);
    emptyColumn->addStretch(1);
    emptyOuter->addWidget(emptyColumnWidget, 1);
    _emptyPage = scrollPage(emptyContent, _body);
    _emptyPage->setObjectName(QStringLiteral("emptyPanel"));
    _body->addWidget(_emptyPage);

    for (QScrollArea* area : {_listPage, _emptyPage}) {
        auto* pull = new PullToRefresh(area);
        connect(pull, &PullToRefresh::refreshRequested, this, &ExamListScreen::_load);
    }
    connect(_reloadButton, &QToolButton::clicked, this, &ExamListScreen::_load);
    connect(_refreshButton, &QPushButton::clicked, this, &ExamListScreen::_load);
    connect(_logoutButton, &QToolButton::clicked, this,
            [this] { startDetached(_logout(), "[ExamListScreen] _logout"); });
    connect(_sendLogButton, &QPushButton::clicked, this, [this] {
        if (!_sending)
            startDetached(_sendManualLog(), "[ExamListScreen] _sendManualLog");
    });
}

void ExamListScreen::attached()
{
    connect(&app()->authProvider(), &AuthProvider::changed, this, &ExamListScreen::refresh);
    connect(&app()->examListProvider(), &ExamListProvider::changed, this, &ExamListScreen::refresh);
    // Back on top after an exam: what the exam changed on the server shows, and a submission left
    // pending goes out now rather than at the next press of "Muat Ulang".
    connect(app(), &VexaClientApp::currentScreenChanged, this, [this](Screen* current) {
        if (current != this) {
            _leftTop = true;
        } else if (_leftTop) {
            _leftTop = false;
            _load();
        }
    });
    refresh();
    checkReadiness();
}

void ExamListScreen::checkReadiness()
{
    if (ReadinessProvider* readiness = app() ? app()->readinessProvider() : nullptr)
        _readiness->showView(readiness->refresh());
}

// Gathers a line for each lockdown step that is not in force and shows the strip only if there is
// at least one.
void ExamListScreen::updateLockdownNotice()
{
    QStringList lines;
    if (keyboardFilterMissing())
        lines << keyboardFilterMissingText();
    if (captureExclusionMissing())
        lines << captureExclusionMissingText();
    if (app() && app()->examListProvider().altTabRefused())
        lines << altTabRefusedText();
    const QString text = lines.join(QLatin1Char('\n'));
    // Text and visibility are both compared. On the first call without any line the texts are
    // equal but the strip is not yet hidden, so the call goes on and hides it. isHidden() tells
    // the strip's own setting, whereas isVisible() would also be false while the whole screen is
    // out of view.
    if (text == _lockdownNoticeText->text() && _lockdownNotice->isHidden() == lines.isEmpty())
        return;
    _lockdownNoticeText->setText(text);
    _lockdownNotice->setVisible(!lines.isEmpty());
    // Reached only after a change, so the warning is logged once for each new state and not at
    // every showing.
    if (!lines.isEmpty())
        qWarning().noquote() << "[ExamListScreen] lockdown notice shown:" << lines.size() << "steps missing";
}

void ExamListScreen::showEvent(QShowEvent* event)
{
    Screen::showEvent(event);
    updateLockdownNotice(); // an exam may have found a step refused
    if (_cardsBuilt)
        checkReadiness(); // back from an exam: the PC may have changed
}

void ExamListScreen::afterFirstFrame()
{
    _load();
}

void ExamListScreen::keyPressEvent(QKeyEvent* event)
{
    // F5 reloads, as the reload button does; pressed while a load runs (the button is off then),
    // it makes that load go round once more, so a reload once the server is back is not lost.
    if (event->key() == Qt::Key_F5 && !_loggingOut) {
        _load();
        return;
    }
    Screen::keyPressEvent(event);
}

// The common end of every way to reload. It does nothing before the screen has its app or without
// a student, so callers need no checks; the outcome reaches the page through the provider's
// changed signal.
void ExamListScreen::_load()
{
    if (!app())
        return;
    const auto& student = app()->authProvider().student();
    if (!student)
        return;
    startDetached(app()->examListProvider().load(student->id, *student), "[ExamListScreen] _load");
}

QCoro::Task<> ExamListScreen::_sendManualLog()
{
    // The screen may be deleted while the coroutine waits. The guarded pointer then reads null,
    // and it has to be tested before any member is used.
    QPointer<ExamListScreen> self(this);
    // Set before refresh(), so the button is already locked and busy when the coroutine first
    // waits.
    _sending = true;
    refresh();
    const bool accepted = co_await app()->examListProvider().sendManualDiagnostic(app()->authProvider().student());
    if (!self || !isShown())
        co_return;
    _sending = false;
    refresh();
    if (accepted)
        app()->showMessage(reportSentText(), QColor::fromRgba(AppTheme::kSuccess));
    else
        app()->showMessage(reportFailedText(), QColor::fromRgba(AppTheme::kError));
}

QCoro::Task<> ExamListScreen::_logout()
{
    if (_loggingOut)
        co_return;
    QPointer<ExamListScreen> self(this);
    _loggingOut = true;
    refresh();
    ExamListProvider& list = app()->examListProvider();
    co_await app()->authProvider().logout();
    // Nothing of this student stays for the next one, and a load still running for them is dropped.
    list.forgetStudent();
    if (!self)
        co_return;
    _loggingOut = false;
    refresh();
    if (!isShown())
        co_return;
    app()->clearTo(new LoginScreen);
}

// Takes the exam by value. The signal hands over a reference into a card, and rebuildCards() may
// delete that card while the coroutine waits.
QCoro::Task<> ExamListScreen::_sendPending(Exam exam)
{
    // One submission at a time, whichever card was pressed; a second press returns without a
    // message.
    if (_loggingOut || _sendingPending || !app())
        co_return;
    // A copy, unlike the reference in _load(), so it stays with the coroutine.
    const auto student = app()->authProvider().student();
    if (!student)
        co_return;
    QPointer<ExamListScreen> self(this);
    _sendingPending = true;
    app()->showMessage(texts::examList::sending, QColor::fromRgba(AppTheme::kWarning), 2000);
    ExamListProvider& list = app()->examListProvider();
    SubmitResult result;
    try {
        result = co_await list.sendPendingNow(student->id, exam.id);
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("[ExamListScreen] pending submission of exam %1 not sent: %2")
                                    .arg(exam.id)
                                    .arg(QString::fromUtf8(error.what()));
        // A thrown error becomes an ordinary refusal, so the code below handles it with the rest:
        // the flag is cleared, the outcome logged and a message shown.
        result = SubmitResult::refused(texts::examList::noAttemptToSend);
    }
    if (!self)
        co_return;
    _sendingPending = false;
    qInfo().noquote() << QStringLiteral("[ExamListScreen] pending submission of exam %1: %2")
                             .arg(exam.id)
                             .arg(result.success          ? QStringLiteral("accepted")
                                  : result.pendingOffline ? QStringLiteral("still pending")
                                                          : QStringLiteral("refused"));
    // The flag and the log are settled even when another screen is on top; messages and the result
    // page are left out then.
    if (!isShown() || !app())
        co_return;
    // Taken: the result; the list loads again when it is back on top.
    if (result.success) {
        app()->showMessage(texts::examList::sentAccepted, QColor::fromRgba(AppTheme::kSuccess), 4000);
        app()->push(new ExamResultScreen(exam.id));
        co_return;
    }
    // Still offline is not a failure, as the submission stays held: it gets a warning colour. A
    // refusal shows the reason that came with it, or a general text when there is none.
    if (result.pendingOffline)
        app()->showMessage(texts::examList::stillOffline, QColor::fromRgba(AppTheme::kWarning), 6000);
    else
        app()->showMessage(result.message.value_or(texts::session::submitFailedRetry),
                           QColor::fromRgba(AppTheme::kError), 6000);
    // This screen has stayed on top, so no return will trigger a load; the list is asked for here
    // to show where the exam now stands.
    _load();
}

void ExamListScreen::openExam(const Exam& exam)
{
    if (_loggingOut)
        return;
    // The answers of a submission held on this PC are frozen: only sending is left.
    if (exam.pendingSince && !exam.isFinished()) {
        app()->showMessage(texts::examList::pendingNotOpened, QColor::fromRgba(AppTheme::kWarning));
        return;
    }
    if (exam.questionCount == 0 && exam.myStatus != QLatin1String("in_progress")) {
        app()->showMessage(noQuestionsText(), QColor::fromRgba(AppTheme::kWarning));
        return;
    }
    // The PC is checked at the moment of the start and the outcome reported; a block names why.
    if (ReadinessProvider* readiness = app()->readinessProvider()) {
        const auto& student = app()->authProvider().student();
        const ReadinessView view = readiness->checkBeforeStart(exam.id, student ? student->id : 0);
        _readiness->showView(view);
        if (view.level == ReadinessView::Level::block) {
            qWarning().noquote() << "[ExamListScreen] exam" << exam.id << "not started: the readiness check blocks"
                                 << view.id;
            app()->showMessage(texts::readiness::blockedMessage.arg(view.lines.value(0)),
                               QColor::fromRgba(AppTheme::kError), 8000);
            return;
        }
    }
    if (Screen* screen = createExamScreen(exam, app()->newExamSession(nullptr)))
        app()->push(screen);
    else
        app()->showMessage(texts::examList::examScreenMissing, QColor::fromRgba(AppTheme::kWarning));
}

void ExamListScreen::rebuildCards()
{
    const auto& exams = app()->examListProvider().exams();
    // refresh() runs for every signal of both providers, and most of its calls need no new cards.
    // Leaving equal lists alone keeps the existing buttons, and with them the keyboard focus and
    // the tab order.
    if (_cardsBuilt && exams == _shownExams)
        return;
    _cardsBuilt = true;
    _shownExams = exams;
    // Keep the keyboard on the list when the cards under it are rebuilt.
    // The keyboard's focus now, not the last one this screen had: a card's button pressed before an
    // exam is still this screen's focus widget when the list is back, and rebuilding then must not
    // move the keyboard away from wherever the student is.
    const bool hadFocus = _listPage->isAncestorOf(QApplication::focusWidget());
    // Stops at the one item that is not a card, the stretch. Deleting a layout item does not
    // delete its widget, so both are deleted.
    while (_cards->count() > 1) {
        QLayoutItem* item = _cards->takeAt(0);
        delete item->widget();
        delete item;
    }
    // Chains the tab order from the logout button through the cards from top to bottom. A card
    // without a button is passed over and the chain goes on from the last one that had one.
    QWidget* previous = _logoutButton;
    for (const Exam& exam : exams) {
        if (exam.pendingSince && !exam.isFinished())
            qInfo().noquote() << QStringLiteral(
                                     "[ExamListScreen] exam %1 waits to be sent, submitted at %2, receipt %3")
                                     .arg(exam.id)
                                     .arg(exam.pendingSince->toString(QStringLiteral("HH:mm")))
                                     .arg(exam.pendingReceipt.isEmpty() ? QStringLiteral("-") : exam.pendingReceipt);
        auto* card = new ExamCard(exam, _cards->parentWidget());
        connect(card, &ExamCard::startRequested, this, &ExamListScreen::openExam);
        connect(card, &ExamCard::sendRequested, this,
                [this](const Exam& exam) { startDetached(_sendPending(exam), "[ExamListScreen] _sendPending"); });
        // In front of the stretch: with two cards in place count() is 3, so the next one goes in
        // at index 2.
        _cards->insertWidget(_cards->count() - 1, card);
        if (card->button()) {
            setTabOrder(previous, card->button());
            previous = card->button();
        }
    }
    // The focused button may have been deleted with its card; the reload button outlives every
    // rebuild.
    if (hadFocus)
        _reloadButton->setFocus();
    qInfo().noquote() << "[ExamListScreen] exams shown:" << exams.size();
}

// Brings the whole screen in line with the providers and the flags. It can be called at any time
// and any number of times, so whoever changes a flag just calls it afterwards.
void ExamListScreen::refresh()
{
    if (!app())
        return;
    const AuthProvider& auth = app()->authProvider();
    const ExamListProvider& list = app()->examListProvider();
    const auto& student = auth.student();

    if (_loggingOut)
        _title->setText(texts::examList::loggingOut);
    else
        _title->setText(student ? texts::examList::greeting(student->name) : texts::examListTitle);
    _reloadButton->setEnabled(!list.isLoading() && !_loggingOut);
    _logoutButton->setEnabled(!_loggingOut);
    _logoutButton->setAccessibleName(_loggingOut ? texts::examList::loggingOut : texts::examList::logout);
    // Disabling a page also disables the cards and buttons inside it, so nothing can be started
    // during the logout.
    _listPage->setEnabled(!_loggingOut);
    _emptyPage->setEnabled(!_loggingOut);
    // Compares with the state at the previous call, so the end of a load is logged once and not at
    // each refresh that follows.
    if (_wasLoading && !list.isLoading())
        qInfo().noquote() << "[ExamListScreen] load ended";
    _wasLoading = list.isLoading();
    _strip->setVisible(student.has_value());
    if (student)
        _stripText->setText(texts::examList::studentStrip(orDash(student->className), orDash(student->classId),
                                                          student->schoolName, orDash(student->nisn)));

    // The spinner shows only while there is nothing else to show. During a reload with exams
    // present the cards stay, and a provider error is displayed only when the list is empty.
    if (list.isLoading() && list.exams().empty()) {
        _body->setCurrentWidget(_loadingPage);
    } else if (!list.exams().empty()) {
        rebuildCards();
        _body->setCurrentWidget(_listPage);
    } else {
        const auto& error = list.errorMessage();
        _emptyIcon->setGlyph(error ? Icons::warning : Icons::inbox);
        _emptyIcon->setColor(error ? QColor::fromRgba(AppTheme::kWarning) : QColor::fromRgba(ThemeColors::kEmptyIcon));
        // For the sentence about the class a general wording stands in when no class name is
        // known, where the diagnostics below use the placeholder.
        const QString className = student && student->className ? *student->className : texts::examList::yourClass;
        _emptyMessage->setText(error ? *error : texts::examList::noActiveExams(className));
        setTextPx(_emptyMessage, 16);
        _emptyMessage->setStyleSheet(
            QStringLiteral("font-weight:600;color:%1;")
                .arg(error ? QColor::fromRgba(AppTheme::kError).name() : app()->theme().muted.name()));
        // Filled in again at each refresh, so the box matches the student and server in use even
        // when the page was already showing.
        _diagnostics->setLines({
            texts::examList::diagnosticServer(AppConfig::activeBaseUrl()),
            texts::examList::diagnosticStudent(student ? student->name : texts::noValue,
                                               student ? orDash(student->nisn) : texts::noValue),
            texts::examList::diagnosticClass(student ? orDash(student->className) : texts::noValue,
                                             student ? orDash(student->classId) : texts::noValue),
            texts::examList::diagnosticSchool(student ? QString::number(student->schoolId) : texts::noValue),
        });
        const auto& reported = list.lastReportTime();
        _diagnostics->setStatus(
            reported ? texts::examList::logReported(reported->toLocalTime().toString(QStringLiteral("HH:mm:ss")))
                     : texts::examList::logPending,
            QColor::fromRgba(AppTheme::kSuccess));
        // Logged when the page changes to the empty one, not at each refresh while it stays there.
        if (_body->currentWidget() != _emptyPage)
            qInfo().noquote() << "[ExamListScreen] no exam shown:" << _emptyMessage->text();
        _body->setCurrentWidget(_emptyPage);
    }
    // Comes after the page choice because it holds for all three pages: the button has to be right
    // whenever the empty page is next shown.
    _sendLogButton->setEnabled(!_sending && !_loggingOut);
    _sendLogButton->setBusy(_sending, AppButton::BusyShows::spinnerForIcon);
}

} // namespace vexa
