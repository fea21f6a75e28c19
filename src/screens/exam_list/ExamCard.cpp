/*
 * Shows one exam as a card whose chip, colour and button all follow from the exam's status and
 * from whether a submission is still held on this PC. The static functions turn an exam into text
 * and colour; the constructor lays the results out once, and nothing updates them later. A changed
 * exam therefore needs a new card. A press on the button only emits a signal with the card's own
 * copy of the exam, and the receiver decides what happens.
 */
#include "screens/exam_list/ExamCard.h"

#include "app/AppTheme.h"
#include "base/UiTexts.h"
#include "widgets/AppButton.h"
#include "widgets/ElidedLabel.h"
#include "widgets/MaterialIcons.h"
#include "widgets/TextSize.h"
#include "widgets/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

namespace vexa {

namespace {
const QString kInProgress = QStringLiteral("in_progress");
} // namespace

QString ExamCard::_statusLabel(const Exam& exam)
{
    // A held submission is tested first and so outranks whatever status the exam still carries.
    // Once the exam is finished, pendingSince no longer counts.
    if (exam.pendingSince && !exam.isFinished())
        return texts::examList::pendingSend(exam.pendingSince->toString(QStringLiteral("HH:mm")));
    if (exam.myStatus == QLatin1String("graded")) {
        // Rounds halves up to a whole number: 84.5 becomes 85 and 84.4 becomes 84. A graded exam
        // without a score shows the placeholder instead of 0.
        const QString score =
            exam.myScore ? QString::number(static_cast<qint64>(std::floor(*exam.myScore + 0.5))) : texts::noValue;
        return texts::examList::finished(score);
    }
    if (exam.myStatus == QLatin1String("submitted"))
        return texts::examList::awaitingGrading;
    if (exam.myStatus == kInProgress)
        return texts::examList::inProgress;
    // Any status not matched above, an unknown one included, reads as not started.
    return texts::examList::notStarted;
}

// Tests in the same order as _statusLabel(); a change to one without the other would give the chip
// a colour that contradicts its words.
QColor ExamCard::_statusColor(const Exam& exam)
{
    if (exam.pendingSince && !exam.isFinished())
        return QColor::fromRgba(AppTheme::kWarning);
    if (exam.myStatus == QLatin1String("graded") || exam.myStatus == QLatin1String("submitted"))
        return QColor::fromRgba(AppTheme::kSuccess);
    if (exam.myStatus == kInProgress)
        return QColor::fromRgba(AppTheme::kWarning);
    return QColor::fromRgba(ThemeColors::kGrey);
}

QString ExamCard::buttonText(const Exam& exam)
{
    if (exam.pendingSince && !exam.isFinished())
        return texts::examList::sendNow;
    // An exam in progress can be resumed without asking canStart(), which decides only for the
    // remaining states.
    if (exam.myStatus == kInProgress)
        return texts::examList::resume;
    if (exam.canStart())
        return texts::examList::start;
    // The empty text is a signal to the constructor, which then creates no button.
    return {};
}

ExamCard::ExamCard(const Exam& exam, QWidget* parent)
    : QFrame(parent)
    , _exam(exam)
{
    setObjectName(QStringLiteral("examCard"));
    setProperty("role", QStringLiteral("card"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(16);
    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    auto* title = new ElidedLabel(exam.title, this);
    title->setObjectName(QStringLiteral("examTitle"));
    setTextPx(title, 16);
    title->setStyleSheet(QStringLiteral("font-weight:700;"));
    text->addWidget(title);
    const QString duration = exam.durationMinutes ? QString::number(*exam.durationMinutes) : texts::noValue;
    auto* subtitle = new ElidedLabel(texts::examList::examFacts(exam.subject, exam.questionCount, duration), this);
    subtitle->setObjectName(QStringLiteral("examSubtitle"));
    subtitle->setProperty("role", QStringLiteral("muted"));
    text->addWidget(subtitle);
    const QColor colour = _statusColor(exam);
    auto* chip = new QLabel(_statusLabel(exam), this);
    chip->setObjectName(QStringLiteral("examStatusChip"));
    setTextPx(chip, 12);
    // One colour serves twice: opaque for the words and at alpha 38 of 255, about 15 %, for the
    // background.
    chip->setStyleSheet(QStringLiteral("color:%1;background:rgba(%2,%3,%4,38);border-radius:8px;padding:3px 10px;"
                                       "font-weight:600;")
                            .arg(colour.name())
                            .arg(colour.red())
                            .arg(colour.green())
                            .arg(colour.blue()));
    text->addWidget(chip, 0, Qt::AlignLeft);
    // The student can quote it before the server has the submission.
    if (exam.pendingSince && !exam.isFinished() && !exam.pendingReceipt.isEmpty()) {
        auto* receipt = new ElidedLabel(texts::result::receipt(exam.pendingReceipt), this);
        receipt->setObjectName(QStringLiteral("examPendingReceipt"));
        receipt->setProperty("role", QStringLiteral("muted"));
        text->addWidget(receipt);
    }
    row->addLayout(text, 1);

    const QString label = buttonText(exam);
    if (!label.isEmpty()) {
        _button = new AppButton(label, AppButton::Kind::filled, 0, this);
        _button->setObjectName(QStringLiteral("examStartButton"));
        // Several cards can carry the same button text, so the exam's title is added for screen
        // readers. Both values go into a single arg() call, so a "%1" inside a title is not
        // replaced in turn.
        _button->setAccessibleName(QStringLiteral("%1 %2").arg(label, exam.title));
        // The same condition as in buttonText(), so the send text always comes with the send
        // signal and the other texts with the start signal.
        if (exam.pendingSince && !exam.isFinished()) {
            _button->setObjectName(QStringLiteral("examSendButton"));
            connect(_button, &QPushButton::clicked, this, [this] { Q_EMIT sendRequested(_exam); });
        } else {
            // Emits the member and not the constructor's parameter, a reference that may be gone
            // by the time of the click.
            connect(_button, &QPushButton::clicked, this, [this] { Q_EMIT startRequested(_exam); });
        }
        // An exam that offers no button and is not finished leaves this side of the card empty.
        row->addWidget(_button, 0, Qt::AlignVCenter);
    } else if (exam.isFinished()) {
        auto* done = new IconLabel(Icons::checkCircle, 28, QColor::fromRgba(AppTheme::kSuccess), this);
        done->setObjectName(QStringLiteral("examDoneIcon"));
        done->setAccessibleName(texts::examList::done);
        row->addWidget(done, 0, Qt::AlignVCenter);
    }
}

} // namespace vexa
