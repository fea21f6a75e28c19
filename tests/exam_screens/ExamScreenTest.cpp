// The exam screen and the result screen in the shell, with the session engine against the
// reference exam server.

#include "FlowEnv.h"

#include "app/VexaClientApp.h"
#include "base/UiTexts.h"
#include "providers/AuthProvider.h"
#include "screens/exam/ExamResultScreen.h"
#include "screens/exam/ExamScreen.h"
#include "screens/exam/QuestionNavigator.h"
#include "screens/exam/TimeWarnings.h"
#include "services/AuthService.h"
#include "services/db/AesGcmCipher.h"
#include "support/ExamServerProcess.h"
#include "support/FaultVfs.h"
#include "support/RunTask.h"
#include "widgets/AppButton.h"
#include "widgets/MessageBar.h"
#include "widgets/NetworkPicture.h"
#include "widgets/QuestionCard.h"
#include "widgets/TimerBar.h"
#include "widgets/ViolationDialog.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <vector>

using namespace vexa;
using namespace vexa::test;
using json = nlohmann::ordered_json;

namespace {

// One device logged in as andi, the shell on screen with a stand-in for the exam list below.
class ExamScreens : public testing::Test {
protected:
    // The initialiser list follows the order of the members: env needs the address of a running
    // server, auth is a reference into env's providers, and shell is built from those same
    // providers. The options default to a plain server; a derived fixture passes its own to have
    // the server started with other exam data.
    explicit ExamScreens(ExamServerProcess::Options options = {})
        : server(options)
        , env(server.baseUrl())
        , auth(env.providers().auth())
        , shell(env.providers())
    {
    }

    // Login comes before the shell is shown, so each test starts with a known student. If it
    // fails, the ASSERT ends SetUp and GoogleTest skips the test body, which would otherwise run
    // with list still null.
    void SetUp() override
    {
        ASSERT_TRUE(runTask(auth.login(QStringLiteral("andi"), QStringLiteral("andi123"))));
        // This is the smaller of the two lab screens. The width matters: it is above the 720
        // pixels up to which the exam screen stacks its navigator, so tests that do not resize see
        // the side by side layout.
        shell.resize(1366, 768);
        shell.show();
        // Pushed first, so it is the bottom of the history. Tests compare shell.top() with it to
        // tell that the exam has been left; the fixture keeps only the pointer and does not delete
        // the screen.
        list = new Screen;
        list->setObjectName(QStringLiteral("listStandIn"));
        shell.push(list);
    }

    // The session the shell would hand the exam list for this exam.
    ExamScreen::Wiring wiring() { return {shell.newExamSession(nullptr)}; }

    // Opens the exam screen and waits until it has left the spinner.
    ExamScreen* open(qint64 quizId, const QString& title = QStringLiteral("Ujian"))
    {
        // Only the id and the title are filled in; the rest of the exam keeps its defaults. The
        // questions come from the server when the screen starts its session.
        Exam exam;
        exam.id = quizId;
        exam.title = title;
        auto* screen = new ExamScreen(exam, wiring());
        shell.push(screen);
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. The
        // spinner also ends when the start fails, so a returned screen does not mean a running
        // exam: callers check engine().attempt() themselves.
        EXPECT_TRUE(spinUntil([&] { return !screen->isLoading(); }, 20000));
        return screen;
    }

    // Searches the whole tree below the widget by object name and type, and gives null when either
    // does not match. The type can decide between widgets of one name: "answerField" is a
    // QPlainTextEdit for an essay and a QLineEdit for a short answer.
    template <class T = QWidget>
    T* find(QWidget* in, const char* name)
    {
        return in->findChild<T*>(QString::fromLatin1(name));
    }

    // Text such as "1 / 5": the question number counted from 1, while the engine's index counts
    // from 0. The label is dereferenced unchecked, so the screen must have been built.
    QString counter(ExamScreen* screen) { return find<QLabel>(screen, "questionCounter")->text(); }

