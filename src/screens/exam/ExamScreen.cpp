/*
 * Shows one exam attempt and keeps the PC locked down around it. The constructor builds the
 * widgets and locks down at once; the engine is started after the first frame, and from then on
 * its changed() signal drives redraw(), which picks the page and fills the widgets from the
 * engine's state. The student's input goes the other way, into the engine, and comes back to the
 * screen through the same signal. A submission by hand and the automatic one at time-up meet in
 * showOutcome(). However the screen ends, onClosed() undoes the lock-down and disposes of the
 * engine, once.
 */
#include "screens/exam/ExamScreen.h"

#include "app/VexaClientApp.h"
#include "base/Clock.h"
#include "base/SignalWait.h"
#include "base/UiTexts.h"
#include "providers/AuthProvider.h"
#include "screens/exam/DisplayCovers.h"
#include "screens/exam/ExamResultScreen.h"
#include "screens/exam/QuestionNavigator.h"
#include "screens/exam/ReadinessWatchStrip.h"
#include "services/Detached.h"
#include "widgets/Accessibility.h"
#include "widgets/AppBarButton.h"
#include "widgets/AppButton.h"
#include "widgets/KioskDialog.h"
#include "widgets/MaterialIcons.h"
#include "widgets/QuestionCard.h"
#include "widgets/Spinner.h"
#include "widgets/TextSize.h"
#include "widgets/ThemeColors.h"
#include "widgets/TimerBar.h"
#include "widgets/ViolationDialog.h"

#include <QBoxLayout>
#include <QDebug>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>

