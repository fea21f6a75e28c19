// The question card, the timer bar, the violation dialog and the exam watch on their own.

#include "app/AppTheme.h"
#include "providers/ExamSecurityMixin.h"
#include "screens/exam/TimeWarnings.h"
#include "support/ExamServerProcess.h"
#include "support/RecordingWatch.h"
#include "support/RunTask.h"
#include "widgets/Accessibility.h"
#include "widgets/NetworkPicture.h"
#include "widgets/QuestionCard.h"
#include "widgets/TimerBar.h"
#include "widgets/ViolationDialog.h"

#include "plugins/window_manager/NullWindowManager.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace vexa;
using namespace std::chrono_literals;
using vexa::test::RecordingWatch;
using vexa::test::spinFor;
using vexa::test::spinUntil;

namespace {

// The id is what tells one question from another here: it also gives the text, so id 3 reads "Soal
// 3", while label and points are the same for all. A test that needs other points or pictures sets
// those fields on the returned copy.
Question question(qint64 id, const QString& type, std::vector<QString> options = {},
                  std::optional<QString> answer = std::nullopt)
{
    Question q;
    q.id = id;
    q.questionType = type;
    q.typeLabel = QStringLiteral("Label");
    q.questionText = QStringLiteral("Soal %1").arg(id);
    q.options = std::move(options);
    q.points = 2;
    q.yourAnswer = std::move(answer);
    return q;
}

// An address on this machine where nothing listens.
QString refusedAddress(const QString& path)
{
    // Listening without naming a port lets the system pick a free one. The number must be read
    // before close(), because a server that is not listening reports port 0. Once closed, a
    // connection to that port is refused at once, so picture tests fail quickly instead of waiting
    // for a timeout.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

} // namespace

TEST(TimerBar, FormatWarningAndProgress)
{
    using D = TimerBar::Duration;
    // Fractions of a second are dropped before anything is derived: 1 min 900 ms shows "01:00" and
    // counts as 60 of 3600. The warning begins at exactly 60 seconds, so 61 is still plain.
    // Progress is absent when the total is missing or zero, and stops at 1.0 when more time
    // remains than the total, as with 90 of 60 minutes.
    const struct {
        D remaining;
        std::optional<D> total;
        const char* text;
        bool warning;
        std::optional<double> progress;
        const char* spoken; // what a screen reader says of the bar
    } cases[] = {
        {59min + 59s, 60min, "59:59", false, 3599.0 / 3600, "Sisa waktu 59 menit 59 detik"},
        {1h, std::nullopt, "01:00:00", false, std::nullopt, "Sisa waktu 1 jam 0 menit 0 detik"},
        {100h, std::nullopt, "100:00:00", false, std::nullopt, "Sisa waktu 100 jam 0 menit 0 detik"},
        {0s, 60min, "00:00", true, 0.0, "Sisa waktu 0 detik"},
        {1min + 900ms, 60min, "01:00", true, 60.0 / 3600, "Sisa waktu 1 menit 0 detik"},
        {61s, 60min, "01:01", false, 61.0 / 3600, "Sisa waktu 1 menit 1 detik"},
        {30min, 60min, "30:00", false, 0.5, "Sisa waktu 30 menit 0 detik"},
        {90min, 60min, "01:30:00", false, 1.0, "Sisa waktu 1 jam 30 menit 0 detik"}, // deadline extended
        {10min, 0s, "10:00", false, std::nullopt, "Sisa waktu 10 menit 0 detik"},
    };
    // One bar serves all rows, so setTime() must also undo what an earlier row set. The 61 s row
    // follows a warning row and has to clear both the warning and its description, and the
    // progress strip has to come back after the two rows without a total.
    TimerBar bar;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TimerBar::_format(c.remaining), QString::fromLatin1(c.text));
        bar.setTime(c.remaining, c.total);
        EXPECT_EQ(bar.timeText(), QString::fromLatin1(c.text));
        EXPECT_EQ(bar.isWarning(), c.warning);
        EXPECT_EQ(bar.accessibleName(), QString::fromUtf8(c.spoken));
        EXPECT_EQ(bar.accessibleDescription().isEmpty(), !c.warning);
        // This has to be an ASSERT: a mismatch ends the test before the empty optional could be
        // dereferenced below.
        ASSERT_EQ(bar.progress().has_value(), c.progress.has_value());
        if (c.progress) {
            EXPECT_NEAR(*bar.progress(), *c.progress, 1e-9);
        }
        // isHidden() tells whether the strip itself was hidden. The bar is never shown in this
        // test, so isVisible() would be false for each row and prove nothing.
        EXPECT_EQ(bar.findChild<QWidget*>(QStringLiteral("timerProgress"))->isHidden(), !c.progress.has_value());
    }
}