    // The order of these members is part of the fixture. They are built from top to bottom and
    // destroyed from bottom to top, so the shell goes before the providers it uses, and the server
    // process outlives the clients that talk to it.
    ExamServerProcess server;
    FlowEnv env;
    AuthProvider& auth;
    VexaClientApp shell;
    Screen* list = nullptr;
};

// The same device and login, with a server that also offers an exam long enough to test a
// two-digit counter and the placement of the navigator.
class ExamScreensLarge : public ExamScreens {
protected:
    // largeDemo() runs while the base class is still to be built, because the server starts in the
    // base constructor. That is why it is static: no member of this class exists yet at that
    // point.
    ExamScreensLarge()
        : ExamScreens({.certPath = {}, .keyPath = {}, .demoPath = largeDemo()})
    {
    }
    // Exam 99 with ten questions beside the demo school's exams.
    static std::string largeDemo()
    {
        // Static, so the directory is made once and stays until the program ends. A local one
        // would be gone before the server process, started after this function returns, could use
        // the path in it.
        static TempDataDir dir;
        return demoWithLargeExam(dir.path(), 10);
    }
};

// Confirms the submission in the dialog the submit button opens.
void confirmSubmit(ExamScreen* screen, bool yes = true)
{
    // An ASSERT in here leaves only this function; the calling test goes on. Callers therefore
    // wait for an effect of the submission afterwards, which fails in its turn if the dialog was
    // never confirmed.
    auto* submit = screen->findChild<QAbstractButton*>(QStringLiteral("submitButton"));
    ASSERT_TRUE(submit && submit->isVisible() && submit->isEnabled());
    QTest::mouseClick(submit, Qt::LeftButton);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] {
            // The name is checked as well as the type, because a violation warning can be the
            // active modal widget too. The search is repeated because the dialog need not be up
            // when the click returns.
            dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            return dialog && dialog->objectName() == QStringLiteral("submitConfirmDialog") && dialog->isVisible();
        },
        5000));
    auto* button = dialog->findChild<QPushButton*>(yes ? QStringLiteral("submitConfirmButton")
                                                       : QStringLiteral("submitCancelButton"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// One pass through the whole exam by mouse and keyboard, with one question of each kind. The text
// of each choice is remembered as it is made and compared at the end with what the server holds,
// so a wrong option or a lost keystroke shows up there.
TEST_F(ExamScreens, AnswersEveryKindOfQuestionSubmitsAndShowsTheResult)
{
    ExamScreen* screen = open(1, QStringLiteral("Ujian Akhir Semester Matematika"));
    // The submission replaces this screen, which may then be deleted. The guarded pointer turns
    // null in that case, so later waits can ask about the screen without touching freed memory.
    QPointer<ExamScreen> alive(screen);
    ASSERT_TRUE(screen->engine().attempt());
    EXPECT_EQ(find<QLabel>(screen, "examTitle")->text(), QStringLiteral("Ujian Akhir Semester Matematika"));
    EXPECT_FALSE(find(screen, "examBackButton")->isVisible());
    EXPECT_TRUE(screen->isSideBySide());
    EXPECT_TRUE(screen->isMonitoring());
    auto* card = find<QuestionCard>(screen, "questionCard");
    auto* navigator = find<QuestionNavigator>(screen, "questionNavigator");
    auto* previous = find<QPushButton>(screen, "previousButton");
    auto* next = find<QPushButton>(screen, "nextButton");
    EXPECT_EQ(counter(screen), QStringLiteral("1 / 5"));
    EXPECT_FALSE(previous->isEnabled());

    // Multiple choice by a click on the option; its tile stays purple while it is current.
    auto radios = card->widget()->findChildren<QRadioButton*>();
    // The test takes the radio buttons in the order of the question's options: radios[2] is
    // expected to give options[2]. The check on the number comes first so that the index is valid.
    ASSERT_EQ(radios.size(), 4);
    QTest::mouseClick(radios[2], Qt::LeftButton);
    const QString firstAnswer = screen->engine().attempt()->questions[0].options[2];
    // Being current outranks being answered. Tile 0 already has an answer here but shows as
    // answered only after the move to question 2, while tile 2, neither open nor answered, is
    // idle.
    EXPECT_EQ(navigator->tile(0), QuestionNavigator::Tile::current);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(navigator->tile(0), QuestionNavigator::Tile::answered);
    EXPECT_EQ(navigator->tile(1), QuestionNavigator::Tile::current);
    EXPECT_EQ(navigator->tile(2), QuestionNavigator::Tile::idle);

    // The picture question: its picture comes from the server; answer by keyboard.
    ASSERT_NE(card->questionPicture(), nullptr);
    // The picture is fetched over HTTP after the card is built, so its state has to be waited for.
    // The height is read only once the picture is shown.
    ASSERT_TRUE(spinUntil([&] { return card->questionPicture()->state() == NetworkPicture::State::shown; }, 20000));
    EXPECT_EQ(card->questionPicture()->height(), 240);
    // The card is built again for each question, so the buttons found for question 1 must not be
    // used any more and are looked up anew.
    radios = card->widget()->findChildren<QRadioButton*>();
    radios[0]->setFocus();
    QTest::keyClick(radios[0], Qt::Key_Space);
    const QString secondAnswer = screen->engine().attempt()->questions[1].options[0];
    QTest::mouseClick(next, Qt::LeftButton);

    // True/false by a click on the tile of the navigator... and back with "Sebelumnya".
    const QRect tile = navigator->tileRect(2);
    // tileRect() is in the navigator's coordinates, but the click goes to the widget inside it.
    // mapFrom() converts the point between the two; without it the click would land on another
    // tile whenever the inner widget is offset.
    QTest::mouseClick(navigator->widget(), Qt::LeftButton, {}, navigator->widget()->mapFrom(navigator, tile.center()));
    EXPECT_EQ(screen->engine().currentIndex(), 2);
    radios = card->widget()->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 2);
    QTest::mouseClick(radios[1], Qt::LeftButton);
    const QString thirdAnswer = screen->engine().attempt()->questions[2].options[1];
    QTest::mouseClick(next, Qt::LeftButton);

    // Essay: 8 lines; typing goes to the engine as the field's whole text.
    auto* essay = find<QPlainTextEdit>(card, "answerField");
    ASSERT_NE(essay, nullptr);
    essay->setFocus();
    QTest::keyClicks(essay, QStringLiteral("Luas segitiga"));
    spinFor(100); // ticks in between must not move the cursor
    QTest::keyClicks(essay, QStringLiteral(" = alas x tinggi / 2"));
    // The text was typed in two parts around a pause. Had a tick set the field's text again and
    // moved the cursor to the start, the second part would stand in front of the first and this
    // comparison would fail.
    EXPECT_EQ(essay->toPlainText(), QStringLiteral("Luas segitiga = alas x tinggi / 2"));
    QTest::mouseClick(next, Qt::LeftButton);

    // Short answer: one line.
    auto* line = find<QLineEdit>(card, "answerField");
    // A different type under the same object name as the essay field. Asking for QLineEdit makes
    // sure that the card now shows the one-line field.
    ASSERT_NE(line, nullptr);
    line->setFocus();
    QTest::keyClicks(line, QStringLiteral("42"));
    EXPECT_EQ(counter(screen), QStringLiteral("5 / 5"));
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_FALSE(next->isEnabled());

    // Back is refused while the attempt runs.
    screen->back();
    EXPECT_EQ(shell.top(), screen);
    EXPECT_EQ(shell.messageBar()->text(), QStringLiteral("Gunakan tombol \"Kumpulkan\" untuk mengakhiri ujian."));
    EXPECT_EQ(shell.messageBar()->background(), QColor(0xE9, 0x43, 0x3C));

    // "Batal" changes nothing; "Kumpulkan" submits with the button disabled meanwhile.
    confirmSubmit(screen, false);
    // Time for a submission to begin or the screen to change, if cancelling wrongly caused either.
    // Without running the event loop the next check would pass too early to prove anything.
    spinFor(50);
    EXPECT_EQ(shell.top(), screen);
    // The delay of 600 ms keeps the submission under way long enough to be seen. With an immediate
    // answer isSubmitting() could turn true and false again between two polls, and the disabled
    // button could not be checked.
    server.setFault(ExamServerProcess::delayFault(ExamServerProcess::apiPath("/ujian/1/submit"), 600));
    confirmSubmit(screen);
    ASSERT_TRUE(spinUntil([&] { return screen->engine().isSubmitting(); }, 5000))
        << "modal: "
        << (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->objectName().toStdString() : "none")
        << " top: " << shell.top()->objectName().toStdString() << " bar: " << shell.messageBar()->text().toStdString();
    EXPECT_FALSE(find(screen, "submitButton")->isEnabled());
    // Either sign is enough: the screen has been deleted, or it still exists but is no longer
    // shown. The null check must come first, since the second half dereferences the pointer.
    ASSERT_TRUE(spinUntil([&] { return alive.isNull() || !alive->isShown(); }, 20000));

    auto* result = qobject_cast<ExamResultScreen*>(shell.top());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(shell.history().size(), 2); // replaced: the exam is not below the result
    // The result is loaded from the server after the screen opens. Both conditions are needed,
    // because loading also ends when there is no result to show, as in the offline test below.
    ASSERT_TRUE(spinUntil([&] { return !result->isLoading() && result->result(); }, 20000));
    EXPECT_EQ(find<QLabel>(result, "resultTitle")->text(), QStringLiteral("Ujian Akhir Semester Matematika"));
    EXPECT_EQ(result->findChildren<QFrame*>(QStringLiteral("reviewCard")).size(), 5);

    // The map goes from question id to answer text. at() throws for a question the server has no
    // answer to, so a missing answer fails the test instead of being compared as an empty string.
    const auto held = serverAnswers(server, 1);
    EXPECT_EQ(held.at(1001), firstAnswer.toStdString());
    EXPECT_EQ(held.at(1002), secondAnswer.toStdString());
    EXPECT_EQ(held.at(1003), thirdAnswer.toStdString());
    EXPECT_EQ(held.at(1004), "Luas segitiga = alas x tinggi / 2");
    EXPECT_EQ(held.at(1005), "42");

    // The close button goes back to the first screen.
    QTest::mouseClick(find(result, "resultCloseButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return shell.top() == list; }, 5000));
}

// The first part checks the first, the last and the only question of an exam, where the navigation
// buttons switch off. The second part checks the width at which the navigator changes its place.
TEST_F(ExamScreensLarge, CounterButtonsAndNavigatorPlacement)
{
    // The index counts from 0 and the counter from 1, so index 9 of exam 99 reads "10 / 10". Exam
    // 5 has a single question, which is first and last at once, so both buttons are off.
    const struct {
        qint64 quizId;
        int index;
        const char* counter;
        bool previous;
        bool next;
    } cases[] = {
        {99, 0, "1 / 10", false, true},
        {99, 9, "10 / 10", true, false},
        {5, 0, "1 / 1", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counter);
        ExamScreen* screen = open(c.quizId);
        ASSERT_TRUE(screen->engine().attempt());
        // Moved through the engine instead of the buttons. The counter and the buttons are read
        // right after it without a wait, so the screen has to follow the engine within this call.
        screen->engine().goToQuestion(c.index);
        EXPECT_EQ(counter(screen), QString::fromLatin1(c.counter));
        EXPECT_EQ(find(screen, "previousButton")->isEnabled(), c.previous);
        EXPECT_EQ(find(screen, "nextButton")->isEnabled(), c.next);
        // Closing from code is always possible.
        screen->finish();
        // The next round pushes a new screen, so this one has to be gone first; otherwise top()
        // would not come back to the list when that round ends.
        ASSERT_TRUE(spinUntil([&] { return shell.top() == list; }, 5000));
    }

    ExamScreen* screen = open(99);
    // 720 is the last width with the navigator stacked and 721 the first with it beside the
    // question. The second 720 checks that the layout also changes back and not only forwards.
    for (const auto& [width, beside] : {std::pair{720, false}, std::pair{721, true}, std::pair{720, false}}) {
        shell.resize(width, 700);
        // Resizing the shell lays out the screens through events, so the new width has to arrive
        // at the question area before the placement is read.
        ASSERT_TRUE(spinUntil([&] { return find(screen, "questionArea")->width() == width; }, 5000));
        EXPECT_EQ(screen->isSideBySide(), beside) << width;
        auto* navigator = find(screen, "questionNavigator");
        if (beside)
            EXPECT_EQ(navigator->width(), 220);
        else
            EXPECT_EQ(navigator->height(), 90);
    }
}

// The controls Tab reaches after `from`, in order, up to and including `last`.
std::vector<QWidget*> tabStops(QWidget* from, QWidget* last)
{
    // Follows Qt's focus chain, which is a ring. The walk ends at the last widget or when it is
    // back at the start, so an unreachable last widget gives a longer list and a failed
    // comparison, not an endless loop.
    std::vector<QWidget*> stops;
    for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        // The chain also holds widgets that Tab passes over: hidden or disabled ones and those
        // without a Tab focus policy. A widget with a focus proxy is left out because the focus
        // goes to its proxy, which the walk meets by itself if it is in the chain.
        if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        stops.push_back(w);
        if (w == last)
            break;
    }
    return stops;
}

TEST_F(ExamScreens, KeyboardGoesDownTheScreenAndTheTilesOpenQuestions)
{
    ExamScreen* screen = open(1);
    ASSERT_TRUE(screen->engine().attempt());
    // hasFocus() is true only for a widget in the active window, so the shell is made active
    // before focus is checked.
    QApplication::setActiveWindow(&shell);
    auto* submit = find(screen, "submitButton");
    auto* tiles = find(screen, "questionTiles");
    auto* card = find<QuestionCard>(screen, "questionCard");
    auto* previous = find<QPushButton>(screen, "previousButton");
    auto* next = find<QPushButton>(screen, "nextButton");
    ASSERT_TRUE(tiles && card && previous && next);

    // Every question's controls stand between the tiles and the navigation buttons, also after
    // the card was built again for another question.
    const struct {
        int index;
        int controls; // four choices, two choices, one field
    } cases[] = {{0, 4}, {2, 2}, {3, 1}, {1, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        screen->engine().goToQuestion(c.index);
        // A question counts as one Tab stop however many choices it has. For index 0 the expected
        // order is tiles, answer, next, as "previous" is off there; for index 2 it is tiles,
        // answer, previous, next. The last question is not among the cases, since its disabled
        // "next" could not end the walk.
        std::vector<QWidget*> expected{tiles, card->answerTabStop()};
        if (c.index > 0)
            expected.push_back(previous);
        expected.push_back(next);
        EXPECT_EQ(static_cast<int>(card->answerControls().size()), c.controls);
        EXPECT_EQ(tabStops(submit, next), expected);
    }

    // The tiles: arrows move the ring, Enter opens that question, End the last one.
    tiles->setFocus();
    ASSERT_TRUE(spinUntil([&] { return tiles->hasFocus(); }, 5000));
    // The loop above ended on index 1, and the ring starts there. Two steps to the right bring it
    // to index 3, and Enter then opens question 4, hence "4 / 5". The arrows alone do not open a
    // question.
    QTest::keyClick(tiles, Qt::Key_Right);
    QTest::keyClick(tiles, Qt::Key_Right);
    QTest::keyClick(tiles, Qt::Key_Return);
    EXPECT_EQ(counter(screen), QStringLiteral("4 / 5"));
    QTest::keyClick(tiles, Qt::Key_Home);
    QTest::keyClick(tiles, Qt::Key_Space);
    EXPECT_EQ(counter(screen), QStringLiteral("1 / 5"));

    // "Berikutnya" turning off on the last question hands the focus to "Sebelumnya".
    screen->engine().goToQuestion(3);
    next->setFocus();
    ASSERT_TRUE(spinUntil([&] { return next->hasFocus(); }, 5000));
    QTest::keyClick(next, Qt::Key_Space);
    EXPECT_EQ(counter(screen), QStringLiteral("5 / 5"));
    // Reaching the last question disables the button that has just been pressed. Without handing
    // the focus on, a keyboard user would be left on a control that no longer reacts.
    EXPECT_TRUE(previous->hasFocus());
}

// Exam 3 is refused by the server as it is, exam 4 by a fault set for the test. In both cases the
// server's own sentence must be on the error view, and the device must not stay locked down for an
// exam that did not start.
TEST_F(ExamScreens, FailedStartShowsTheErrorViewAndRetryLocksDownAgain)
{
    const struct {
        qint64 quizId;
        std::optional<json> fault;
        const char* message;
    } cases[] = {
        {3, std::nullopt, "Ujian tidak dapat dimulai karena butir soal belum diinput oleh guru/pengawas."},
        {4,
         ExamServerProcess::statusFault(ExamServerProcess::apiPath("/ujian/4/mulai"), 403,
                                        {{"message", "Ujian belum dibuka oleh pengawas."}}),
         "Ujian belum dibuka oleh pengawas."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        if (c.fault)
            server.setFault(*c.fault);
        // open() returns here as well, because a failed start ends the loading too. Monitoring is
        // already off by then, as there is no attempt to watch.
        ExamScreen* screen = open(c.quizId);
        EXPECT_FALSE(screen->engine().attempt());
        EXPECT_FALSE(screen->isMonitoring());
        EXPECT_EQ(find<QLabel>(screen, "examErrorMessage")->text(), QString::fromLatin1(c.message));
        EXPECT_TRUE(find(screen, "examErrorView")->isVisible());
        EXPECT_TRUE(find(screen, "examBackButton")->isVisible());
        EXPECT_FALSE(find(screen, "submitButton")->isVisible());

        QTest::mouseClick(find(screen, "retryButton"), Qt::LeftButton);
        // Checked directly after the click, before the server can have answered: monitoring goes
        // on together with the loading and not only after a successful start. The retry fails
        // again, since the fault is still set, and monitoring goes off once more.
        EXPECT_TRUE(screen->isLoading());
        EXPECT_TRUE(screen->isMonitoring());
        ASSERT_TRUE(spinUntil([&] { return !screen->isLoading(); }, 20000));
        EXPECT_FALSE(screen->isMonitoring());

        QTest::mouseClick(find(screen, "backToListButton"), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return shell.top() == list; }, 5000));
        // Cleared only at the end of the round, so that the retry above met the same refusal as
        // the first start.
        server.clearFaults();
    }
}

// Two ways a submission can fail. A refusal by the server keeps the exam open with its reason; no
// answer at all ends the exam on this device with the submission waiting, and that exam must not
// be opened for editing again.
TEST_F(ExamScreens, RefusedThenOfflineSubmissionReturnsToTheListAndTheExamNoLongerOpens)
{
    ExamScreen* screen = open(5);
    QPointer<ExamScreen> alive(screen);
    ASSERT_TRUE(screen->engine().attempt());
    screen->engine().answerCurrent(screen->engine().attempt()->questions[0].options[1]);
    // Kept as the answer that was submitted. The test later tries to replace it with the first
    // option, so the two must differ for the check to mean something.
    const QString given = screen->engine().attempt()->questions[0].options[1];

    server.setFault(ExamServerProcess::statusFault(ExamServerProcess::apiPath("/ujian/5/submit"), 403,
                                                   {{"message", "Pengumpulan ditolak pengawas."}}));
    confirmSubmit(screen);
    // Both parts are needed: the bar shows that an outcome was reported, and the end of
    // isSubmitting() that the button may be read. The bar is empty up to here because nothing
    // before this in the test has written to it.
    ASSERT_TRUE(
        spinUntil([&] { return !shell.messageBar()->text().isEmpty() && !screen->engine().isSubmitting(); }, 20000));
    EXPECT_EQ(shell.top(), screen);
    EXPECT_TRUE(find(screen, "submitButton")->isEnabled());
    EXPECT_EQ(shell.messageBar()->background(), QColor(0xE9, 0x43, 0x3C));
    EXPECT_EQ(shell.messageBar()->text(), QStringLiteral("Pengumpulan ditolak pengawas."));
    // Refused, the answers stay those of the submission; the keyboard is on "Kumpulkan" to try again.
    screen->engine().answerCurrent(screen->engine().attempt()->questions[0].options[0]);
    EXPECT_EQ(screen->engine().attempt()->questions[0].yourAnswer, given);
    // Asks the window for its focus widget instead of calling hasFocus(), because the window
    // remembers that widget even when it is not the active one, as after a dialog closes.
    EXPECT_EQ(screen->window()->focusWidget(), find(screen, "submitButton"));

    // The refusal has to go first, or the second submission could be answered with the same 403
    // instead of getting no answer. The start request is not among the dropped ones, so the exam
    // that fails to open below is held back by the waiting submission and not by a lost start.
    server.clearFaults();
    for (const char* action : {"jawab", "status", "violation", "submit"})
        server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath(std::string("/ujian/5/") + action)));
    confirmSubmit(screen);
    ASSERT_TRUE(spinUntil([&] { return alive.isNull() || !alive->isShown(); }, 30000));
    EXPECT_EQ(shell.top(), list);
    EXPECT_EQ(shell.messageBar()->text(),
              QStringLiteral("Anda sedang offline. Ujian akan otomatis dikumpulkan saat koneksi tersedia."));
    EXPECT_EQ(shell.messageBar()->background(), QColor(0xF2, 0xA9, 0x3B));

    // Opened again (still offline): the submission waits on this device and its answers are final,
    // so the exam does not open; the error view says why.
    ExamScreen* again = open(5);
    // No attempt means that no answers can be edited. The message is read through value_or, so an
    // absent message fails the comparison with an empty text instead of being dereferenced.
    EXPECT_FALSE(again->engine().attempt());
    EXPECT_TRUE(again->engine().message().value_or(QString()).contains(QStringLiteral("sudah Anda kumpulkan")))
        << again->engine().message().value_or(QString()).toStdString();
    EXPECT_EQ(runTask(env.db.pendingSubmitQuizIds(auth.student()->id)), std::vector<qint64>{5});
}

