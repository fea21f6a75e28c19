/*
 * Shows one exam question with its answer controls and reports each answer through a callback.
 * setQuestion rebuilds the widgets only when something other than the answer has changed, then
 * syncAnswer writes the stored answer into the controls. Clicks and arrow keys on options meet in
 * choose, which stores the answer, reports it and syncs again; the text fields report straight
 * from their edit signals. The lock is kept apart from the question, so it survives a rebuild.
 */
#include "widgets/QuestionCard.h"

#include "base/UiTexts.h"
#include "widgets/Accessibility.h"
#include "widgets/NetworkPicture.h"
#include "widgets/TextSize.h"
#include "widgets/ThemeColors.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace vexa {

namespace {
// The student's answer is left out on purpose: a changed answer must not rebuild the card, which
// would lose focus, cursor and scroll position.
bool sameQuestion(const Question& a, const Question& b)
{
    return a.id == b.id && a.questionText == b.questionText && a.questionType == b.questionType &&
           a.typeLabel == b.typeLabel && a.imageUrl == b.imageUrl && a.options == b.options &&
           a.optionsDetail == b.optionsDetail && a.points == b.points;
}
} // namespace

// A choice: radio button and text, tinted while selected; the whole card takes the click.
class QuestionCard::OptionCard : public QFrame {
public:
    // `detail` may be null and is read only during construction; the card keeps no pointer to it.
    OptionCard(const QString& letter, const QString& text, const OptionItem* detail, PictureLoader& pictures,
               std::function<void()> onChoose, QWidget* parent)
        : QFrame(parent)
        , _onChoose(std::move(onChoose))
    {
        setObjectName(QStringLiteral("optionCard"));
        setAttribute(Qt::WA_StyledBackground);
        setCursor(Qt::PointingHandCursor);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        _radio = new QRadioButton(this);
        a11y::setRole(_radio, QAccessible::RadioButton);
        // The button's own exclusivity reaches only radios with the same parent, and each one here
        // sits in its own card. syncAnswer keeps the choices consistent instead.
        _radio->setAutoExclusive(false);
        _radio->setAccessibleName(texts::widgets::option(letter, text));
        _radio->setFixedWidth(24);
        auto* title = new QLabel(text, this);
        title->setWordWrap(true);
        title->setTextFormat(Qt::PlainText);
        row->addWidget(_radio, 0, Qt::AlignTop);
        row->addWidget(title, 1);
        column->addLayout(row);
        if (detail && detail->imageUrl && !detail->imageUrl->isEmpty()) {
            NetworkPicture::Look look;
            // No loading or failure height is set, so an option's picture takes no room until it
            // has arrived, and none if it fails.
            look.height = 120;
            // Lines the picture up with the option's text: 24 for the radio and 12 for the row's
            // spacing make 36.
            look.indent = 48 - 12;
            _picture = new NetworkPicture(pictures, *detail->imageUrl, look, this);
            column->addWidget(_picture);
        }
        // The click is ours: the button must not toggle itself off.
        QObject::connect(_radio, &QRadioButton::clicked, this, [this] { _onChoose(); });
        _radio->installEventFilter(this);
        paintSelected(false);
    }

    QRadioButton* radio() const { return _radio; }

    void setSelected(bool selected)
    {
        // Compares with the button rather than _selected, as the two can differ: a click on the
        // chosen option has already unchecked the button when _onChoose runs, and this checks it
        // again.
        if (_radio->isChecked() != selected)
            _radio->setChecked(selected);
        const QString state = selected ? texts::widgets::selected : texts::widgets::notSelected;
        if (_radio->accessibleDescription() != state)
            _radio->setAccessibleDescription(state);
        // Setting a style sheet makes Qt style the card and its children again, so it is done only
        // when the look changes.
        if (selected != _selected)
            paintSelected(selected);
    }
    bool isSelected() const { return _selected; }
    NetworkPicture* picture() const { return _picture; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Releasing outside the card leaves the answer alone, so a press can be taken back by
        // dragging away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _onChoose();
    }

    // The radio's own focus mark is a faint ring; a student at the keyboard must see which
    // choice Space would take, so the whole card shows it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event is only noted here; the radio still handles its focus itself.
        if (watched == _radio && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            _focused = event->type() == QEvent::FocusIn;
            paintSelected(_selected);
        }
        return QFrame::eventFilter(watched, event);
    }