TEST(QuestionCard, DrawsEachKindOfQuestionFromItsAnswer)
{
    // Declared before the card, so it is destroyed after the card that was built with it.
    PictureLoader pictures;
    QuestionCard card(pictures);
    card.resize(700, 600);
    card.show();
    std::vector<QString> answers;
    const auto record = [&](const QString& answer) {
        answers.push_back(answer);
    };

    // Header: 1-based number, type label, points rounded half away from zero.
    Question q = question(1, QStringLiteral("multiple_choice"), {QStringLiteral("A"), QStringLiteral("B")});
    // 2.5 tells the rounding rules apart: half away from zero gives 3, half to even would give 2.
    // The index passed next is 0-based, so 0 of 5 reads "Soal 1 dari 5".
    q.points = 2.5;
    card.setQuestion(q, 0, 5, record);
    EXPECT_EQ(card.headerText(), QStringLiteral("Soal 1 dari 5 \u2022 Label \u2022 3 poin"));

    // A stored answer is matched to options by exact text. "benar" does not select "Benar", and
    // "X" selects both places where it occurs, 0 and 2. A type the card does not know gets a
    // one-line field holding the answer instead of options.
    const struct {
        const char* name;
        Question q;
        std::vector<int> selected;
        bool field;
    } cases[] = {
        {"answer among options",
         question(2, QStringLiteral("multiple_choice"), {QStringLiteral("A"), QStringLiteral("B")},
                  QStringLiteral("B")),
         {1},
         false},
        {"answer not among options",
         question(3, QStringLiteral("true_false"), {QStringLiteral("Benar"), QStringLiteral("Salah")},
                  QStringLiteral("benar")),
         {},
         false},
        {"duplicate option texts",
         question(4, QStringLiteral("multiple_choice"), {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("X")},
                  QStringLiteral("X")),
         {0, 2},
         false},
        {"unknown type", question(5, QStringLiteral("matching"), {}, QStringLiteral("isi")), {}, true},
    };
    // The same card is redrawn for each row, so a row also checks that the controls and selection
    // of the row before are gone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        card.setQuestion(c.q, 1, 5, record);
        EXPECT_EQ(card.selectedOptions(), c.selected);
        // The one-line field and the essay field share the object name "answerField", so the
        // widget class in findChild() is what tells them apart.
        EXPECT_EQ(card.findChild<QLineEdit*>(QStringLiteral("answerField")) != nullptr, c.field);
        EXPECT_EQ(card.findChild<QPlainTextEdit*>(QStringLiteral("answerField")), nullptr);
    }
    // Depends on the unknown type being the last row, since its field is the one still on the
    // card.
    EXPECT_EQ(card.fieldText(), QStringLiteral("isi"));

    // Choosing calls back with the option's text; choosing it again does not withdraw it.
    answers.clear();
    card.setQuestion(question(6, QStringLiteral("multiple_choice"), {QStringLiteral("A"), QStringLiteral("B")}), 0, 5,
                     record);
    // Buttons are found in the order they were added, so radios[1] is "B". Exactly two also means
    // that no buttons from earlier questions remain under the card.
    auto radios = card.widget()->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 2);
    QTest::mouseClick(radios[1], Qt::LeftButton);
    QTest::mouseClick(radios[1], Qt::LeftButton);
    EXPECT_EQ(answers, (std::vector<QString>{QStringLiteral("B"), QStringLiteral("B")}));
    EXPECT_EQ(card.selectedOptions(), std::vector<int>{1});
    EXPECT_TRUE(radios[1]->isChecked());
    // The keyboard path must reach the same callback as the mouse, and choosing "A" must take the
    // selection away from "B".
    radios[0]->setFocus();
    QTest::keyClick(radios[0], Qt::Key_Space);
    EXPECT_EQ(answers.back(), QStringLiteral("A"));
    EXPECT_EQ(card.selectedOptions(), std::vector<int>{0});
}