// Time runs out: the screen says so and locks the answers while the automatic submission runs,
// then shows the result (accepted) or goes back to the list saying it is pending (offline). The
// locked exam is kept under build/screenshots/exam/ for a person to look at.
TEST_F(ExamScreens, TimeUpIsToldLocksTheAnswersAndEndsOnTheResultOrTheList)
{
    struct Case {
        qint64 quiz;
        bool online;
        QString message;
    };
    // Two different exams, because the first is already submitted when the second round begins.
    // Exam 5 goes through to the server and ends on the result; exam 1 loses its submission and
    // ends on the list.
    const Case cases[] = {
        {5, true, QStringLiteral("Waktu habis. Ujian telah dikumpulkan otomatis dan diterima server.")},
        {1, false,
         QStringLiteral("Waktu habis. Anda sedang offline. Ujian akan otomatis dikumpulkan saat koneksi tersedia.")},
    };
    const QDir out(QStringLiteral(VEXA_BUILD_DIR "/screenshots/exam"));
    // QPixmap::save() does not create directories and would return false, failing the checks on
    // the pictures, if the folder did not exist.
    QDir().mkpath(out.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quiz);
        const std::string exam = "/ujian/" + std::to_string(c.quiz) + "/";
        ExamScreen* screen = open(c.quiz);
        QPointer<ExamScreen> alive(screen);
        ASSERT_TRUE(screen->engine().attempt());
        // A copy, not a reference: the attempt belongs to the screen's engine, and the screen may
        // be gone when the server's answer is compared with this option.
        const Question first = screen->engine().attempt()->questions[0];
        ASSERT_GE(first.options.size(), 2u);
        screen->engine().answerCurrent(first.options[0]);

        std::optional<std::int64_t> stall;
        // The faults are set before the deadline moves, so the automatic submission is certain to
        // meet them. Online, the submission is held to keep the locked state on screen. Offline,
        // "status" is left out of the dropped requests because the screen learns the new deadline
        // from the status sync.
        if (c.online)
            stall = server.setFault(ExamServerProcess::stallFault(ExamServerProcess::apiPath(exam + "submit")));
        else
            for (const char* action : {"jawab", "violation", "submit"})
                server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath(exam + action)));
        // Three hours back puts the end of the exam in the past, so time is up as soon as the
        // client hears of it.
        server.shiftDeadline(c.quiz, -std::chrono::hours(3));

        if (stall) {
            // One hit means that the submission has reached the server and is waiting there. Until
            // the stall is removed the screen cannot go on to the result, so the checks of the
            // locked state do not race with it.
            ASSERT_TRUE(spinUntil([&] { return faultHits(server, *stall) == 1; }, 20000));
            auto* strip = find<QLabel>(screen, "answerLockStrip");
            ASSERT_TRUE(strip && strip->isVisible());
            EXPECT_EQ(strip->text(), QStringLiteral("Waktu habis. Ujian sedang dikumpulkan otomatis. Jawaban dikunci "
                                                    "dan tidak dapat diubah."));
            auto* card = find<QuestionCard>(screen, "questionCard");
            EXPECT_TRUE(card->isLocked());
            // A click on the second option while locked. Both sides have to ignore it: the engine
            // keeps the first option as the answer, and the card must not show a choice that was
            // not taken.
            QTest::mouseClick(card->optionCards()[1], Qt::LeftButton);
            EXPECT_EQ(screen->engine().attempt()->questions[0].yourAnswer, first.options[0]);
            EXPECT_EQ(card->selectedOptions(), std::vector<int>{0});
            EXPECT_TRUE(shell.grab().save(out.filePath(QStringLiteral("exam-time-up-locked.png"))));
            server.removeFault(*stall);
        }
        ASSERT_TRUE(spinUntil([&] { return alive.isNull() || !alive->isShown(); }, 30000));
        EXPECT_EQ(shell.messageBar()->text(), c.message);
        if (c.online) {
            EXPECT_NE(qobject_cast<ExamResultScreen*>(shell.top()), nullptr);
            EXPECT_TRUE(shell.grab().save(out.filePath(QStringLiteral("exam-time-up-result.png"))));
            EXPECT_EQ(serverAnswers(server, c.quiz)[first.id], first.options[0].toStdString());
        } else {
            EXPECT_EQ(shell.top(), list);
            EXPECT_EQ(runTask(env.db.pendingSubmitQuizIds(auth.student()->id)), std::vector<qint64>{c.quiz});
        }
        server.clearFaults();
        // Online the result screen is still on top and is taken off here; offline the shell is
        // already back on the list and the loop does nothing. Both ways the next round starts from
        // the same place.
        while (shell.top() != list)
            shell.pop();
    }
}