namespace vexa {

namespace {
// Code points from Unicode's private use area: they give a picture only in the icon font, not in a
// text font.
constexpr char16_t kSend = 0xe163;
constexpr char16_t kArrowBack = 0xe5c4;
constexpr char16_t kArrowForward = 0xe5c8;
constexpr char16_t kErrorOutline = 0xe001;
constexpr char16_t kWarning = 0xe002;

// Called while the mixin base is being initialised, before the screen has any members of its own.
// A missing engine therefore throws here, and the rest of the class can use _engine without a null
// check.
ExamSessionProvider& engineOf(const ExamScreen::Wiring& wiring)
{
    if (!wiring.engine)
        throw std::invalid_argument("an exam screen needs its session engine");
    return *wiring.engine;
}

QString backRefusedText()
{
    return texts::exam::backRefused;
}

QString saveFailureTitle()
{
    return texts::exam::saveFailureTitle;
}
QString saveFailureText()
{
    return texts::exam::saveFailureText;
}
} // namespace

// The question area decides the navigator's place from its own width.
class ExamScreen::QuestionArea : public QWidget {
public:
    explicit QuestionArea(ExamScreen& screen)
        : _screen(screen)
    {
        setObjectName(QStringLiteral("questionArea"));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Runs at every resize, but one that stays on the same side of the threshold ends in
        // placeNavigator()'s early return. A width equal to kSideBySideAbove still counts as
        // narrow.
        _screen.placeNavigator(width() > kSideBySideAbove);
    }

private:
    ExamScreen& _screen;
};

ExamScreen::ExamScreen(Exam exam, Wiring wiring, QWidget* parent)
    : Screen(parent)
    , ExamSecurityMixin(engineOf(wiring).windowManager())
    , _exam(std::move(exam))
    , _results(wiring.results)
    , _auth(wiring.auth)
    , _engine(wiring.engine)
{
    // As a child, the engine is destroyed only after the body of ~ExamScreen() has run, so
    // onClosed() can still use it there.
    _engine->setParent(this);
    // The screen takes the first focus (Escape works from anywhere on it); a screen reader names
    // the exam it lands on.
    a11y::setRole(this, QAccessible::Pane);
    setObjectName(QStringLiteral("examScreen"));
    setAccessibleName(_exam.title);
    setFocusPolicy(Qt::StrongFocus);
    buildBody();
    // Connected after buildBody(), because redraw() uses the widgets without checking that they
    // exist.
    connect(_engine, &ExamSessionProvider::changed, this, &ExamScreen::redraw);
    // The automatic submission at time-up ends here with nobody waiting on it.
    connect(_engine, &ExamSessionProvider::submissionEnded, this, [this](SubmitOutcome outcome) {
        // While _doSubmit() waits, it shows the outcome itself; without this test a submission by
        // hand that ends after time-up would be told twice.
        if (!_submittingHere && _engine->isTimeUp())
            showOutcome(outcome);
    });
    // The destructor calls onClosed() as well, for a screen destroyed without having finished; the
    // _closed flag lets only the first call act.
    connect(this, &Screen::finished, this, &ExamScreen::onClosed);
    _covers = new DisplayCovers(this, this);
    connect(_covers, &DisplayCovers::displaysSeen, this, [this](int displays, int covered) {
        // Sent again at each rebuild of the covers, so a display plugged in or removed during the
        // exam is reported too.
        startDetached(_engine->reportDisplays(_exam.id, _exam.title, displays, covered),
                      "[ExamScreen] displays report");
    });

    QPointer<ExamScreen> self(this);
    _engine->violationCallback = [self](const QString& type, int count) {
        qInfo().noquote() << QStringLiteral("[ExamScreen] violation %1 recorded, count %2").arg(type).arg(count);
        // The callback is stored in the engine, so it holds the screen by QPointer. A violation
        // met while the screen is not shown is logged but opens no dialog.
        if (!self || !self->isShown())
            return;
        // One warning at a time: a student is not made to dismiss a pile of them.
        if (self->_warning && self->_warning->isVisible()) {
            self->_warning->setViolation(type, count);
            // Back over the window that took the focus, which may now stand above it.
            self->_warning->raise();
            self->_warning->activateWindow();
            qInfo().noquote() << QStringLiteral("[ExamScreen] open warning now counts %1").arg(count);
            return;
        }
        self->_warning = ViolationDialog::show(self, type, count);
        qInfo().noquote() << QStringLiteral("[ExamScreen] warning shown, count %1").arg(count);
    };
    // The lock-down does not wait for the attempt to load; if the start fails, _init() takes it
    // back.
    lockDown();
    redraw();
}

ExamScreen::~ExamScreen()
{
    onClosed();
}

// Called by the constructor and again by retry(). Its three parts are undone in two places,
// onClosed() and the failure branch of _init(), so a part added here has to be added to both.
void ExamScreen::lockDown()
{
    _covers->setHeld(true);
    startMonitoring();
    startDetached(_engine->enterExamMode(), "[ExamScreen] enterExamMode");
}

// The order matters: the note needs the engine's attempt, and the calls that follow still use the
// engine, so dispose() comes last. _submitted has to be set before the screen is finished or
// replaced, or a submitted exam would be noted as left while running.
void ExamScreen::onClosed()
{
    if (_closed)
        return;
    _closed = true;
    // Closed while an attempt runs and not by a submission: the program is ending under the exam
    // (the exit chord or the close-app key), which waits for nothing; a note tells the next start.
    if (_engine->attempt() && !_submitted)
        _engine->noteLeftWhileRunning(_exam.id, _exam.title, _studentId);
    stopMonitoring();
    _readinessStrip->stop();
    _covers->setHeld(false);
    // Started but not waited for, since this also runs from the destructor, where nothing can be
    // awaited.
    startDetached(_engine->exitExamMode(), "[ExamScreen] exitExamMode");
    _engine->violationCallback = nullptr;
    _engine->dispose();
}

// Builds all three pages once, for loading, failed start and running exam. Later changes only
// switch pages, show or hide parts and set texts, so the pointers kept here stay valid for the
// screen's life.
void ExamScreen::buildBody()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("examAppBar"));
    bar->setProperty("role", QStringLiteral("appBar"));
    bar->setFixedHeight(56);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 12, 0);
    auto* backButton = new AppBarButton(kArrowBack, texts::back, "examBackButton", bar);
    connect(backButton, &QToolButton::clicked, this, &ExamScreen::back);
    _backButton = backButton;
    auto* title = new QLabel(_exam.title, bar);
    title->setObjectName(QStringLiteral("examTitle"));
    title->setTextFormat(Qt::PlainText);
    _submitButton = new AppBarButton(kSend, texts::submit, "submitButton", bar, 20);
    _submitButton->setText(texts::submit);
    _submitButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _submitButton->setStyleSheet(QStringLiteral("QToolButton { font-weight: 600; padding: 6px 12px; }"));
    connect(_submitButton, &QToolButton::clicked, this,
            [this] { startDetached(_confirmAndSubmit(), "[ExamScreen] submit"); });
    barRow->addWidget(backButton);
    barRow->addWidget(title, 1);
    barRow->addWidget(_submitButton);
    column->addWidget(bar);

    _pages = new QStackedWidget(this);
    column->addWidget(_pages, 1);

    // Loading.
    _loadingPage = new QWidget(_pages);
    auto* loadingColumn = new QVBoxLayout(_loadingPage);
    loadingColumn->addWidget(new Spinner(Spinner::kLarge, {}, _loadingPage), 0, Qt::AlignCenter);
    _pages->addWidget(_loadingPage);

    // Failed start.
    _errorPage = new QWidget(_pages);
    _errorPage->setObjectName(QStringLiteral("examErrorView"));
    auto* errorColumn = new QVBoxLayout(_errorPage);
    errorColumn->setContentsMargins(24, 24, 24, 24);
    errorColumn->setSpacing(12);
    errorColumn->addStretch();
    errorColumn->addWidget(new IconLabel(kErrorOutline, 64, QColor::fromRgba(AppTheme::kError), _errorPage), 0,
                           Qt::AlignHCenter);
    _errorText = new QLabel(_errorPage);
    _errorText->setObjectName(QStringLiteral("examErrorMessage"));
    _errorText->setTextFormat(Qt::PlainText);
    _errorText->setWordWrap(true);
    _errorText->setAlignment(Qt::AlignCenter);
    setTextPx(_errorText, 21);
    _errorText->setStyleSheet(QStringLiteral("font-weight: 600;"));
    errorColumn->addWidget(_errorText);
    auto* note = new QLabel(texts::exam::failureReported, _errorPage);
    note->setProperty("role", QStringLiteral("muted"));
    setTextPx(note, 17);
    note->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(note);
    auto* errorButtons = new QHBoxLayout;
    errorButtons->addStretch();
    auto* toList = new AppButton(texts::exam::backToList, AppButton::Kind::outlined, 0, _errorPage);
    toList->setObjectName(QStringLiteral("backToListButton"));
    // Finishing is possible here because this page is shown only without an attempt; back()
    // refuses it once there is one.
    connect(toList, &QPushButton::clicked, this, [this] { finish(); });
    auto* again = new AppButton(texts::retry, AppButton::Kind::filled, 0, _errorPage);
    again->setObjectName(QStringLiteral("retryButton"));
    connect(again, &QPushButton::clicked, this, &ExamScreen::retry);
    errorButtons->addWidget(toList);
    errorButtons->addSpacing(12);
    errorButtons->addWidget(again);
    errorButtons->addStretch();
    errorColumn->addLayout(errorButtons);
    errorColumn->addStretch();
    _pages->addWidget(_errorPage);

    // Running exam.
    _examPage = new QWidget(_pages);
    _examPage->setObjectName(QStringLiteral("examBody"));
    auto* examColumn = new QVBoxLayout(_examPage);
    examColumn->setContentsMargins(0, 0, 0, 0);
    examColumn->setSpacing(0);

    // Shown for as long as the answers are not being kept on this PC (the save health).
    _saveStrip = new QFrame(_examPage);
    _saveStrip->setObjectName(QStringLiteral("saveFailureStrip"));
    _saveStrip->setProperty("role", QStringLiteral("errorStrip"));
    _saveStrip->setAccessibleName(saveFailureTitle());
    _saveStrip->setAccessibleDescription(saveFailureText());
    auto* stripRow = new QHBoxLayout(_saveStrip);
    stripRow->setContentsMargins(16, 10, 16, 10);
    stripRow->setSpacing(12);
    stripRow->addWidget(new IconLabel(kWarning, 28, QColor::fromRgba(AppTheme::kError), _saveStrip), 0, Qt::AlignTop);
    auto* stripText = new QVBoxLayout;
    stripText->setSpacing(2);
    _saveStripTitle = new QLabel(saveFailureTitle(), _saveStrip);
    _saveStripTitle->setObjectName(QStringLiteral("saveFailureTitle"));
    _saveStripTitle->setProperty("role", QStringLiteral("heading"));
    _saveStripTitle->setTextFormat(Qt::PlainText);
    _saveStripTitle->setWordWrap(true);
    _saveStripBody = new QLabel(saveFailureText(), _saveStrip);
    _saveStripBody->setObjectName(QStringLiteral("saveFailureText"));
    _saveStripBody->setTextFormat(Qt::PlainText);
    _saveStripBody->setWordWrap(true);
    stripText->addWidget(_saveStripTitle);
    stripText->addWidget(_saveStripBody);
    stripRow->addLayout(stripText, 1);
    // Hidden until redraw() finds the save health failing. The strips below start hidden in the
    // same way, so an exam without trouble gives their room to the question.
    _saveStrip->hide();
    examColumn->addWidget(_saveStrip);
    _lockStrip = new QLabel(_examPage);
    _lockStrip->setObjectName(QStringLiteral("answerLockStrip"));
    _lockStrip->setTextFormat(Qt::PlainText);
    _lockStrip->setWordWrap(true);
    _lockStrip->setContentsMargins(16, 10, 16, 10);
    // Light amber with dark text in both looks: the dark look's midlight left light text on light grey.
    _lockStrip->setStyleSheet(QStringLiteral("font-weight: 600; background: %1; color: %2;")
                                  .arg(QColor::fromRgba(ThemeColors::kWarningStripBackground).name(),
                                       QColor::fromRgba(ThemeColors::kWarningStripText).name()));
    _lockStrip->hide();
    examColumn->addWidget(_lockStrip);
    // An earlier leave of this exam by the proctor's keys, told once it is resumed.
    _leaveStrip = new QLabel(_examPage);
    _leaveStrip->setObjectName(QStringLiteral("leaveRecordedStrip"));
    _leaveStrip->setTextFormat(Qt::PlainText);
    _leaveStrip->setWordWrap(true);
    _leaveStrip->setContentsMargins(16, 10, 16, 10);
    // Copies the look of the lock strip, which therefore has to be created and styled first.
    _leaveStrip->setStyleSheet(_lockStrip->styleSheet());
    _leaveStrip->hide();
    examColumn->addWidget(_leaveStrip);
    // Only placed here: _init() starts it once the attempt exists, and onClosed() stops it.
    _readinessStrip = new ReadinessWatchStrip(_examPage);
    examColumn->addWidget(_readinessStrip);
    auto* timerRow = new QHBoxLayout;
    timerRow->setContentsMargins(16, 12, 16, 12);
    _timer = new TimerBar(_examPage);
    timerRow->addWidget(_timer);
    examColumn->addLayout(timerRow);

    _area = new QuestionArea(*this);
    _areaLayout = new QBoxLayout(QBoxLayout::TopToBottom, _area);
    _areaLayout->setContentsMargins(0, 0, 0, 0);
    _areaLayout->setSpacing(0);
    _navigator = new QuestionNavigator(*_engine, _area);
    // A new text size: the tiles and so the navigator's room have grown or shrunk.
    connect(_navigator, &QuestionNavigator::tileSizeChanged, this,
            [this] { placeNavigator(_area->width() > kSideBySideAbove); });
    _divider = new QFrame(_area);
    _divider->setObjectName(QStringLiteral("navigatorDivider"));
    _divider->setStyleSheet(QStringLiteral("background: palette(mid);"));
    _card = new QuestionCard(_pictures, _area);
    _noQuestion = new QLabel(texts::exam::noQuestion, _area);
    _noQuestion->setObjectName(QStringLiteral("noQuestionText"));
    _noQuestion->setAlignment(Qt::AlignCenter);
    _noQuestion->hide();
    // The card and the "no question" text both have stretch 1, but redraw() shows just one of them
    // at a time, so the visible one takes all the room left by the navigator.
    _areaLayout->addWidget(_navigator);
    _areaLayout->addWidget(_divider);
    _areaLayout->addWidget(_card, 1);
    _areaLayout->addWidget(_noQuestion, 1);
    // Starts in the narrow arrangement; the first resize event of the area corrects it from the
    // real width.
    placeNavigator(false);
    examColumn->addWidget(_area, 1);

    auto* navRow = new QHBoxLayout;
    navRow->setContentsMargins(16, 8, 16, 12);
    _previous = new AppButton(texts::exam::previous, AppButton::Kind::outlined, kArrowBack, _examPage);
    _previous->setObjectName(QStringLiteral("previousButton"));
    // redraw() turns this button off on the first question and the next button off on the last, so
    // a click does not ask for an index outside the exam.
    connect(_previous, &QPushButton::clicked, this, [this] { _engine->goToQuestion(_engine->currentIndex() - 1); });
    _counter = new QLabel(_examPage);
    _counter->setObjectName(QStringLiteral("questionCounter"));
    _counter->setAlignment(Qt::AlignCenter);
    _counter->setProperty("role", QStringLiteral("heading"));
    _next = new AppButton(texts::exam::next, AppButton::Kind::filled, kArrowForward, _examPage);
    _next->setObjectName(QStringLiteral("nextButton"));
    _next->setLayoutDirection(Qt::RightToLeft); // the arrow after the label
    connect(_next, &QPushButton::clicked, this, [this] { _engine->goToQuestion(_engine->currentIndex() + 1); });
    navRow->addWidget(_previous);
    navRow->addStretch();
    navRow->addWidget(_counter);
    navRow->addStretch();
    navRow->addWidget(_next);
    examColumn->addLayout(navRow);
    _pages->addWidget(_examPage);
}

