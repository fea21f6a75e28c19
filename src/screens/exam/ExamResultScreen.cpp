/*
 * Shows a student the outcome of one exam, or a message while there is none. The constructor
 * builds a stack of three pages: a spinner, a text and a scroll area. After the first frame
 * _load() waits for the result and the receipt, stores both and calls redraw(), which alone
 * chooses the page from _loading, _result and _receipt. For a result, redraw() has buildResult()
 * make a fresh tree of widgets, a summary on top and one card for each question below. Providers
 * not passed to the constructor are taken from the application shell.
 */
#include "screens/exam/ExamResultScreen.h"

#include "app/VexaClientApp.h"
#include "base/UiTexts.h"
#include "providers/AuthProvider.h"
#include "providers/ExamListProvider.h"
#include "services/Detached.h"
#include "widgets/AppBarButton.h"
#include "widgets/MaterialIcons.h"
#include "widgets/NetworkPicture.h"
#include "widgets/Spinner.h"
#include "widgets/TextSize.h"
#include "widgets/ThemeColors.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace vexa {

namespace {
constexpr char16_t kClose = 0xe5cd;

QLabel* textLabel(const QString& text, QWidget* parent, const QString& objectName = {})
{
    // A QLabel guesses the format of its text by default, so a question such as "What does
    // <b>x</b> do?" would lose its tags and turn bold. Plain text shows it as written. Wrapping
    // matters as well, since the result page has no horizontal scroll bar.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}
} // namespace

// Both providers may be null; _load() then looks them up in the shell each time it runs.
ExamResultScreen::ExamResultScreen(qint64 quizId, ExamListProvider* results, AuthProvider* auth, QWidget* parent)
    : Screen(parent)
    , _quizId(quizId)
    , _results(results)
    , _auth(auth)
{
    setObjectName(QStringLiteral("examResultScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QFrame(this);
    bar->setProperty("role", QStringLiteral("appBar"));
    bar->setFixedHeight(56);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 0, 8, 0);
    barRow->addWidget(new QLabel(texts::examResult, bar), 1);
    auto* close = new AppBarButton(kClose, texts::close, "resultCloseButton", bar);
    connect(close, &QToolButton::clicked, this, [this] {
        // Back to the first screen of the history (the exam list), closing all above it.
        VexaClientApp* shell = app();
        if (!shell)
            return;
        // A copy, so that removing screens from the shell cannot disturb the iteration.
        const auto history = shell->history();
        // Runs from the top screen down. For a history of list, exam and result it removes the
        // result, then the exam, and leaves the list. An empty history never enters the loop, so
        // front() is not called on it.
        for (auto it = history.crbegin(); it != history.crend(); ++it)
            if (*it != history.front())
                shell->remove(*it);
    });
    barRow->addWidget(close);
    column->addWidget(bar);
    // The one way on: a student at the keyboard starts on it and leaves with Space.
    close->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(close);

    _pages = new QStackedWidget(this);
    _loadingPage = new QWidget(_pages);
    auto* loadingColumn = new QVBoxLayout(_loadingPage);
    loadingColumn->addWidget(new Spinner(Spinner::kLarge, {}, _loadingPage), 0, Qt::AlignCenter);
    _pages->addWidget(_loadingPage);
    _noResult = textLabel(texts::result::noResult, _pages, QStringLiteral("noResultText"));
    _noResult->setAlignment(Qt::AlignCenter);
    _noResult->setProperty("role", QStringLiteral("muted"));
    _noResult->setContentsMargins(24, 24, 24, 24);
    _pages->addWidget(_noResult);
    _resultPage = new QScrollArea(_pages);
    _resultPage->setAccessibleName(texts::examResult); // it takes the focus: named for screen readers
    _resultPage->setObjectName(QStringLiteral("resultList"));
    // The content takes the width of the viewport, which lets the labels wrap. With the horizontal
    // bar switched off, anything that cannot shrink to that width is cut off.
    _resultPage->setWidgetResizable(true);
    _resultPage->setFrameShape(QFrame::NoFrame);
    _resultPage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _pages->addWidget(_resultPage);
    column->addWidget(_pages, 1);
    redraw();
}

// The earlier result is dropped and a new load started without waiting for it; _load() itself
// brings up the spinner.
void ExamResultScreen::afterFirstFrame()
{
    _result.reset();
    startDetached(_load(), "[ExamResultScreen] load");
}

QCoro::Task<> ExamResultScreen::_load()
{
    QPointer<ExamResultScreen> self(this);
    _loading = true;
    redraw();
    std::optional<ExamResult> result;
    std::optional<QString> receipt;
    // A provider given to the constructor wins over the shell's. With neither, the pointer stays
    // null, nothing is fetched and the screen ends on the "no result" text.
    AuthProvider* auth = _auth ? _auth : (app() ? &app()->authProvider() : nullptr);
    ExamListProvider* results = _results ? _results : (app() ? &app()->examListProvider() : nullptr);
    // A copy of the student, so the id used in both requests stays the same even if the signed-in
    // student changes during a wait.
    const std::optional<Student> student = auth ? auth->student() : std::nullopt;
    if (student && results) {
        try {
            result = co_await results->fetchResult(student->id, _quizId);
        } catch (const std::exception& error) {
            // Shown as "not yet available": the close button must lead on, never a spinner for ever.
            qWarning() << "[ExamResultScreen] fetchResult:" << error.what();
        }
        // A try block of its own: a failed result does not keep the receipt from being fetched,
        // and a failed receipt does not cost a result already in hand.
        try {
            receipt = co_await results->receipt(student->id, _quizId);
        } catch (const std::exception& error) {
            qWarning() << "[ExamResultScreen] receipt:" << error.what();
        }
    }
    // The pointer is tested first, because isShown() may only be called on a screen that still
    // exists. For a screen no longer shown, what was fetched is dropped.
    if (!self || !isShown())
        co_return;
    _result = std::move(result);
    _receipt = std::move(receipt);
    _loading = false;
    if (_receipt)
        qInfo().noquote() << QStringLiteral("[ExamResultScreen] receipt of exam %1: %2").arg(_quizId).arg(*_receipt);
    if (_result)
        qInfo().noquote() << QStringLiteral("[ExamResultScreen] result of exam %1: score %2 of %3, %4 questions")
                                 .arg(_quizId)
                                 .arg(_result->score ? QString::number(*_result->score) : QStringLiteral("-"))
                                 .arg(_result->maxScore ? QString::number(*_result->maxScore) : QStringLiteral("-"))
                                 .arg(_result->questions.size());
    else
        qInfo().noquote() << QStringLiteral("[ExamResultScreen] result of exam %1 not available yet").arg(_quizId);
    redraw();
}

// Loading comes before everything else, so a result already held stays hidden while a new load
// runs. It is called again after each change of the three fields it reads.
void ExamResultScreen::redraw()
{
    if (_loading) {
        _pages->setCurrentWidget(_loadingPage);
        return;
    }
    if (!_result) {
        // Without a result the receipt can still be known, and it is then added as a second
        // paragraph. The label is plain text, so the two line breaks show as a blank line.
        _noResult->setText(_receipt
                               ? texts::result::noResult + QStringLiteral("\n\n") + texts::result::receipt(*_receipt)
                               : texts::result::noResult);
        _pages->setCurrentWidget(_noResult);
        return;
    }
    // The scroll area takes ownership and deletes the content it held before, so no pointer into
    // an earlier result page may be kept across a redraw.
    _resultPage->setWidget(buildResult(*_result));
    _pages->setCurrentWidget(_resultPage);
}

QString ExamResultScreen::whole(double value)
{
    // Rounds to the nearest whole number, halves away from zero: 82.4 gives "82" and 82.5 gives
    // "83".
    return QString::number(static_cast<long long>(std::llround(value)));
}

// The returned widget has no parent, so the caller must give it an owner; redraw() hands it to the
// scroll area. The result is read only during the call, and the receipt comes from the member
// _receipt.
QWidget* ExamResultScreen::buildResult(const ExamResult& result)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);