// Several violations in a row must not stack dialogs: one warning stays open and takes over the
// newest kind and the total. None may be lost on the way to the server, and dismissing the warning
// does not reset the count.
TEST_F(ExamScreens, ViolationsWhileTheWarningIsOpenUpdateItAndAllReachTheServer)
{
    // Built by hand instead of with open(), since that returns only after loading, and this test
    // has to send an event while the exam is still starting.
    Exam exam;
    exam.id = 5;
    exam.title = QStringLiteral("Latihan Biologi");
    auto* screen = new ExamScreen(exam, wiring());
    shell.push(screen);
    screen->didChangeAppLifecycleState(Qt::ApplicationInactive); // before the attempt: dropped
    ASSERT_TRUE(spinUntil([&] { return !screen->isLoading(); }, 20000));
    EXPECT_EQ(screen->engine().violationCount(), 0);

    // Three sources one after the other with no event loop in between, so the second and third
    // arrive before the first can have been dismissed.
    screen->didChangeAppLifecycleState(Qt::ApplicationInactive);
    screen->onWindowBlur();
    screen->onWindowLeaveFullScreen();
    ASSERT_TRUE(spinUntil([&] { return screen->engine().violationCount() == 3; }, 10000));
    ViolationDialog* warning = nullptr;
    // The assignment inside the condition is intended: it looks for the dialog on each poll and
    // leaves it in warning when the wait succeeds. A count of 3 shows that the open dialog was
    // updated, not merely opened.
    ASSERT_TRUE(spinUntil(
        [&] { return (warning = shell.findChild<ViolationDialog*>()) && warning->violationCount() == 3; }, 10000));
    EXPECT_EQ(shell.findChildren<ViolationDialog*>().size(), 1);
    // The last of the three wins: leaving full screen came after the lost activation and the blur,
    // so the dialog names that one and says "ke-3".
    EXPECT_EQ(warning->violationType(), QStringLiteral("fullscreen_exit"));
    EXPECT_TRUE(warning->findChild<QLabel*>(QStringLiteral("violationMessage"))
                    ->text()
                    .startsWith(QStringLiteral("Anda terdeteksi keluar dari mode layar penuh")));
    EXPECT_TRUE(warning->findChild<QLabel*>(QStringLiteral("violationMessage"))
                    ->text()
                    .contains(QStringLiteral("(pelanggaran ke-3)")));
    EXPECT_EQ(QApplication::activeModalWidget(), warning);
    // The window manager's title bar and close button are not the kiosk's.
    EXPECT_TRUE(warning->windowFlags().testFlag(Qt::FramelessWindowHint));
    ASSERT_TRUE(spinUntil([&] { return server.violations(5).size() == 3; }, 20000)) << server.violations(5).dump();
    for (const json& v : server.violations(5))
        EXPECT_FALSE(v.value("occurred_at", std::string()).empty());

    // Dismissed by its key, it changes nothing; the next violation opens a new one.
    QPointer<ViolationDialog> first(warning);
    QTest::keyClick(warning->findChild<QPushButton*>(QStringLiteral("violationAcknowledge")), Qt::Key_Space);
    // Waits until the old dialog has been deleted, not only hidden. Otherwise the search below
    // could find it instead of the one opened by the next violation.
    ASSERT_TRUE(spinUntil([&] { return first.isNull(); }, 5000));
    EXPECT_EQ(screen->engine().violationCount(), 3);
    screen->onWindowBlur();
    // The count goes on from 3 to 4, as the total belongs to the engine and not to the dialog. The
    // old pointer in warning is replaced here before it is used again.
    ASSERT_TRUE(spinUntil(
        [&] { return (warning = shell.findChild<ViolationDialog*>()) && warning->violationCount() == 4; }, 10000));
    QTest::keyClick(warning->findChild<QPushButton*>(QStringLiteral("violationAcknowledge")), Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return shell.findChildren<ViolationDialog*>().isEmpty(); }, 5000));
}