private:
    void paintSelected(bool selected)
    {
        _selected = selected;
        const QString style = _focused ? QStringLiteral("dashed") : QStringLiteral("solid");
        // The plain card has a 1px border and a 1px margin, the marked one a 2px border, so the
        // content does not shift when the mark comes or goes.
        const QString card =
            selected || _focused
                ? QStringLiteral("#optionCard { background: %1; border: 2px %3 %2; border-radius: 12px; }")
                      .arg(selected ? ThemeColors::rgba(QColor::fromRgba(ThemeColors::kPrimary), 0.12)
                                    : QStringLiteral("transparent"),
                           ThemeColors::name(ThemeColors::kPrimary), style)
                : QStringLiteral("#optionCard { background: transparent; border: 1px solid %1; "
                                 "border-radius: 12px; margin: 1px; }")
                      .arg(ThemeColors::name(ThemeColors::kNeutral));
        // The platform's radio is a white disc on a dark page, which reads as chosen: an accent
        // ring with a dot when chosen, a grey ring otherwise, in both looks.
        const QString radio =
            QStringLiteral("QRadioButton::indicator { width: 16px; height: 16px; border-radius: 10px; "
                           "border: 2px solid %1; background: transparent; }"
                           "QRadioButton::indicator:checked { border-color: %2; background: qradialgradient("
                           "cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 %2, stop:0.55 %2, "
                           "stop:0.6 transparent, stop:1 transparent); }")
                .arg(ThemeColors::name(ThemeColors::kExamMuted), ThemeColors::name(ThemeColors::kPrimary));
        setStyleSheet(card + radio);
    }

    std::function<void()> _onChoose;
    QRadioButton* _radio;
    NetworkPicture* _picture = nullptr;
    bool _selected = true;
    bool _focused = false;
};

