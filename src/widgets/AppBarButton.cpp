/*
 * Sets up a flat icon button from a glyph and a tip, and turns a plain Enter press into a click.
 */
#include "widgets/AppBarButton.h"

#include "widgets/MaterialIcons.h"

#include <QKeyEvent>

namespace vexa {

AppBarButton::AppBarButton(char16_t glyph, const QString& tip, const char* objectName, QWidget* parent, int iconSize)
    : QToolButton(parent)
{
    setObjectName(QString::fromLatin1(objectName));
    setIcon(materialIcon(glyph, Qt::white, iconSize));
    setIconSize(QSize(iconSize, iconSize));
    setToolTip(tip);
    setAccessibleName(tip);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void AppBarButton::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // animateClick() shows the button pressed before it clicks, so Enter gives visible
        // feedback.
        if (isEnabled())
            animateClick();
        // Accepted even when disabled, so the key does not travel on to the parent.
        event->accept();
        return;
    }
    QToolButton::keyPressEvent(event);
}

} // namespace vexa