TEST(QuestionCard, ChoicesAreOneStopThatArrowsMoveAndChooseAndTabLeaves)
{
    PictureLoader pictures;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    // The fields on either side give Tab somewhere to come from and somewhere to go, which shows
    // whether the choices really act as one stop.
    auto* before = new QLineEdit(&window);
    auto* card = new QuestionCard(pictures, &window);
    auto* after = new QLineEdit(&window);
    column->addWidget(before);
    column->addWidget(card);
    column->addWidget(after);
    window.resize(700, 700);
    window.show();
    // A widget only has the focus while its window is active, so the hasFocus() checks below
    // depend on this.
    QApplication::setActiveWindow(&window);
    std::vector<QString> answers;
    const std::vector<QString> options = {QStringLiteral("86"), QStringLiteral("96"), QStringLiteral("106")};
    // A rebuilt card's controls join the end of the window's tab chain; put them back between the
    // fields, as the exam screen does.
    const auto show = [&](std::optional<QString> answer) {
        // The callback only records. The chosen answer is not written back to the question, so the
        // selection seen after each arrow key is held by the card itself.
        card->setQuestion(question(1, QStringLiteral("multiple_choice"), options, std::move(answer)), 0, 5,
                          [&](const QString& a) { answers.push_back(a); });
        // Each call places one widget directly after the previous one, so the links must be made
        // from front to back: before, 86, 96, 106, after.
        QWidget* previous = before;
        for (QWidget* control : card->answerControls()) {
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
        QWidget::setTabOrder(previous, after);
    };
    // Tests the Tab bit alone because policies such as StrongFocus combine it with others. The
    // result keeps the order of answerControls(), so it can be compared with an expected list.
    const auto tabStops = [&] {
        std::vector<QWidget*> stops;
        for (QWidget* control : card->answerControls())
            if (control->focusPolicy() & Qt::TabFocus)
                stops.push_back(control);
        return stops;
    };

    // One stop: the chosen option, or the first while none is chosen; each says its letter, its
    // text and whether it is chosen.
    show(std::nullopt);
    auto controls = card->answerControls();
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(tabStops(), std::vector<QWidget*>{controls[0]});
    EXPECT_EQ(controls[1]->accessibleName(), QStringLiteral("Pilihan B: 96"));
    EXPECT_EQ(controls[1]->accessibleDescription(), QStringLiteral("Belum dipilih"));
    show(QStringLiteral("106"));
    // Fetched again because show() may have rebuilt the controls, which would leave the earlier
    // pointers stale.
    controls = card->answerControls();
    EXPECT_EQ(tabStops(), std::vector<QWidget*>{controls[2]});
    EXPECT_EQ(controls[2]->accessibleDescription(), QStringLiteral("Dipilih"));

    // Tab comes in on the chosen one; the arrows move and choose, wrapping round; Tab leaves.
    before->setFocus();
    // Focus may arrive only after the window system has activated the window, so wait for it
    // before sending Tab.
    ASSERT_TRUE(spinUntil([&] { return before->hasFocus(); }, 5000));
    QTest::keyClick(before, Qt::Key_Tab);
    // The first two options come earlier in the tab chain, but Tab passes over them because only
    // the chosen one accepts it.
    ASSERT_TRUE(controls[2]->hasFocus());
    // Down and Right go forward, Up and Left go back. From index 2: Down wraps to 0, Right goes to
    // 1, Up to 0, Left wraps to 2, Up to 1.
    const struct {
        Qt::Key key;
        int lands;
    } moves[] = {{Qt::Key_Down, 0}, {Qt::Key_Right, 1}, {Qt::Key_Up, 0}, {Qt::Key_Left, 2}, {Qt::Key_Up, 1}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.lands);
        // The key goes to whichever widget has the focus, so each move starts where the last one
        // landed and the rows cannot be reordered on their own.
        QTest::keyClick(QApplication::focusWidget(), m.key);
        EXPECT_TRUE(controls[static_cast<size_t>(m.lands)]->hasFocus());
        EXPECT_EQ(answers.back(), options[static_cast<size_t>(m.lands)]);
        EXPECT_EQ(card->selectedOptions(), std::vector<int>{m.lands});
        // The tab stop must travel with the choice, otherwise Tab would later return to an option
        // that is no longer chosen.
        EXPECT_EQ(tabStops(), std::vector<QWidget*>{controls[static_cast<size_t>(m.lands)]});
    }
    // Index 1 is chosen now, with an option on each side. Tab must skip index 2, and going back
    // must stop at 1 and then skip index 0.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_TRUE(controls[1]->hasFocus());
    QTest::keyClick(controls[1], Qt::Key_Backtab);
    EXPECT_TRUE(before->hasFocus());
    // Five arrow keys, five answers: neither drawing the card nor moving in and out with Tab may
    // report one.
    EXPECT_EQ(answers.size(), std::size(moves));
}