QuestionCard::QuestionCard(PictureLoader& pictures, QWidget* parent)
    : QScrollArea(parent)
    , _pictures(pictures)
{
    setObjectName(QStringLiteral("questionCard"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The answer controls take the keyboard; the frame itself would be a stop that shows nothing.
    setFocusPolicy(Qt::NoFocus);
}

bool QuestionCard::isChoice() const
{
    return _question.questionType == QLatin1String("multiple_choice") ||
           _question.questionType == QLatin1String("true_false");
}

// The callback is replaced on every call, even when the widgets stay, because their handlers read
// _onAnswer at the time of the edit. Writing the answer in does not call it, so showing a question
// never reports an answer.
void QuestionCard::setQuestion(const Question& question, int index, int total, AnswerCallback onAnswer)
{
    _onAnswer = std::move(onAnswer);
    // Must come before the members are overwritten, since it compares the new values with those on
    // screen.
    const bool rebuild = !_built || index != _index || total != _total || !sameQuestion(question, _question);
    _question = question;
    _index = index;
    _total = total;
    if (rebuild)
        build();
    syncAnswer();
}

void QuestionCard::build()
{
    _built = true;
    // These point into the old content, which setWidget deletes further down; controls that the
    // new question lacks must stay null, because the other methods choose their path by them.
    _options.clear();
    _essay = nullptr;
    _line = nullptr;
    _picture = nullptr;
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("questionContent"));
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(14);

    _header = new QLabel(headerText(), _content);
    _header->setObjectName(QStringLiteral("questionHeader"));
    _header->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600;").arg(ThemeColors::name(ThemeColors::kExamMuted)));
    column->addWidget(_header);

    auto* text = new QLabel(_content);
    text->setObjectName(QStringLiteral("questionText"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::NoTextInteraction);
    setTextPx(text, 24);
    // Rich text serves only for the line height. Escaping makes a question such as "a < b" appear
    // as written, and pre-wrap keeps its line breaks and spaces.
    text->setText(QStringLiteral("<div style=\"line-height: 140%; white-space: pre-wrap;\">%1</div>")
                      .arg(_question.questionText.toHtmlEscaped()));
    text->setAccessibleName(_question.questionText);
    column->addWidget(text);

    if (_question.imageUrl && !_question.imageUrl->isEmpty()) {
        NetworkPicture::Look look;
        look.height = 240;
        look.loadingHeight = 160;
        look.failedHeight = 120;
        look.failedText = texts::widgets::pictureFailed;
        _picture = new NetworkPicture(_pictures, *_question.imageUrl, look, _content);
        _picture->setObjectName(QStringLiteral("questionPicture"));
        column->addWidget(_picture);
    }

    if (isChoice()) {
        // One group for screen readers and the keyboard: Tab enters at one option, the arrows
        // move and choose.
        auto* group = new QWidget(_content);
        a11y::setRole(group, QAccessible::Grouping);
        group->setObjectName(QStringLiteral("optionGroup"));
        group->setAccessibleName(texts::widgets::optionsOfQuestion(_index + 1));
        auto* options = new QVBoxLayout(group);
        options->setContentsMargins(0, 0, 0, 0);
        options->setSpacing(column->spacing());
        // _options gets one card per entry of the question's options, in the same order. choose
        // and syncAnswer use one index for both lists.
        for (int i = 0; i < static_cast<int>(_question.options.size()); ++i) {
            const QString& option = _question.options[static_cast<size_t>(i)];
            auto* card = new OptionCard(
                a11y::choiceLetter(i), option, _question.detailFor(option), _pictures, [this, i] { choose(i); }, group);
            // A second filter beside the card's own: that one follows focus, this one takes the
            // arrow keys before the radio sees them.
            card->radio()->installEventFilter(this);
            _options.push_back(card);
            options->addWidget(card);
        }
        column->addWidget(group);
    } else if (_question.questionType == QLatin1String("essay")) {
        _essay = new QPlainTextEdit(_content);
        _essay->setObjectName(QStringLiteral("answerField"));
        _essay->setAccessibleName(texts::widgets::answerOfQuestion(_index + 1));
        _essay->setPlaceholderText(texts::widgets::answerPlaceholder);
        // Without this, Tab would type a tab into the answer and the keyboard could not leave the
        // field with it.
        _essay->setTabChangesFocus(true);
        // Over the page in both themes; the text takes the theme's colour.
        _essay->setStyleSheet(
            QStringLiteral("QPlainTextEdit { background: transparent; border: 1px solid palette(mid); "
                           "border-radius: 12px; padding: 8px; }"
                           "QPlainTextEdit:focus { border: 2px solid %1; padding: 7px; }")
                .arg(ThemeColors::name(ThemeColors::kPrimary)));
        _essay->installEventFilter(this); // a larger text size makes the 8 lines taller
        fitEssayHeight();
        // textChanged also fires when the program sets the text, so syncAnswer has to silence the
        // field while it writes.
        connect(_essay, &QPlainTextEdit::textChanged, this, [this] {
            if (_onAnswer)
                _onAnswer(_essay->toPlainText());
        });
        column->addWidget(_essay);
    } else {
        _line = new QLineEdit(_content);
        _line->setObjectName(QStringLiteral("answerField"));
        _line->setAccessibleName(texts::widgets::answerOfQuestion(_index + 1));
        _line->setPlaceholderText(texts::widgets::answerPlaceholder);
        // textEdited fires only for the user's own edits, so setText in syncAnswer needs no such
        // silencing.
        connect(_line, &QLineEdit::textEdited, this, [this](const QString& value) {
            if (_onAnswer)
                _onAnswer(value);
        });
        column->addWidget(_line);
    }
    column->addStretch();
    setWidget(_content); // deletes the previous question's widgets
    verticalScrollBar()->setValue(0);
    // The new controls start out unlocked, so a lock set earlier, even before the first question,
    // is applied to them here.
    applyLock();
}

void QuestionCard::setLocked(bool locked)
{
    if (locked == _locked)
        return;
    _locked = locked;
    applyLock();
}

void QuestionCard::applyLock()
{
    // Options greyed out; the text stays selectable and scrollable.
    for (OptionCard* option : _options)
        option->setEnabled(!_locked);
    if (_essay)
        _essay->setReadOnly(_locked);
    if (_line)
        _line->setReadOnly(_locked);
}

// Lists every radio of a choice question, also those that Tab passes over; answerTabStop gives the
// one where Tab stops.
std::vector<QWidget*> QuestionCard::answerControls() const
{
    std::vector<QWidget*> controls;
    for (OptionCard* option : _options)
        controls.push_back(option->radio());
    if (_essay)
        controls.push_back(_essay);
    if (_line)
        controls.push_back(_line);
    return controls;
}

QWidget* QuestionCard::answerTabStop() const
{
    // Relies on syncAnswer, which gives one radio StrongFocus and the rest ClickFocus; only the
    // former contains the TabFocus bit. Before the first question the result is null.
    for (OptionCard* option : _options)
        if (option->radio()->focusPolicy() & Qt::TabFocus)
            return option->radio();
    if (_essay)
        return _essay;
    return _line;
}

void QuestionCard::fitEssayHeight()
{
    const QFontMetrics metrics(_essay->font());
    // With a line spacing of 20, a document margin of 4 and a frame of 1, this gives 160 + 8 + 2 =
    // 170 pixels.
    _essay->setFixedHeight(metrics.lineSpacing() * 8 + 2 * static_cast<int>(_essay->document()->documentMargin()) +
                           2 * _essay->frameWidth());
}

// Watches the essay field for font changes and the radios for arrow keys. Only an arrow key that
// moves the choice is consumed; everything else goes on to its widget.
bool QuestionCard::eventFilter(QObject* watched, QEvent* event)
{
    if (_essay && watched == _essay && event->type() == QEvent::FontChange)
        fitEssayHeight();
    if (event->type() != QEvent::KeyPress || _options.empty())
        return QScrollArea::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    int step = 0;
    // Arrows of the numeric pad, and on macOS all arrows, carry KeypadModifier. Combinations with
    // Shift, Ctrl or Alt are left alone.
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Right)
            step = 1;
        else if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Left)
            step = -1;
    }
    const auto at = std::find_if(_options.begin(), _options.end(),
                                 [watched](OptionCard* option) { return option->radio() == watched; });
    if (step == 0 || at == _options.end())
        return QScrollArea::eventFilter(watched, event);
    // Round the group, as radio groups do elsewhere.
    const int count = static_cast<int>(_options.size());
    // Adding count keeps the dividend from going negative: with four options, up from the first
    // gives (0 - 1 + 4) % 4 = 3, and down from the last gives (3 + 1 + 4) % 4 = 0.
    const int next = (static_cast<int>(at - _options.begin()) + step + count) % count;
    // choose moves the Tab stop to this option through syncAnswer; the focus then follows, so the
    // two stay together.
    choose(next);
    _options[static_cast<size_t>(next)]->radio()->setFocus(Qt::TabFocusReason);
    ensureWidgetVisible(_options[static_cast<size_t>(next)]);
    return true;
}