void ExamScreen::orderTabs()
{
    // A new question's controls join the end of the window's tab chain; a student at the keyboard
    // goes down the screen as it reads: submit, tiles, the answers, then the navigation buttons.
    std::vector<QWidget*> controls = _card->answerControls();
    // redraw() comes here at every change of the engine, mostly with the same controls; the chain
    // is rebuilt only when the card has other ones.
    if (controls == _tabChain)
        return;
    _tabChain = controls;
    QWidget* previous = _submitButton;
    // Links each widget to the one before it. With four answer controls this makes seven links:
    // submit to tiles, tiles to the first answer, three between the answers, the last answer to
    // previous, and previous to next.
    const auto chain = [&previous](QWidget* next) {
        setTabOrder(previous, next);
        previous = next;
    };
    chain(_navigator->tiles());
    for (QWidget* control : controls)
        chain(control);
    chain(_previous);
    chain(_next);
}

// Puts the navigator beside the question in a wide area and above it in a narrow one. The tile
// size last laid out is remembered in the navigator's "placed" property, so a new text size gets a
// new layout even when the arrangement stays the same.
void ExamScreen::placeNavigator(bool sideBySide)
{
    const int tile = _navigator->tileSize();
    // On the first call the property is unset and reads as 0, which differs from a real tile size,
    // so the layout is applied whatever _sideBySide was.
    if (sideBySide == _sideBySide && _navigator->property("placed").toInt() == tile)
        return;
    _navigator->setProperty("placed", tile);
    _sideBySide = sideBySide;
    if (sideBySide) {
        _areaLayout->setDirection(QBoxLayout::LeftToRight);
        // setFixedWidth() and setFixedHeight() set both the minimum and the maximum. Without
        // clearing them, the fixed height of the narrow arrangement would stay in force here and
        // the fixed width in the other branch.
        _navigator->setMinimumSize(0, 0);
        _navigator->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // Two pixels wider for each pixel a tile grows: at kTile + 10 the width is 220 + 20 = 240.
        // In the narrow arrangement the height grows one for one, to 90 + 10 = 100.
        _navigator->setFixedWidth(220 + 2 * (_navigator->tileSize() - QuestionNavigator::kTile));
        _divider->setMinimumSize(0, 0);
        _divider->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        _divider->setFixedWidth(1);
    } else {
        _areaLayout->setDirection(QBoxLayout::TopToBottom);
        _navigator->setMinimumSize(0, 0);
        _navigator->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        _navigator->setFixedHeight(90 + _navigator->tileSize() - QuestionNavigator::kTile);
        _divider->setMinimumSize(0, 0);
        _divider->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        _divider->setFixedHeight(1);
    }
}