TEST(QuestionCard, EssayKeepsItsOwnTextAndTheCursorWhileRedrawn)
{
    PictureLoader pictures;
    QuestionCard card(pictures);
    card.resize(700, 600);
    card.show();
    Question first = question(1, QStringLiteral("essay"), {}, QStringLiteral("satu"));
    Question second = question(2, QStringLiteral("essay"));
    QString last;
    // Writes the typed text back into the question, so each later redraw with `first` passes the
    // same text the field already holds.
    const auto record = [&](const QString& answer) {
        last = answer;
        first.yourAnswer = answer;
    };
    card.setQuestion(first, 0, 2, record);
    // This pointer is used again after the redraws, so redrawing the same question must keep the
    // same widget rather than build a new one.
    auto* field = card.findChild<QPlainTextEdit*>(QStringLiteral("answerField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("satu"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Tulis jawaban Anda di sini..."));
    EXPECT_GE(field->height(), field->fontMetrics().lineSpacing() * 8);

    // Type in the middle; the next ticks redraw the same question and must leave the cursor.
    field->setFocus();
    // textCursor() returns a copy, so moving it has no effect until setTextCursor(). Position 2
    // lies between "sa" and "tu", so typing "xy" gives "saxytu" with the cursor at 4.
    QTextCursor cursor = field->textCursor();
    cursor.setPosition(2);
    field->setTextCursor(cursor);
    QTest::keyClicks(field, QStringLiteral("xy"));
    EXPECT_EQ(last, QStringLiteral("saxytu"));
    // Setting the text again on a redraw would move the cursor to the start, and the user's next
    // key would land in the wrong place.
    for (int tick = 0; tick < 3; ++tick)
        card.setQuestion(first, 0, 2, record);
    EXPECT_EQ(field->textCursor().position(), 4);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("saxytu"));

    // Another essay shows its own (empty) answer, then the first one's again.
    card.setQuestion(second, 1, 2, record);
    EXPECT_EQ(card.fieldText(), QString());
    // The typed text comes back because `record` stored it in `first`. From here the test asks the
    // card for its text and leaves `field` alone, as showing another question may replace that
    // widget.
    card.setQuestion(first, 0, 2, record);
    EXPECT_EQ(card.fieldText(), QStringLiteral("saxytu"));
}