    auto* summary = new QFrame(content);
    summary->setObjectName(QStringLiteral("resultSummary"));
    summary->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background to this frame, and the second rule turns the labels
    // inside it white. QColor::name() writes #rrggbb without the alpha, so the fill is opaque.
    summary->setStyleSheet(QStringLiteral("#resultSummary { background: %1; border-radius: 16px; } "
                                          "#resultSummary QLabel { color: white; background: transparent; }")
                               .arg(QColor::fromRgba(AppTheme::kPrimary).name()));
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(20, 24, 20, 24);
    const auto centred = [summary, summaryColumn](const QString& text, const QString& name, int points, bool bold,
                                                  bool faint, bool italic) {
        auto* label = textLabel(text, summary, name);
        label->setAlignment(Qt::AlignCenter);
        // Style sheet, not setFont: the theme's sheet sizes every widget's font.
        QString style;
        // A point is 4/3 of a pixel at 96 dpi, and the + 1 makes the integer division round to the
        // nearest: 18 gives 73 / 3 = 24, 48 gives 193 / 3 = 64 and 11 gives 45 / 3 = 15. Zero
        // points leave the size to the theme.
        if (points > 0)
            setTextPx(label, (points * 4 + 1) / 3); // points at 96 dpi
        if (bold)
            style += QStringLiteral("font-weight: 700;");
        if (italic)
            style += QStringLiteral("font-style: italic;");
        // White at 179 / 255, about 70 percent. A label's own style sheet takes precedence over
        // the white set by the summary frame's.
        if (faint)
            style += QStringLiteral("color: rgba(255, 255, 255, 179);");
        label->setStyleSheet(style);
        summaryColumn->addWidget(label);
    };
    centred(result.title, QStringLiteral("resultTitle"), 18, true, false, false);
    // The score and the maximum can be absent independently; each gap shows texts::noValue. The
    // score is rounded by whole(), the maximum is printed as it is.
    centred(result.score ? whole(*result.score) : texts::noValue, QStringLiteral("resultScore"), 48, true, false,
            false);
    centred(texts::result::outOf(result.maxScore ? QString::number(*result.maxScore) : texts::noValue),
            QStringLiteral("resultMax"), 0, false, true, false);
    if (result.hasPendingManual)
        centred(texts::result::essaysPending, QStringLiteral("resultPending"), 0, false, true, true);
    // What the student can quote to a teacher, who compares it with the server's.
    if (_receipt)
        centred(texts::result::receipt(*_receipt), QStringLiteral("resultReceipt"), 0, true, false, false);
    column->addWidget(summary);