void ExamScreen::afterFirstFrame()
{
    startDetached(_init(), "[ExamScreen] init");
}

// Starts the attempt and then either opens the running exam or takes the lock-down back for the
// error page. The screen can be destroyed during each wait, so `self` is tested after it before a
// member is used.
QCoro::Task<> ExamScreen::_init()
{
    QPointer<ExamScreen> self(this);
    // The provider from the wiring goes first, then the shell's; with neither there is no student.
    AuthProvider* auth = _auth ? _auth : (app() ? &app()->authProvider() : nullptr);
    const std::optional<Student> student = auth ? auth->student() : std::nullopt;
    if (!student)
        co_return; // the spinner stays
    // Set before the wait, so that it is known as soon as an attempt can exist: onClosed() writes
    // it into the note of a running exam.
    _studentId = student->id;
    QPointer<ExamSessionProvider> engine(_engine);
    const bool started = co_await engine->start(student->id, _exam.id, _exam.title, *student);
    if (!self)
        co_return;
    // A failed start must not leave the student locked in front of an error page. An exception
    // from exitExamMode() is only logged, so that the monitoring and the covers are still ended.
    if (!started) {
        try {
            co_await engine->exitExamMode();
        } catch (const std::exception& error) {
            qWarning() << "[ExamScreen] exitExamMode:" << error.what();
        }
        if (!self)
            co_return;
        stopMonitoring();
        _covers->setHeld(false);
    }
    // The screen may have been finished during the wait without being destroyed; it then takes no
    // new state.
    if (!isShown())
        co_return;
    _loading = false;
    if (const auto& attempt = _engine->attempt()) {
        // What a supervisor asks when a student's exam comes back after a restart.
        const auto answered = std::count_if(attempt->questions.begin(), attempt->questions.end(),
                                            [](const Question& q) { return q.isAnswered(); });
        // Empty when the time left is not known: the log then says -1, and the student is told.
        const auto remaining = _engine->remaining();
        qInfo().noquote() << QStringLiteral("[ExamScreen] exam %1 shown: %2 questions, %3 answered, %4 s left")
                                 .arg(_exam.id)
                                 .arg(attempt->questions.size())
                                 .arg(answered)
                                 .arg(remaining ? std::chrono::duration_cast<std::chrono::seconds>(*remaining).count()
                                                : -1);
        if (!remaining)
            if (VexaClientApp* shell = app())
                shell->showMessage(texts::exam::timeUnknown, QColor::fromRgba(AppTheme::kWarning), 12000);
        if (const auto& notice = _engine->notice())
            if (VexaClientApp* shell = app())
                shell->showMessage(*notice, QColor::fromRgba(AppTheme::kWarning), 12000);
        _engine->guardLeaves(_exam.title);
        _readinessStrip->start(app() ? app()->readinessProvider() : nullptr, _exam.id, _studentId);
        // The strip gives the number of leaves but the time and manner of the last one only.
        if (const auto& leaves = _engine->recordedLeaves(); !leaves.empty()) {
            const ExamLeaveLog::Leave& last = leaves.back();
            // The quotes in the format keep "pukul" as a plain word: a leave on 3 May at 14:05
            // local time reads "03/05 pukul 14:05".
            _leaveStrip->setText(texts::exam::leaveRecorded(
                static_cast<int>(leaves.size()),
                last.leftAt.toLocalTime().toString(QStringLiteral("dd/MM 'pukul' HH:mm")), last.how));
            _leaveStrip->setAccessibleName(_leaveStrip->text());
            _leaveStrip->show();
            qInfo().noquote() << QStringLiteral("[ExamScreen] earlier leave of exam %1 told: %2 at %3")
                                     .arg(_exam.id)
                                     .arg(last.how, last.leftAt.toString(Qt::ISODateWithMs));
            // Told to the engine only after the strip has been filled and shown.
            _engine->leavesShown();
        }
    }
    redraw();
}