TEST(QuestionCard, UnreachablePicturesShowTheBoxForTheQuestionAndNothingForOptions)
{
    PictureLoader pictures;
    QuestionCard card(pictures);
    card.resize(700, 900);
    card.show();
    Question q =
        question(1, QStringLiteral("multiple_choice"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")});
    q.imageUrl = refusedAddress(QStringLiteral("/media/soal.png"));
    // Details are matched to options by text. "A" stands at 0 and 2 and "B" has no detail, so
    // three options give two pictures.
    q.optionsDetail = {{QStringLiteral("A"), refusedAddress(QStringLiteral("/media/a.png"))},
                       {QStringLiteral("A"), QStringLiteral("http://127.0.0.1:1/second.png")}};
    card.setQuestion(q, 0, 1, [](const QString&) {});
    NetworkPicture* picture = card.questionPicture();
    ASSERT_NE(picture, nullptr);
    // The loading state must be checked before the first spinUntil(): the refusal is only
    // delivered once the event loop runs.
    EXPECT_EQ(picture->state(), NetworkPicture::State::loading);
    EXPECT_TRUE(picture->findChild<QWidget*>(QStringLiteral("pictureLoading"))->isVisible());
    // Both "A" options take the first matching detail's picture.
    const auto options = card.optionPictures();
    ASSERT_EQ(options.size(), 2u);

    ASSERT_TRUE(spinUntil([&] { return picture->state() == NetworkPicture::State::failed; }, 20000));
    EXPECT_TRUE(picture->isVisible());
    // A failed question picture keeps its place and says so, because the question may depend on
    // it.
    EXPECT_EQ(picture->height(), 120);
    auto* failed = picture->findChild<QWidget*>(QStringLiteral("pictureFailed"));
    ASSERT_TRUE(failed && failed->isVisible());
    const auto texts = failed->findChildren<QLabel*>();
    // The box may hold several labels, so it is enough that one of them carries the message.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](QLabel* label) {
        return label->text() == QStringLiteral("Gambar soal tidak dapat dimuat");
    }));
    // Each option loads on its own, so the failure of the question's picture does not mean these
    // have finished.
    ASSERT_TRUE(spinUntil(
        [&] {
            return std::all_of(options.begin(), options.end(),
                               [](NetworkPicture* p) { return p->state() == NetworkPicture::State::failed; });
        },
        20000));
    for (NetworkPicture* option : options)
        EXPECT_FALSE(option->isVisible());
}

// Pictures are decoded at the height they are shown at, and one whose header claims more pixels
// than the cap is never decoded (a small file can claim a huge picture).
TEST(PictureLoader, DecodesAtTheShownHeightWithinThePixelCap)
{
    // Encodes in memory, so decode() gets the bytes of a real PNG without any file on disk.
    const auto png = [](QImage image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    QImage small(200, 100, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    // One bit per pixel keeps the 42 million pixels at about 5 MB here, where 32-bit pixels would
    // take 168 MB.
    QImage huge(7000, 6000, QImage::Format_Mono); // 42 megapixels in a few kilobytes
    // A new QImage has undefined pixels. One even value makes the content predictable and lets PNG
    // shrink it to a small file.
    huge.fill(0);
    // Only the height is given and the width follows the shape of the picture: 200x100 becomes
    // 100x50 at height 50 and 600x300 at height 300.
    const struct {
        const char* name;
        QByteArray bytes;
        int height;
        QSize expected; // invalid: no picture
    } cases[] = {
        {"scaled down", png(small), 50, {100, 50}},
        {"scaled up", png(small), 300, {600, 300}},
        {"over the pixel cap", png(huge), 120, {}},
        {"not a picture", QByteArray("<html>bukan gambar</html>"), 120, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = PictureLoader::decode(c.bytes, c.height);
        // A null image reports a size of 0x0, while the default QSize in the table is -1x-1, so
        // null has to be mapped before comparing.
        EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.expected);
    }
}

// From the reference exam server: a picture arrives decoded at its height; one served larger than
// the byte cap is not read and counts as a picture that cannot be had.
TEST(PictureLoader, ServerPicturesWithinTheByteCap)
{
    test::ExamServerProcess server;
    PictureLoader loader;
    // The optional tells "no reply yet" from "replied with a null image", which is how a failed
    // load arrives. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    const auto load = [&](const std::string& path) {
        QObject context;
        std::optional<QImage> result;
        loader.load(QString::fromStdString(server.rootUrl() + path), 120, &context,
                    [&](const QImage& image) { result = image; });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }, 20000)) << path;
        return result.value_or(QImage());
    };
    const QImage shown = load("/media/soal_grafik.png");
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.height(), 120);

    // The body is one byte over the cap. Status 200 makes sure the null image does not come from
    // an HTTP error.
    server.setFault(test::ExamServerProcess::statusFault(
        "/media/opsi_biru.png", 200, std::string(static_cast<std::size_t>(PictureLoader::kMaxPictureBytes) + 1, 'x')));
    EXPECT_TRUE(load("/media/opsi_biru.png").isNull());
    server.clearFaults();
    EXPECT_FALSE(load("/media/opsi_biru.png").isNull()); // a failure is not kept
}