// Checks what the result screen shows from this device alone: exam 1 has a stored result and exam
// 2 has none. Without the fixture there is no server and no login, so the session is restored from
// a stored token and profile.
TEST(ExamResultScreenOffline, StoredResultOrTheNotYetText)
{
    // Declared before env, so the directory is removed only after the environment that keeps its
    // files there has been destroyed.
    TempDataDir dir;
    FlowEnv env("http://127.0.0.1:1/api/vexa", dir.path()); // nothing answers
    AuthProvider& auth = env.providers().auth();
    Student student;
    student.id = 7;
    // Token and profile must both be stored before restoreSession() reads them. The ASSERT below
    // makes sure that this alone was enough to have a student.
    runTask(env.storage.saveAuthToken(QStringLiteral("token")));
    runTask(env.storage.saveStudentProfileJson(QString::fromStdString(student.toJson().dump())));
    runTask(auth.restoreSession());
    ASSERT_TRUE(auth.student());

    // No total score is set, only that manual marking is pending. This is what must appear as "-"
    // and "dari -" instead of as a zero.
    ExamResult stored;
    stored.quizId = 1;
    stored.title = QStringLiteral("Ujian Tersimpan");
    stored.hasPendingManual = true;
    ExamResultQuestion a;
    a.questionText = QStringLiteral("Soal A");
    a.typeLabel = QStringLiteral("Esai");
    a.points = 2.5;
    // Set but empty, which is not the same as unset: the student gave an empty answer. Question b
    // resets the field, and only that one reads "(tidak dijawab)". The empty explanation works
    // likewise and gets no line of its own.
    a.yourAnswer = QString();
    a.correctAnswer = QString();
    a.explanation = QString();
    ExamResultQuestion b = a;
    b.yourAnswer.reset();
    b.isCorrect = true;
    b.pointsEarned = 84.4;
    b.explanation = QStringLiteral("Karena begitu.");
    stored.questions = {a, b};
    runTask(env.db.saveResult(student.id, stored));

    VexaClientApp shell(env.providers());
    shell.resize(1366, 768);
    shell.show();
    auto* first = new Screen;
    shell.push(first);
    for (qint64 quizId : {2, 1}) {
        auto* screen = new ExamResultScreen(quizId);
        shell.push(screen);
        // The second condition compares visibility with the case. For exam 2 the text must be
        // visible (true != false), for exam 1 hidden (false != true). Waiting on both avoids
        // reading the labels before the stored result is in place.
        ASSERT_TRUE(spinUntil(
            [&] {
                return !screen->isLoading() &&
                       screen->findChild<QLabel*>(QStringLiteral("noResultText"))->isVisible() != (quizId == 1);
            },
            20000));
        if (quizId == 2) {
            EXPECT_EQ(
                screen->findChild<QLabel*>(QStringLiteral("noResultText"))->text(),
                QStringLiteral("Ujian sudah dikumpulkan. Hasil akan tersedia setelah tersinkronisasi dengan server."));
            screen->finish();
            continue;
        }
        // Gives the text of the nth label of that name, in the order of the questions. The label
        // must exist: value(n) yields a null pointer past the end of the list.
        const auto label = [&](const char* name, int n = 0) {
            return screen->findChildren<QLabel*>(QString::fromLatin1(name)).value(n)->text();
        };
        EXPECT_EQ(label("resultScore"), QStringLiteral("-"));
        EXPECT_EQ(label("resultMax"), QStringLiteral("dari -"));
        EXPECT_EQ(label("resultPending"), QStringLiteral("Sebagian soal esai/uraian menunggu penilaian guru."));
        // Points are rounded to whole numbers with halves going up: 2.5 possible points show as 3,
        // and 84.4 earned as 84. Question a has no points yet, which is a dash and not 0.
        EXPECT_EQ(label("reviewPoints", 0), QStringLiteral("- / 3"));
        EXPECT_EQ(label("reviewPoints", 1), QStringLiteral("84 / 3"));
        EXPECT_EQ(label("reviewAnswer", 0), QStringLiteral("Jawaban Anda: "));
        EXPECT_EQ(label("reviewAnswer", 1), QStringLiteral("Jawaban Anda: (tidak dijawab)"));
        EXPECT_EQ(label("reviewCorrect", 0), QStringLiteral("Jawaban benar: "));
        EXPECT_EQ(screen->findChildren<QLabel*>(QStringLiteral("reviewExplanation")).size(), 1);
        EXPECT_EQ(label("reviewExplanation"), QStringLiteral("Pembahasan: Karena begitu."));
        const auto numbers = screen->findChildren<QLabel*>(QStringLiteral("reviewNumber"));
        // Question a has no verdict yet and is grey; question b is marked correct and is green. An
        // unmarked essay must not look like a wrong one.
        EXPECT_EQ(numbers[0]->property("verdictColour").value<QColor>(), QColor(0x9E, 0x9E, 0x9E));
        EXPECT_EQ(numbers[1]->property("verdictColour").value<QColor>(), QColor(0x2F, 0xBF, 0x71));
    }
}

