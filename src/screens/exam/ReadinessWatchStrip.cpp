#include "screens/exam/ReadinessWatchStrip.h"

#include "app/AppTheme.h"
#include "app/VexaClientApp.h"
#include "base/ReadinessTexts.h"
#include "providers/ReadinessProvider.h"
#include "widgets/ThemeColors.h"

#include <QDebug>

namespace vexa {

ReadinessWatchStrip::ReadinessWatchStrip(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("readinessProctorStrip"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setContentsMargins(16, 8, 16, 8);
    // Light amber with dark text in both looks, as the exam's other strips.
    setStyleSheet(QStringLiteral("font-weight: 600; background: %1; color: %2;")
                      .arg(QColor::fromRgba(ThemeColors::kWarningStripBackground).name(),
                           QColor::fromRgba(ThemeColors::kWarningStripText).name()));
    hide();
}

void ReadinessWatchStrip::start(ReadinessProvider* readiness, qint64 examId, qint64 studentId)
{
    if (!readiness || _readiness)
        return;
    _readiness = readiness;
    connect(readiness, &ReadinessProvider::changed, this, &ReadinessWatchStrip::update);
    connect(readiness, &ReadinessProvider::alarm, this, [this](const QString& text) {
        update();
        if (VexaClientApp* shell = VexaClientApp::of(this))
            shell->showMessage(text, QColor::fromRgba(AppTheme::kError), 10000);
    });
    readiness->startWatch(examId, studentId);
    update();
}

void ReadinessWatchStrip::stop()
{
    if (!_readiness)
        return;
    _readiness->stopWatch();
    disconnect(_readiness, nullptr, this, nullptr);
    _readiness = nullptr;
}

void ReadinessWatchStrip::update()
{
    if (!_readiness)
        return;
    const ReadinessView view = _readiness->view();
    const int changes = _readiness->changeCount();
    if (view.summary.isEmpty() && changes == 0) {
        hide();
        return;
    }
    QString text = texts::readiness::proctorStrip.arg(view.id, view.summary.isEmpty() ? view.title : view.summary);
    if (changes > 0)
        text += QLatin1Char(' ') + texts::readiness::proctorStripChanges.arg(changes);
    if (text != this->text() || isHidden())
        qInfo().noquote() << "[ReadinessWatchStrip] shown:" << view.id << "changes" << changes;
    setText(text);
    setAccessibleName(text);
    show();
}

} // namespace vexa
