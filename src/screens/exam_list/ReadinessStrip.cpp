#include "screens/exam_list/ReadinessStrip.h"

#include "app/AppTheme.h"
#include "base/ReadinessTexts.h"
#include "widgets/AppButton.h"
#include "widgets/MaterialIcons.h"
#include "widgets/TextSize.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace vexa {

ReadinessStrip::ReadinessStrip(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("readinessStrip"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(12);
    _icon = new IconLabel(Icons::checkCircle, 22, QColor::fromRgba(AppTheme::kSuccess), this);
    row->addWidget(_icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("readinessTitle"));
    _title->setProperty("role", QStringLiteral("heading"));
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    _lines = new QLabel(this);
    _lines->setObjectName(QStringLiteral("readinessLines"));
    _lines->setTextFormat(Qt::PlainText);
    _lines->setWordWrap(true);
    _id = new QLabel(this);
    _id->setObjectName(QStringLiteral("readinessId"));
    _id->setTextFormat(Qt::PlainText);
    setTextPx(_id, 12);
    column->addWidget(_title);
    column->addWidget(_lines);
    column->addWidget(_id);
    row->addLayout(column, 1);
    _recheck = new AppButton(texts::readiness::checkAgain, AppButton::Kind::outlined, Icons::refresh, this);
    _recheck->setObjectName(QStringLiteral("readinessRecheck"));
    row->addWidget(_recheck, 0, Qt::AlignVCenter);
    connect(_recheck, &QPushButton::clicked, this, &ReadinessStrip::recheckRequested);
    hide();
}

void ReadinessStrip::showView(const ReadinessView& view)
{
    _level = view.level;
    if (view.level == ReadinessView::Level::unknown) {
        hide();
        return;
    }
    const bool block = view.level == ReadinessView::Level::block;
    const bool warn = view.level == ReadinessView::Level::warn;
    setProperty("role", block  ? QStringLiteral("errorStrip")
                        : warn ? QStringLiteral("warningStrip")
                               : QStringLiteral("strip"));
    style()->unpolish(this);
    style()->polish(this);
    _icon->setGlyph(block || warn ? Icons::warning : Icons::checkCircle);
    _icon->setColor(QColor::fromRgba(block ? AppTheme::kError : warn ? AppTheme::kWarning : AppTheme::kSuccess));
    _title->setText(view.title);
    _lines->setText(QStringLiteral("• ") + view.lines.join(QStringLiteral("\n• ")));
    _lines->setVisible(!view.lines.isEmpty());
    _id->setText(texts::readiness::idLine.arg(view.id));
    // Nothing to put right: no button to press.
    _recheck->setVisible(block || warn);
    setAccessibleName(text());
    show();
    qInfo().noquote() << "[ReadinessStrip] shown:"
                      << (block  ? "block"
                          : warn ? "warn"
                                 : "ready")
                      << view.id << view.lines.size() << "items";
}

QString ReadinessStrip::text() const
{
    QStringList parts{_title->text()};
    if (_lines->isVisibleTo(this))
        parts << _lines->text();
    parts << _id->text();
    return parts.join(QLatin1Char('\n'));
}

} // namespace vexa