// Brings the controls in line with _question.yourAnswer. It runs after each setQuestion and each
// choice, so it touches only what differs.
void QuestionCard::syncAnswer()
{
    const QString answer = _question.yourAnswer.value_or(QString());
    if (isChoice()) {
        int stop = -1;
        for (size_t i = 0; i < _options.size(); ++i) {
            // Answers are matched by text. The check for a missing answer comes first, so an
            // unanswered question selects nothing, even if an option's text is empty. Options with
            // equal text are all shown as selected, and the first of them becomes the Tab stop.
            const bool selected = _question.yourAnswer && _question.options[i] == *_question.yourAnswer;
            _options[i]->setSelected(selected);
            if (selected && stop < 0)
                stop = static_cast<int>(i);
        }
        // Tab stops at one option of the group: the chosen one, else the first.
        stop = std::max(stop, 0);
        for (size_t i = 0; i < _options.size(); ++i)
            _options[i]->radio()->setFocusPolicy(static_cast<int>(i) == stop ? Qt::StrongFocus : Qt::ClickFocus);
    } else if (_essay) {
        // Only an answer from elsewhere is written in, so typing keeps its cursor.
        if (_essay->toPlainText() != answer) {
            const QSignalBlocker quiet(_essay);
            _essay->setPlainText(answer);
        }
    } else if (_line && _line->text() != answer) {
        _line->setText(answer);
    }
}

// Stores the answer in the card's own copy of the question, so the selection shows at once without
// waiting for the owner to call setQuestion. Choosing the selected option again reports it again.
void QuestionCard::choose(int option)
{
    if (_locked)
        return;
    const QString& text = _question.options[static_cast<size_t>(option)];
    _question.yourAnswer = text;
    if (_onAnswer)
        _onAnswer(text);
    syncAnswer();
}

QString QuestionCard::headerText() const
{
    // Rounds to whole points, halves away from zero: 2.5 is shown as 3.
    const auto points = static_cast<long long>(std::llround(_question.points));
    return texts::widgets::questionHeader(_index + 1, _total, _question.typeLabel, points);
}

// Reads what the cards show, not the stored answer. The list is empty for text questions and can
// hold several entries when options share a text.
std::vector<int> QuestionCard::selectedOptions() const
{
    std::vector<int> selected;
    for (size_t i = 0; i < _options.size(); ++i)
        if (_options[i]->isSelected())
            selected.push_back(static_cast<int>(i));
    return selected;
}

// Empty for a choice question as well as for an empty field.
QString QuestionCard::fieldText() const
{
    if (_essay)
        return _essay->toPlainText();
    if (_line)
        return _line->text();
    return {};
}

std::vector<QWidget*> QuestionCard::optionCards() const
{
    return {_options.begin(), _options.end()};
}

// Options without a picture are skipped, so a position in this list is not an option's index.
std::vector<NetworkPicture*> QuestionCard::optionPictures() const
{
    std::vector<NetworkPicture*> pictures;
    for (auto* option : _options)
        if (option->picture())
            pictures.push_back(option->picture());
    return pictures;
}

} // namespace vexa