// Both lab screens in both themes show the whole exam without a control cut off; the pictures
// are kept under build/screenshots/exam/ for a person to look at.
TEST_F(ExamScreens, WholeExamFitsBothLabScreensInBothThemes)
{
    const QDir out(QStringLiteral(VEXA_BUILD_DIR "/screenshots/exam"));
    QDir().mkpath(out.path());
    const auto save = [&](QWidget* widget, const QString& name) {
        EXPECT_TRUE(widget->grab().save(out.filePath(name + QStringLiteral(".png"))));
    };
    // Maps each widget into the shell's coordinates and requires its whole rectangle to lie inside
    // the window, so a control pushed partly over the edge counts as cut off. A missing widget
    // ends only this lambda, not the test.
    const auto fits = [&](QWidget* screen, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            auto* widget = find(screen, name);
            ASSERT_NE(widget, nullptr) << name;
            EXPECT_TRUE(widget->isVisible()) << name;
            const QRect inShell(widget->mapTo(&shell, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(shell.rect().contains(inShell)) << name << " at " << inShell.x() << "," << inShell.y() << " "
                                                        << inShell.width() << "x" << inShell.height();
        }
    };

    ExamScreen* screen = open(1, QStringLiteral("Ujian Akhir Semester Matematika"));
    ASSERT_TRUE(screen->engine().attempt());
    screen->engine().goToQuestion(1); // the question with a picture
    auto* card = find<QuestionCard>(screen, "questionCard");
    // The picture takes up room in the card, so the fit is tested only once it is there; an
    // earlier measurement would be of an emptier screen.
    ASSERT_TRUE(spinUntil([&] { return card->questionPicture()->state() == NetworkPicture::State::shown; }, 20000));
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        for (const bool dark : {false, true}) {
            shell.setDark(dark);
            shell.resize(size);
            ASSERT_TRUE(spinUntil([&] { return screen->size().width() == size.width(); }, 5000));
            // The width above shows that the resize has reached the screen. The short spin lets
            // the remaining layout and paint events run before positions are read and the picture
            // is taken.
            spinFor(50);
            const QString suffix = QStringLiteral("%1x%2-%3")
                                       .arg(size.width())
                                       .arg(size.height())
                                       .arg(QLatin1String(dark ? "dark" : "light"));
            SCOPED_TRACE(suffix.toStdString());
            fits(screen, {"examAppBar", "submitButton", "timerBar", "questionNavigator", "questionCard",
                          "previousButton", "questionCounter", "nextButton"});
            EXPECT_TRUE(screen->isSideBySide());
            save(&shell, QStringLiteral("exam-") + suffix);
            screen->engine().goToQuestion(3);
            save(&shell, QStringLiteral("exam-essay-") + suffix);
            // Back to the picture question, since the checks at the start of the next round are
            // meant for that one and not for the essay.
            screen->engine().goToQuestion(1);
        }
    }
    shell.setDark(false);
    shell.resize(1366, 768);

    screen->onWindowBlur();
    ViolationDialog* dialog = nullptr;
    ASSERT_TRUE(
        spinUntil([&] { return (dialog = shell.findChild<ViolationDialog*>()) && dialog->isVisible(); }, 10000));
    spinFor(50);
    save(dialog, QStringLiteral("violation-dialog"));
    shell.setDark(true);
    spinFor(50);
    save(dialog, QStringLiteral("violation-dialog-dark"));
    shell.setDark(false);
    // The warning is modal and has to go first: confirmSubmit() waits for its own dialog to be the
    // active modal widget.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("violationAcknowledge")), Qt::LeftButton);

    QPointer<ExamScreen> alive(screen);
    confirmSubmit(screen);
    ASSERT_TRUE(spinUntil([&] { return alive.isNull() || !alive->isShown(); }, 20000));
    auto* result = qobject_cast<ExamResultScreen*>(shell.top());
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !result->isLoading() && result->result(); }, 20000));
    for (const bool dark : {false, true}) {
        shell.setDark(dark);
        spinFor(50);
        save(&shell, QStringLiteral("result-1366x768-%1").arg(QLatin1String(dark ? "dark" : "light")));
    }
    shell.setDark(false);
    // Takes the result off the shell before the next exam is opened. Exam 3 cannot be started,
    // which gives the error view for the last picture.
    result->finish();

    ExamScreen* failed = open(3);
    spinFor(50);
    save(&shell, QStringLiteral("exam-error-1366x768-light"));
    failed->finish();
}

// An answer kept on this PC that can no longer be read (written under another cache key): the exam
// opens all the same and the bar tells the student it was not sent. Pictures in both looks and on
// both lab screens under build/screenshots/exam/.
TEST_F(ExamScreens, AnAnswerKeptHereThatCannotBeReadIsToldWhenTheExamOpens)
{
    const qint64 studentId = auth.student()->id;
    {
        // The database file is written to directly below, past the usual queue, so the writes
        // already queued must be finished first.
        ASSERT_TRUE(env.db.drain());
        const AesGcmCipher otherKey(QByteArray(32, '\x5a'));
        // The row goes in before the exam is opened, because the start is what finds it. It looks
        // like an ordinary queued answer to the first question of exam 1; only the key it was
        // encrypted with differs, so it is the reading that fails.
        SqliteStatement(*runTask(env.db.database()),
                        "INSERT INTO answer_queue (student_id, quiz_id, question_id, encrypted_answer, created_at) "
                        "VALUES (?, 1, 1001, ?, '2026-01-01T00:00:00.000')")
            .bind(1, studentId)
            .bind(2, otherKey.encryptToText(QStringView(u"jawaban lama")))
            .run();
    }
    ExamScreen* screen = open(1, QStringLiteral("Ujian Akhir Semester Matematika"));
    ASSERT_TRUE(screen->engine().attempt());
    // The count of 1 matches the single row written above. It is read without a further wait, so
    // the message must already be there when the exam has finished loading.
    EXPECT_EQ(shell.messageBar()->text(), texts::session::answersUnreadable(1));
    EXPECT_TRUE(shell.messageBar()->isVisible());
    const QDir out(QStringLiteral(VEXA_BUILD_DIR "/screenshots/exam"));
    QDir().mkpath(out.path());
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        for (const bool dark : {false, true}) {
            shell.setDark(dark);
            shell.resize(size);
            ASSERT_TRUE(spinUntil([&] { return screen->size().width() == size.width(); }, 5000));
            spinFor(50);
            EXPECT_TRUE(shell.grab().save(out.filePath(QStringLiteral("exam-unread-answers-%1x%2-%3.png")
                                                           .arg(size.width())
                                                           .arg(size.height())
                                                           .arg(QLatin1String(dark ? "dark" : "light")))));
        }
    }
    shell.setDark(false);
    shell.resize(1366, 768);
    screen->finish();
}

namespace {
// The disk under the database: there before the fixture's database opens, gone after it closes.
struct FaultyDisk {
    FaultVfs vfs;
};
// Base classes are built in the order listed, so the VFS is in place before ExamScreens opens its
// database, and it is destroyed after that database has closed. As a member of this class it would
// be created too late and destroyed too early.
class ExamScreensOnAFaultyDisk : protected FaultyDisk, public ExamScreens {};
} // namespace