// Repeats the first start: _loading brings the spinner back in redraw(), and the lock-down is
// applied again because the failed _init() had lifted it.
void ExamScreen::retry()
{
    _loading = true;
    redraw();
    lockDown();
    startDetached(_init(), "[ExamScreen] init");
}

void ExamScreen::onViolationDetected(const QString& type)
{
    if (_closed || !_engine->attempt())
        return; // before the attempt exists there is nothing to record it against
    // Only starts the recording; the warning comes later and separately, through
    // violationCallback.
    startDetached(_engine->recordViolation(type), "[ExamScreen] recordViolation");
}

void ExamScreen::back()
{
    // redraw() hides the back button during an attempt, but Escape and Alt+Left still lead here,
    // so the refusal is needed as well.
    if (_engine->attempt()) {
        if (VexaClientApp* shell = app())
            shell->showMessage(backRefusedText(), QColor::fromRgba(AppTheme::kError), 4000);
        return;
    }
    finish();
}

void ExamScreen::keyPressEvent(QKeyEvent* event)
{
    // Arrives here only when the focused child has not used the key itself. The modifier has to be
    // Alt alone; Alt+Shift+Left goes on to the base class.
    if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
        back();
        return;
    }
    Screen::keyPressEvent(event);
}

// Asks before submitting, in a dialog that is opened and awaited rather than run in a nested event
// loop, so the timer and the engine go on meanwhile. It ends in one of three ways: a jump to the
// first open question, a submission, or nothing.
QCoro::Task<> ExamScreen::_confirmAndSubmit()
{
    QPointer<ExamScreen> self(this);
    QWidget* owner = app() ? static_cast<QWidget*>(app()) : window(); // the theme's style sheet reaches it there
    auto* dialog = new KioskDialog(owner);
    dialog->setObjectName(QStringLiteral("submitConfirmDialog"));
    // Deleted after the answer is taken: the answer arrives queued, and a dialog deleted on close
    // would drop it.
    dialog->setWindowTitle(texts::exam::submitQuestion);
    dialog->setModal(true);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);
    auto* title = new QLabel(texts::exam::submitQuestion, dialog);
    title->setProperty("role", QStringLiteral("heading"));
    setTextPx(title, 24);
    column->addWidget(title);
    const QString warning = texts::exam::submitWarning;
    column->addWidget(new QLabel(warning, dialog));
    // Which questions are still open, and a way back to the first of them.
    std::vector<int> open;
    if (const auto& attempt = _engine->attempt())
        for (size_t i = 0; i < attempt->questions.size(); ++i)
            if (!attempt->questions[i].isAnswered())
                open.push_back(static_cast<int>(i));
    // `open` holds indexes from 0, while the labels count from 1: with the third and fifth
    // questions unanswered it is {2, 4}, the button names question 3, and the jump goes to index
    // 2.
    auto* unanswered = new QLabel(unansweredText(static_cast<int>(open.size())), dialog);
    unanswered->setObjectName(QStringLiteral("submitUnansweredText"));
    unanswered->setProperty("role", QStringLiteral("heading"));
    unanswered->setWordWrap(true);
    column->addWidget(unanswered);
    dialog->setAccessibleDescription(warning + QLatin1Char(' ') + unanswered->text());
    auto* buttons = new QHBoxLayout;
    if (!open.empty()) {
        auto* goTo = new AppButton(texts::exam::showQuestion(open.front() + 1), AppButton::Kind::outlined, 0, dialog);
        goTo->setObjectName(QStringLiteral("submitGoToUnansweredButton"));
        // A third result beside accept and reject, so kGoToUnanswered has to differ from both of
        // their codes.
        connect(goTo, &QPushButton::clicked, dialog, [dialog] { dialog->done(kGoToUnanswered); });
        buttons->addWidget(goTo);
    }
    buttons->addStretch();
    auto* cancel = new AppButton(texts::exam::cancel, AppButton::Kind::text, 0, dialog);
    cancel->setObjectName(QStringLiteral("submitCancelButton"));
    auto* confirm = new AppButton(texts::submit, AppButton::Kind::filled, 0, dialog);
    confirm->setObjectName(QStringLiteral("submitConfirmButton"));
    // Enter therefore confirms, while Escape rejects the dialog as the cancel button does.
    confirm->setDefault(true);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    dialog->open();
    // The dialog belongs to the owner window and may be destroyed with it during the wait; the
    // QPointer keeps it from being deleted a second time.
    const QPointer<QDialog> shown(dialog);
    const std::optional<int> answer = co_await waitForSignal(dialog, &QDialog::finished);
    if (shown)
        shown->deleteLater();
    if (!answer)
        co_return;
    if (self && *answer == kGoToUnanswered && !open.empty()) {
        // Moves first and asks the card for its tab stop afterwards, because another question can
        // bring other answer controls.
        _engine->goToQuestion(open.front());
        if (QWidget* stop = _card->answerTabStop())
            stop->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    // A rejected dialog stops here, with the attempt untouched.
    if (!self || *answer != QDialog::Accepted)
        co_return;
    co_await _doSubmit();
}

