#pragma once

#include <QToolButton>

namespace vexa {

// An icon button of a screen's top bar: white icon, the tip as its accessible name, reachable by
// Tab, and pressed by Enter as well as Space (a tool button ignores Enter), as every other button
// of the program is.
class AppBarButton : public QToolButton {
    Q_OBJECT
public:
    AppBarButton(char16_t glyph, const QString& tip, const char* objectName, QWidget* parent, int iconSize = 24);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace vexa