// A disk that refuses writes mid-exam: the strip says so in plain words and stays, the answers
// still reach the server, and the strip goes once the answers are kept again. The pictures of the
// strip in both looks are kept under build/screenshots/exam/ for a person to look at.
TEST_F(ExamScreensOnAFaultyDisk, AFailedSaveShowsAStripUntilTheAnswersAreKeptAgain)
{
    const QDir out(QStringLiteral(VEXA_BUILD_DIR "/screenshots/exam"));
    QDir().mkpath(out.path());
    ExamScreen* screen = open(1, QStringLiteral("Ujian Akhir Semester Matematika"));
    ASSERT_TRUE(screen->engine().attempt());
    auto* strip = find<QFrame>(screen, "saveFailureStrip");
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->isVisible());

    // Set only after the exam has opened, so the start could still write to the disk. From here
    // SQLite reports a full disk for each write.
    vfs.refuseWrites(SQLITE_FULL);
    screen->engine().goToQuestion(3); // the essay
    // Kept so that the answer can be found among the server's answers by question id.
    const qint64 essay = screen->engine().currentQuestion()->id;
    auto* field = find<QPlainTextEdit>(screen, "answerField");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Kurangi kedua ruas dengan 6"));
    ASSERT_TRUE(spinUntil([&] { return strip->isVisible(); }, 10000));
    EXPECT_EQ(find<QLabel>(strip, "saveFailureTitle")->text(),
              QStringLiteral("Jawaban tidak dapat disimpan di komputer ini."));
    EXPECT_EQ(find<QLabel>(strip, "saveFailureText")->text(),
              QStringLiteral("Jangan tutup jendela ujian ini dan segera beri tahu pengawas. Selama komputer terhubung "
                             "ke server, jawaban tetap dikirim ke server."));
    EXPECT_EQ(strip->accessibleName(), QStringLiteral("Jawaban tidak dapat disimpan di komputer ini."));
    // Above the countdown, inside the window, and typing goes on in the field.
    EXPECT_LT(strip->mapTo(screen, QPoint(0, 0)).y(), find(screen, "timerBar")->mapTo(screen, QPoint(0, 0)).y());
    EXPECT_TRUE(shell.rect().contains(QRect(strip->mapTo(&shell, QPoint(0, 0)), strip->size())));
    // The strip appears while the student is typing. It must not take the focus, or the next
    // keystrokes would be lost.
    EXPECT_TRUE(field->hasFocus());
    const QSize labScreen = shell.size();
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        shell.resize(size);
        for (const bool dark : {false, true}) {
            shell.setDark(dark);
            spinFor(50);
            EXPECT_TRUE(shell.grab().save(out.filePath(QStringLiteral("exam-save-failure-%1x%2-%3.png")
                                                           .arg(size.width())
                                                           .arg(size.height())
                                                           .arg(QLatin1String(dark ? "dark" : "light")))));
        }
    }
    shell.resize(labScreen);
    shell.setDark(false);

    // The answer reaches the server from memory.
    ASSERT_TRUE(spinUntil([&] { return serverAnswers(server, 1)[essay] == "Kurangi kedua ruas dengan 6"; }, 20000));
    // The server has the answer now, but the strip speaks of the copy on this computer. The extra
    // time shows that a successful delivery does not hide it while the disk still refuses.
    spinFor(300);
    EXPECT_TRUE(strip->isVisible()); // it does not go by itself

    // The disk is back: the next write goes through, the held answer with it, and the strip goes.
    vfs.refuseWrites(0);
    // Typing on causes a new write, which is what brings the disk's recovery to light. The answer
    // that failed earlier must be stored along with it, as the check of allStored() below
    // requires.
    QTest::keyClicks(field, QStringLiteral(", lalu bagi 2"));
    ASSERT_TRUE(spinUntil([&] { return !strip->isVisible(); }, 10000));
    ASSERT_TRUE(auth.student().has_value());
    EXPECT_TRUE(spinUntil([&] { return env.answers.allStored(auth.student()->id, 1); }, 10000));
    screen->finish();
}