QCoro::Task<> ExamScreen::_doSubmit()
{
    QPointer<ExamScreen> self(this);
    // Set before the wait, as submissionEnded can arrive before submit() returns here; the handler
    // in the constructor then leaves the outcome to this method.
    _submittingHere = true;
    const SubmitOutcome outcome = co_await _engine->submit();
    if (!self)
        co_return;
    _submittingHere = false;
    showOutcome(outcome);
}

// Tells the outcome and, unless it is an error, leaves the screen. After an error the screen stays
// with _submitted unset, so closing it then still leaves the note of a running exam.
void ExamScreen::showOutcome(SubmitOutcome outcome)
{
    if (!isShown())
        return;
    VexaClientApp* shell = app();
    if (!shell)
        return;
    // Empty before time-up, so it serves both as a prefix and as the test for an automatic
    // submission in the cases below.
    const QString timeUp = _engine->isTimeUp() ? texts::exam::timeUpPrefix : QString();
    switch (outcome) {
    case SubmitOutcome::error:
        shell->showMessage(timeUp + _engine->message().value_or(texts::exam::submitFailed),
                           QColor::fromRgba(AppTheme::kError), 4000);
        // The answers are locked: trying again is all that is left to do.
        _submitButton->setFocus(Qt::OtherFocusReason);
        break;
    case SubmitOutcome::pendingOffline:
        // Set before finish(), which leads to onClosed(), where the flag is read.
        _submitted = true;
        // Kept on this PC for the later submission: said only while the answers are.
        if (_engine->saveHealth().failing)
            shell->showMessage(timeUp + texts::exam::offlineNotSaved, QColor::fromRgba(AppTheme::kError), 8000);
        else
            shell->showMessage(timeUp + texts::exam::offlinePending, QColor::fromRgba(AppTheme::kWarning),
                               timeUp.isEmpty() ? 4000 : 8000);
        finish();
        break;
    case SubmitOutcome::success:
        _submitted = true;
        // A submission before time-up gets no message: the result screen that follows is the
        // answer.
        if (!timeUp.isEmpty())
            shell->showMessage(texts::exam::autoSubmitted, QColor::fromRgba(AppTheme::kSuccess), 6000);
        // The result screen gets the same providers as this one, so both read from the same
        // source.
        shell->replace(new ExamResultScreen(_exam.id, _results, _auth));
        break;
    }
}