TEST(ViolationDialog, TextsByTypeAndOnlyItsButtonClosesIt)
{
    // Types are compared exactly, so "APP_SWITCH" gets the same general sentence as an empty type.
    // The count 12345 must appear without digit grouping.
    const struct {
        QString type;
        int count;
        const char* lead;
    } cases[] = {
        {QStringLiteral("app_switch"), 1, "Anda terdeteksi berpindah ke aplikasi lain"},
        {QStringLiteral("fullscreen_exit"), 2, "Anda terdeteksi keluar dari mode layar penuh"},
        {QString(), 3, "Pelanggaran keamanan terdeteksi"},
        {QStringLiteral("APP_SWITCH"), 12345, "Pelanggaran keamanan terdeteksi"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ViolationDialog::message(c.type, c.count),
                  QString::fromLatin1(c.lead) +
                      QStringLiteral(" selama ujian berlangsung.\n\nKejadian ini telah dicatat (pelanggaran ke-%1). "
                                     "Tetaplah di layar ujian hingga selesai.")
                          .arg(c.count));
    }

    QWidget screen;
    screen.show();
    // QPointer turns null when the dialog is deleted, which is how the end of this test sees that
    // it has gone.
    QPointer<ViolationDialog> dialog = ViolationDialog::show(&screen, QStringLiteral("app_switch"), 1);
    ASSERT_TRUE(spinUntil([&] { return dialog->isVisible(); }, 5000));
    EXPECT_EQ(QApplication::activeModalWidget(), dialog.data());
    // A further violation updates the dialog that is already open, so the text must change in
    // place.
    dialog->setViolation(QStringLiteral("fullscreen_exit"), 2);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("violationMessage"))->text(),
              ViolationDialog::message(QStringLiteral("fullscreen_exit"), 2));

    // Escape and a close request leave it open.
    QTest::keyClick(dialog.data(), Qt::Key_Escape);
    dialog->close();
    // Gives a delayed close or deletion time to happen. Without it the next check could pass
    // before the dialog had disappeared.
    spinFor(50);
    ASSERT_TRUE(dialog && dialog->isVisible());

    auto* button = dialog->findChild<QPushButton*>(QStringLiteral("violationAcknowledge"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Saya Mengerti"));
    QTest::mouseClick(button, Qt::LeftButton);
    // Deletion may happen only when the event loop runs, so wait for the pointer to clear instead
    // of checking it right after the click.
    ASSERT_TRUE(spinUntil([&] { return dialog.isNull(); }, 5000));
}

TEST(ExamSecurityMixin, LifecycleStatesRaiseAppSwitchOnlyForInactiveAndPaused)
{
    NullWindowManager windows;
    RecordingWatch watch(windows);
    watch.stopMonitoring(); // without a start: nothing
    // Suspended is the "paused" of the test's name. Hidden raises nothing.
    const struct {
        Qt::ApplicationState state;
        bool raises;
    } cases[] = {
        {Qt::ApplicationInactive, true},
        {Qt::ApplicationSuspended, true},
        {Qt::ApplicationHidden, false},
        {Qt::ApplicationActive, false},
    };
    for (const auto& c : cases) {
        watch.raised.clear();
        // Called directly, this raises at once and without monitoring having been started, so no
        // waiting is needed before the comparison.
        watch.didChangeAppLifecycleState(c.state);
        EXPECT_EQ(watch.raised, c.raises ? QStringList{QStringLiteral("app_switch")} : QStringList{}) << c.state;
    }
    watch.raised.clear();
    watch.startMonitoring();
    // A second start must not connect to the signal again, or one change of state would be
    // reported twice.
    watch.startMonitoring();
    EXPECT_TRUE(watch.isMonitoring());
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive); // no window of ours has the focus
    EXPECT_TRUE(spinUntil([&] { return watch.raised.size() == 1; }, 5000));
    // Waits past the settling time, with 100 ms to spare, so that a second report from the double
    // start would have arrived before the count is checked.
    spinFor(ExamSecurityMixin::kSettleMs + 100);
    EXPECT_EQ(watch.raised.size(), 1);
    // No event loop runs between this signal and stopMonitoring(), so the check is still pending
    // when it is cancelled. The count must stay at the 1 from before.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    watch.stopMonitoring(); // a check still settling is dropped
    spinFor(ExamSecurityMixin::kSettleMs + 100);
    EXPECT_EQ(watch.raised.size(), 1);
}