TEST_F(ExamScreens, ConfirmationCountsTheUnansweredAndLeadsToTheFirstOfThem)
{
    ExamScreen* screen = open(1);
    ASSERT_TRUE(screen->engine().attempt());
    QApplication::setActiveWindow(&shell);
    auto* card = find<QuestionCard>(screen, "questionCard");
    // Like confirmSubmit() but leaves the dialog open for the test to read. It returns a value, so
    // the wait uses EXPECT and the caller checks the pointer for null.
    const auto openConfirmation = [&]() -> QDialog* {
        QTest::mouseClick(find<QAbstractButton>(screen, "submitButton"), Qt::LeftButton);
        QDialog* dialog = nullptr;
        EXPECT_TRUE(spinUntil(
            [&] {
                dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                return dialog && dialog->objectName() == QStringLiteral("submitConfirmDialog");
            },
            5000));
        return dialog;
    };

    // Questions 1 and 3 answered: three open, the first of them is question 2.
    screen->engine().answerCurrent(QStringLiteral("96"));
    screen->engine().goToQuestion(2);
    screen->engine().answerCurrent(QStringLiteral("Benar"));
    QDialog* dialog = openConfirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(find<QLabel>(dialog, "submitUnansweredText")->text(), QStringLiteral("Masih ada 3 soal belum dijawab."));
    EXPECT_TRUE(dialog->accessibleDescription().endsWith(QStringLiteral("Masih ada 3 soal belum dijawab.")));
    auto* goTo = find<QPushButton>(dialog, "submitGoToUnansweredButton");
    ASSERT_NE(goTo, nullptr);
    EXPECT_EQ(goTo->text(), QStringLiteral("Lihat Soal 2"));
    QPointer<QDialog> first(dialog);
    QTest::mouseClick(goTo, Qt::LeftButton);
    // The answer is taken queued and the dialog deleted after it.
    ASSERT_TRUE(spinUntil([&] { return first.isNull(); }, 5000));
    EXPECT_EQ(counter(screen), QStringLiteral("2 / 5"));
    // The offscreen platform gives the activation back to no window when the dialog closes; a
    // window manager gives it to the exam window, whose focus is then on the question's answer.
    EXPECT_EQ(shell.focusWidget(), card->answerTabStop());
    QApplication::setActiveWindow(&shell);
    EXPECT_TRUE(spinUntil([&] { return card->answerTabStop()->hasFocus(); }, 5000));
    EXPECT_FALSE(screen->engine().isSubmitting());
    // Asked of the server and not only of the engine: going to the open question must not have
    // sent a submission on the way.
    EXPECT_TRUE(server.submissions().empty());

    // Everything answered: no way back offered.
    const QStringList rest[] = {
        {QStringLiteral("Batang biru")}, {}, {QStringLiteral("x = -3")}, {QStringLiteral("12")}};
    // rest[i - 1] holds the answer to index i. Its empty second entry stands for index 2, already
    // answered above, and is skipped; front() on an empty list would not be valid.
    for (int i = 1; i < 5; ++i) {
        if (rest[i - 1].isEmpty())
            continue;
        screen->engine().goToQuestion(i);
        screen->engine().answerCurrent(rest[i - 1].front());
    }
    dialog = openConfirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(find<QLabel>(dialog, "submitUnansweredText")->text(), QStringLiteral("Semua soal sudah dijawab."));
    // With nothing unanswered the button is left out altogether and not merely disabled, so the
    // search by name finds nothing.
    EXPECT_EQ(find<QPushButton>(dialog, "submitGoToUnansweredButton"), nullptr);
    QPointer<QDialog> second(dialog);
    QTest::mouseClick(find<QPushButton>(dialog, "submitCancelButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return second.isNull(); }, 5000));
    EXPECT_FALSE(screen->engine().isSubmitting());
    EXPECT_TRUE(server.submissions().empty());
}

// The tiles are painted and not widgets of their own, so a screen reader knows only what the
// accessible interface reports. The second half moves the deadline to bring up both time warnings
// without waiting for real minutes to pass.
TEST_F(ExamScreens, ScreenReadersHearEachTileAndTheLastMinutesAsMessages)
{
    ExamScreen* screen = open(1);
    ASSERT_TRUE(screen->engine().attempt());
    screen->engine().answerCurrent(QStringLiteral("96"));
    screen->engine().goToQuestion(2);

    // The painted tiles as a list: number, answered, the open one selected.
    QAccessibleInterface* tiles = QAccessible::queryAccessibleInterface(find(screen, "questionTiles"));
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->role(), QAccessible::List);
    ASSERT_EQ(tiles->childCount(), 5);
    const char* names[] = {"Soal 1, sudah dijawab", "Soal 2, belum dijawab", "Soal 3, belum dijawab, sedang dibuka",
                           "Soal 4, belum dijawab", "Soal 5, belum dijawab"};
    for (int i = 0; i < 5; ++i) {
        QAccessibleInterface* tile = tiles->child(i);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->role(), QAccessible::ListItem);
        EXPECT_EQ(tile->text(QAccessible::Name), QString::fromLatin1(names[i]));
        EXPECT_EQ(tile->state().selected, i == 2);
        // child() and indexOfChild() have to agree in both directions, since assistive tools use
        // one to go down into the list and the other to find their place in it.
        EXPECT_EQ(tiles->indexOfChild(tile), i);
    }
    // Pressing the fourth tile through the accessible interface must open that question just as a
    // click does.
    tiles->child(3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(counter(screen), QStringLiteral("4 / 5"));

    // The timer is the status bar; 5 minutes and 1 minute before the end a message bar says so.
    // The teacher moves the deadline; the next status sync brings it.
    QAccessibleInterface* timer = QAccessible::queryAccessibleInterface(find(screen, "timerBar"));
    EXPECT_EQ(timer->role(), QAccessible::StatusBar);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(shell.messageBar())->role(), QAccessible::Notification);
    // The time left in whole seconds, or 0 when the engine has none. It is used to work out by how
    // much to shift the deadline, whatever length the exam has.
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   screen->engine().remaining().value_or(std::chrono::microseconds(0)))
            .count();
    };
    // Shifts by the difference, so 290 seconds remain: with 3600 left the shift is -3310. That is
    // 4 minutes 50 seconds, just under the five-minute mark and far from the last minute, so only
    // the first warning is due.
    server.shiftDeadline(1, std::chrono::seconds(290 - left()));
    ASSERT_TRUE(spinUntil([&] { return shell.messageBar()->text() == TimeWarnings::fiveMinutesText(5); }, 10000))
        << shell.messageBar()->text().toStdString();
    EXPECT_EQ(shell.messageBar()->background(), QColor::fromRgba(AppTheme::kWarning));
    // The timer bar has its own, later limit: it is still calm below five minutes and changes only
    // for the last-minute warning, as checked further down.
    EXPECT_FALSE(find<TimerBar>(screen, "timerBar")->isWarning());
    // Both warnings are kept under build/screenshots/exam/ for a person to look at, at 100 and
    // 200 % in both looks; the bar must stay whole at each size.
    const QDir out(QStringLiteral(VEXA_BUILD_DIR "/screenshots/exam"));
    QDir().mkpath(out.path());
    const auto keep = [&](const char* warning) {
        for (const int scale : {100, 200})
            for (const bool dark : {false, true}) {
                shell.setTextScale(scale);
                shell.setDark(dark);
                // Delivers the waiting layout events at once, without running the event loop. The
                // label's height then belongs to the new text size, and no timer gets a chance to
                // change the bar in between.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                auto* text = find<QLabel>(shell.messageBar(), "messageBarText");
                // The height a wrapped text needs depends on the width it was given. A label lower
                // than that would have its last line cut off, which is most likely at 200 %.
                EXPECT_GE(text->height(), text->heightForWidth(text->width())) << warning << scale << dark;
                EXPECT_TRUE(shell.grab().save(
                    out.filePath(QStringLiteral("warning-%1-1366x768-%2%3.png")
                                     .arg(QLatin1String(warning), QLatin1String(dark ? "dark" : "light"),
                                          QLatin1String(scale == 200 ? "-200" : "")))));
            }
        shell.setDark(false);
        shell.setTextScale(100);
    };
    keep("5-minutes");
    // left() is asked again, because time has passed since the first shift. With 280 seconds left
    // the shift is -230, which leaves 50 and so crosses the one-minute mark.
    server.shiftDeadline(1, std::chrono::seconds(50 - left()));
    ASSERT_TRUE(spinUntil([&] { return shell.messageBar()->text() == TimeWarnings::lastMinuteText(); }, 10000))
        << shell.messageBar()->text().toStdString();
    EXPECT_EQ(shell.messageBar()->background(), QColor::fromRgba(AppTheme::kError));
    EXPECT_TRUE(find<TimerBar>(screen, "timerBar")->isWarning());
    EXPECT_EQ(timer->text(QAccessible::Description), QStringLiteral("Waktu hampir habis"));
    keep("1-minute");
}

TEST_F(ExamScreens, TextSizeKeysWorkInEveryWindowAndTheExamFitsAtTwiceTheSize)
{
    ExamScreen* screen = open(1, QStringLiteral("Ujian Akhir Semester Matematika"));
    ASSERT_TRUE(screen->engine().attempt());
    QApplication::setActiveWindow(&shell);
    // Counts how often the size is announced as changed, so that a press with no effect can be
    // told from one that changed something.
    QSignalSpy kept(&shell, &VexaClientApp::textScaleChanged);
    auto* text = find<QLabel>(screen, "questionText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(QFontInfo(text->font()).pixelSize(), 24);

    // Up through every step to 200 %, where it stays; down one; back to 100 %.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int scale;
    } presses[] = {
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, 110},
        {Qt::Key_Equal, Qt::ControlModifier, 125},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, 150},
        {Qt::Key_Plus, Qt::ControlModifier, 175},
        {Qt::Key_Plus, Qt::ControlModifier, 200},
        {Qt::Key_Plus, Qt::ControlModifier, 200},
        {Qt::Key_Minus, Qt::ControlModifier, 175},
        {Qt::Key_0, Qt::ControlModifier, 100},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.scale);
        QTest::keyClick(screen, p.key, p.modifiers);
        EXPECT_EQ(shell.textScale(), p.scale);
        // Adding 50 before dividing by 100 rounds to the nearest pixel. At 110 % the 24 pixels
        // give (2640 + 50) / 100 = 26, and at 175 % they give (4200 + 50) / 100 = 42.
        EXPECT_EQ(QFontInfo(text->font()).pixelSize(), (24 * p.scale + 50) / 100);
        EXPECT_EQ(shell.messageBar()->text(), QStringLiteral("Ukuran teks %1%").arg(p.scale));
    }
    EXPECT_EQ(kept.size(), 7); // the press at 200 % changed nothing

    // In a dialog over the exam too.
    QTest::mouseClick(find<QAbstractButton>(screen, "submitButton"), Qt::LeftButton);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())); }, 5000));
    // The key goes to the dialog and not to the exam screen, yet the shell's size must follow. The
    // last press above went back to 100 %, so one step up is 110.
    QTest::keyClick(dialog, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(shell.textScale(), 110);
    QTest::mouseClick(find<QPushButton>(dialog, "submitCancelButton"), Qt::LeftButton);

    // At 200 % on the small lab screen every part is on screen; the question scrolls.
    shell.setTextScale(200);
    for (const bool dark : {false, true}) {
        shell.setDark(dark);
        spinFor(50);
        SCOPED_TRACE(dark);
        EXPECT_EQ(shell.textScale(), 200); // the look keeps the size
        for (const char* name : {"examAppBar", "submitButton", "timerBar", "questionNavigator", "questionCard",
                                 "previousButton", "questionCounter", "nextButton"}) {
            auto* widget = find(screen, name);
            const QRect inShell(widget->mapTo(&shell, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(widget->isVisible() && shell.rect().contains(inShell)) << name;
            // Being inside the window is not enough at this size: a control could fit by being
            // squeezed. Its height must still be at least what its content needs.
            EXPECT_GE(widget->height(), widget->minimumSizeHint().height()) << name;
        }
        EXPECT_EQ(find<QuestionNavigator>(screen, "questionNavigator")->tileSize(), 72);
    }
    shell.setDark(false);
    shell.setTextScale(100);
}