void ExamScreen::leaveClosedExam()
{
    VexaClientApp* shell = app();
    // The call was queued by redraw(), so in the meantime the screen may have been left in another
    // way.
    if (!isShown() || !shell)
        return;
    _submitted = true; // the screen ends as after a submission: no note of a running exam
    qInfo().noquote() << QStringLiteral("[ExamScreen] exam %1 closed by the server, to its result").arg(_exam.id);
    shell->showMessage(texts::exam::closedByServer, QColor::fromRgba(AppTheme::kWarning), 8000);
    shell->replace(new ExamResultScreen(_exam.id, _results, _auth));
}

QString ExamScreen::unansweredText(int count)
{
    return count == 0 ? texts::exam::allAnswered : texts::exam::unanswered(count);
}

// Brings every widget in line with the engine's present state. It runs at each changed(), so it
// has to bear repetition: the steps with a lasting effect, such as log lines, the tab chain and
// the move to the result, are guarded to happen only on a real change.
void ExamScreen::redraw()
{
    const auto& attempt = _engine->attempt();
    _backButton->setVisible(!attempt);
    _submitButton->setVisible(attempt.has_value());
    _submitButton->setEnabled(!_engine->isSubmitting());

    // Loading goes before everything else, so a retry shows the spinner and not the old error.
    QWidget* page = _loading ? _loadingPage : (!attempt ? _errorPage : _examPage);
    if (_pages->currentWidget() != page)
        _pages->setCurrentWidget(page);
    // Without an attempt there is nothing to fill the exam page from, and the code below uses it
    // unchecked.
    if (!attempt) {
        if (!_loading)
            _errorText->setText(_engine->message().value_or(texts::exam::loadFailed));
        return;
    }

    const SaveHealth health = _engine->saveHealth();
    const bool saveFailing = health.failing;
    // Only the violations' record is failing: the answers are kept, and the strip says so.
    const bool onlyViolations = saveFailing && !_engine->answersNotStored();
    const QString stripTitle = onlyViolations ? texts::exam::violationSaveFailureTitle : saveFailureTitle();
    // The title stands for the pair: title and body change together, so comparing the title is
    // enough to know which text is showing, and the accessible texts are set only on a change.
    if (_saveStripTitle->text() != stripTitle) {
        _saveStripTitle->setText(stripTitle);
        _saveStripBody->setText(onlyViolations ? texts::exam::violationSaveFailureText : saveFailureText());
        _saveStrip->setAccessibleName(stripTitle);
        _saveStrip->setAccessibleDescription(_saveStripBody->text());
    }
    // Asks whether the strip is shown within its page. isVisible() would also be false while
    // another page is in front, and the change would then be logged again at every redraw.
    if (saveFailing != _saveStrip->isVisibleTo(_examPage)) {
        _saveStrip->setVisible(saveFailing);
        qInfo().noquote() << (saveFailing ? QStringLiteral("[ExamScreen] save failure strip shown")
                                          : QStringLiteral("[ExamScreen] save failure strip hidden"));
    }

    if (_engine->isClosedByServer() && !_leavingClosed) {
        // Not from inside the engine's notification: the screen and its engine go with the move.
        _leavingClosed = true;
        QMetaObject::invokeMethod(this, &ExamScreen::leaveClosedExam, Qt::QueuedConnection);
    }
    const bool locked = _engine->isAnswerLocked();
    // The first match decides: closed by the server, accepted, being submitted, not submitted. The
    // closed text replaces the time-up prefix, while the others follow it; a submission running
    // after time-up gives the prefix and then lockedAutoSubmitting.
    if (locked) {
        QString text = _engine->isTimeUp() ? texts::exam::timeUpPrefix : QString();
        if (_engine->isClosedByServer())
            text = texts::exam::lockedClosed;
        else if (_engine->isSubmitted())
            text += texts::exam::lockedAccepted;
        else if (_engine->isSubmitting())
            text += _engine->isTimeUp() ? texts::exam::lockedAutoSubmitting : texts::exam::lockedSubmitting;
        else
            text += texts::exam::lockedNotSubmitted;
        _lockStrip->setText(text);
    }
    _lockStrip->setVisible(locked);
    _card->setLocked(locked);

    std::optional<TimerBar::Duration> total;
    // The exam's full length, for example 90 minutes as 5400 seconds; it stays empty for an exam
    // without one.
    if (attempt->durationMinutes)
        total = std::chrono::seconds(*attempt->durationMinutes * 60);
    const auto remaining = _engine->remaining();
    if (remaining)
        _timer->setTime(*remaining, total);
    else
        _timer->setTimeUnknown();
    // No time warning while a submission is running, and none when the time left is unknown.
    if (remaining && !_engine->isSubmitting())
        if (const auto warning = _timeWarnings.check(*remaining))
            if (VexaClientApp* shell = app())
                shell->showMessage(warning->text, warning->background, 8000);
    _navigator->sync();

    const int count = static_cast<int>(attempt->questions.size());
    const int index = _engine->currentIndex();
    if (const Question* question = _engine->currentQuestion()) {
        _noQuestion->hide();
        _card->show();
        QPointer<ExamSessionProvider> engine(_engine);
        // The callback holds the engine by QPointer, so an answer that arrives after the engine is
        // gone is dropped.
        _card->setQuestion(*question, index, count, [engine](const QString& answer) {
            if (engine)
                engine->answerCurrent(answer);
        });
        // After setQuestion(), since the chain is made from the controls the card has now.
        orderTabs();
    } else {
        _card->hide();
        _noQuestion->show();
    }
    // A button that turns off under the keyboard hands the focus to its partner, not to some
    // control elsewhere on the screen.
    const bool previousHadFocus = _previous->hasFocus();
    // Both focus states are read before the buttons change, because disabling a focused button
    // takes the focus away from it.
    const bool nextHadFocus = _next->hasFocus();
    // With 10 questions, index 0 turns previous off and index 9 turns next off, as 9 < 9 is false.
    // With none, both are off.
    _previous->setEnabled(index >= 1);
    _next->setEnabled(index < count - 1);
    // Example: Enter on next at question 9 of 10 leads to the last question, next turns off, and
    // previous takes the focus. With a single question neither is enabled and the focus is not
    // handed over.
    if (nextHadFocus && !_next->isEnabled() && _previous->isEnabled())
        _previous->setFocus(Qt::TabFocusReason);
    else if (previousHadFocus && !_previous->isEnabled() && _next->isEnabled())
        _next->setFocus(Qt::TabFocusReason);
    // Counts from 1, so index 0 of 10 reads "1 / 10"; an exam without questions reads "0 / 0".
    _counter->setText(QStringLiteral("%1 / %2").arg(count > 0 ? index + 1 : 0).arg(count));
}

} // namespace vexa