TEST(TimeWarnings, FiveMinutesAndOneMinuteEachOnceAndOnlyTheLatestWhenOpenedLate)
{
    using std::chrono::seconds;
    const QString five = TimeWarnings::fiveMinutesText(5);
    const QString one = TimeWarnings::lastMinuteText();
    // In the whole exam, 300 gives the first warning and 60 the second, while 299 and 59 stay
    // silent. At 200 seconds, 3 min 20 s is rounded up to 4 minutes. At 45 only the last-minute
    // text appears, and at 0 nothing does. Moving up to 900 does not rearm the five-minute
    // warning, so the second 290 is silent.
    const struct {
        const char* name;
        std::vector<seconds> ticks;
        std::vector<QString> shown; // in order
    } cases[] = {
        {"a whole exam",
         {seconds(302), seconds(301), seconds(300), seconds(299), seconds(61), seconds(60), seconds(59), seconds(0)},
         {five, one}},
        {"opened with 3 min 20 s left",
         {seconds(200), seconds(199), seconds(60)},
         {TimeWarnings::fiveMinutesText(4), one}},
        {"opened in the last minute", {seconds(45), seconds(44)}, {one}},
        {"opened with time up", {seconds(0)}, {}},
        {"deadline moved back after the five-minute mark", {seconds(290), seconds(900), seconds(290)}, {five}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each row, because it remembers which warnings were given.
        TimeWarnings warnings;
        std::vector<QString> shown;
        for (seconds tick : c.ticks)
            if (auto w = warnings.check(tick))
                shown.push_back(w->text);
        EXPECT_EQ(shown, c.shown);
    }
    TimeWarnings warnings;
    // Both calls are dereferenced unchecked, which relies on 300 and 60 each being the first tick
    // to reach its mark on this object.
    EXPECT_EQ(warnings.check(seconds(300))->background, QColor::fromRgba(AppTheme::kWarning));
    EXPECT_EQ(warnings.check(seconds(60))->background, QColor::fromRgba(AppTheme::kError));
}

TEST(Accessibility, ChoiceLettersAndSpokenDurations)
{
    // Indexes start at 0. After "Z" at 25 the letters continue as spreadsheet columns do, with
    // "AA" at 26.
    const std::pair<int, const char*> letters[] = {{0, "A"}, {3, "D"}, {25, "Z"}, {26, "AA"}, {27, "AB"}};
    for (const auto& [index, letter] : letters)
        EXPECT_EQ(a11y::choiceLetter(index), QString::fromLatin1(letter));
    // Leading units that are zero are left out, but zeros after the first spoken unit stay: 3600
    // gives "1 jam 0 menit 0 detik". Negative time is spoken as zero.
    const std::pair<long long, const char*> spoken[] = {{0, "0 detik"},
                                                        {59, "59 detik"},
                                                        {60, "1 menit 0 detik"},
                                                        {3599, "59 menit 59 detik"},
                                                        {3600, "1 jam 0 menit 0 detik"},
                                                        {3661, "1 jam 1 menit 1 detik"},
                                                        {-5, "0 detik"}};
    for (const auto& [s, text] : spoken)
        EXPECT_EQ(a11y::spokenDuration(s), QString::fromLatin1(text));
}