    for (size_t i = 0; i < result.questions.size(); ++i) {
        const ExamResultQuestion& question = result.questions[i];
        auto* card = new QFrame(content);
        card->setObjectName(QStringLiteral("reviewCard"));
        card->setProperty("role", QStringLiteral("card"));
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(16, 14, 16, 14);
        cardColumn->setSpacing(8);

        auto* head = new QHBoxLayout;
        // Numbered by position in the result, from 1.
        auto* number = new QLabel(QString::number(i + 1), card);
        number->setObjectName(QStringLiteral("reviewNumber"));
        number->setAlignment(Qt::AlignCenter);
        number->setFixedSize(28, 28);
        // Three states: no verdict is grey, right is the success colour, wrong is the error
        // colour. The empty case has to come first, because reading an empty optional is
        // undefined.
        const QColor verdict = !question.isCorrect   ? QColor::fromRgba(ThemeColors::kGrey)
                               : *question.isCorrect ? QColor::fromRgba(AppTheme::kSuccess)
                                                     : QColor::fromRgba(AppTheme::kError);
        // Also kept as a QColor on the widget, where it can be read without parsing the style
        // sheet.
        number->setProperty("verdictColour", verdict);
        // The radius of 14 is half the fixed size of 28, which makes the badge a circle; change
        // the two together.
        number->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 14px; "
                                             "font-weight: 700; }")
                                  .arg(verdict.name()));
        auto* type = textLabel(question.typeLabel, card);
        type->setProperty("role", QStringLiteral("muted"));
        // Both numbers are rounded separately, so 2.5 points out of 5 reads "3 / 5". Points not
        // yet given show texts::noValue before the slash.
        auto* points = textLabel((question.pointsEarned ? whole(*question.pointsEarned) : texts::noValue) +
                                     QStringLiteral(" / ") + whole(question.points),
                                 card, QStringLiteral("reviewPoints"));
        // textLabel() turns wrapping on; here it would let the points break at the spaces around
        // the slash when the type label needs the width.
        points->setWordWrap(false);
        head->addWidget(number);
        head->addWidget(type, 1);
        head->addWidget(points);
        cardColumn->addLayout(head);

        auto* text = textLabel(question.questionText, card, QStringLiteral("reviewQuestion"));
        text->setStyleSheet(QStringLiteral("font-weight: 600;"));
        cardColumn->addWidget(text);
        // An absent address and an empty one both mean that there is no picture, and the card then
        // has no gap for it.
        if (question.imageUrl && !question.imageUrl->isEmpty()) {
            NetworkPicture::Look look;
            look.height = 160;
            cardColumn->addWidget(new NetworkPicture(_pictures, *question.imageUrl, look, card));
        }
        // Only an absent answer becomes the "not answered" text; an empty string is shown as
        // given.
        cardColumn->addWidget(
            textLabel(texts::result::yourAnswer(question.yourAnswer.value_or(texts::result::notAnswered)), card,
                      QStringLiteral("reviewAnswer")));
        if (question.correctAnswer)
            cardColumn->addWidget(textLabel(texts::result::correctAnswer(*question.correctAnswer), card,
                                            QStringLiteral("reviewCorrect")));
        if (question.correctAnswerImage && !question.correctAnswerImage->isEmpty()) {
            NetworkPicture::Look look;
            look.height = 100;
            cardColumn->addWidget(new NetworkPicture(_pictures, *question.correctAnswerImage, look, card));
        }
        if (question.explanation && !question.explanation->isEmpty()) {
            auto* explanation =
                textLabel(texts::result::explanation(*question.explanation), card, QStringLiteral("reviewExplanation"));
            explanation->setProperty("role", QStringLiteral("muted"));
            explanation->setStyleSheet(QStringLiteral("font-style: italic;"));
            cardColumn->addWidget(explanation);
        }
        column->addWidget(card);
    }
    // Takes up the spare height, so that a few cards stay together at the top of a tall window
    // instead of spreading over it.
    column->addStretch();
    return content;
}

} // namespace vexa
