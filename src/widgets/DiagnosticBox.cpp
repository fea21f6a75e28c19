/*
 * Lays out a framed box with a heading, a variable number of text lines and a status line that is
 * hidden while empty. The labels themselves hold the texts, so lines() and status() read back from
 * them and there is no second copy to keep in step.
 */
#include "widgets/DiagnosticBox.h"

#include "widgets/MaterialIcons.h"
#include "widgets/TextSize.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vexa {

DiagnosticBox::DiagnosticBox(const QString& heading, QWidget* parent)
    : QFrame(parent)
{
    setProperty("role", QStringLiteral("diagnostic"));
    // Has the widget paint the background its style sheet gives it.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* icon = new IconLabel(Icons::info, 20, {}, this);
    icon->setProperty("role", QStringLiteral("accent")); // the theme's primary colour
    head->addWidget(icon);
    auto* title = new QLabel(heading, this);
    title->setProperty("role", QStringLiteral("heading"));
    title->setObjectName(QStringLiteral("diagnosticHeading"));
    head->addWidget(title, 1);
    layout->addLayout(head);
    // A layout of its own, so lines added later still land above the status label.
    _linesLayout = new QVBoxLayout;
    _linesLayout->setSpacing(4);
    layout->addLayout(_linesLayout);
    _status = new QLabel(this);
    _status->setObjectName(QStringLiteral("diagnosticStatus"));
    _status->setWordWrap(true);
    _status->hide();
    layout->addWidget(_status);
}

void DiagnosticBox::setLines(const QStringList& lines)
{
    // Deleting a label also takes it out of the layout. Going from three lines to one removes the
    // last two and reuses the first.
    while (_lines.size() > lines.size())
        delete _lines.takeLast();
    while (_lines.size() < lines.size()) {
        auto* label = new QLabel(this);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setObjectName(QStringLiteral("diagnosticLine"));
        _linesLayout->addWidget(label);
        _lines.append(label);
    }
    // Both lists now have the same length, so each index is valid in both.
    for (qsizetype i = 0; i < lines.size(); ++i)
        _lines[i]->setText(lines[i]);
}

QStringList DiagnosticBox::lines() const
{
    QStringList out;
    for (const QLabel* label : _lines)
        out.append(label->text());
    return out;
}

void DiagnosticBox::setStatus(const QString& text, QColor color)
{
    _status->setText(text);
    setTextPx(_status, 12);
    // name() gives the colour as #rrggbb, so any transparency is dropped.
    _status->setStyleSheet(QStringLiteral("color:%1;font-weight:500;").arg(color.name()));
    // An empty text hides the label, so it takes no room in the box.
    _status->setVisible(!text.isEmpty());
}

QString DiagnosticBox::status() const
{
    return _status->text();
}

} // namespace vexa
