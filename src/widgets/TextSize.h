#pragma once

#include <QVariant>
#include <QWidget>

namespace vexa {

// A widget's text size in pixels at 100 %, for text that is larger or smaller than the body text.
// The theme's style sheet turns it into the size at the student's text scale (Ctrl+Plus,
// Ctrl+Minus, Ctrl+0), so no widget sets a font size of its own. Set it before the widget is
// shown, or before the style sheet that should pick it up.
inline constexpr char kTextPxProperty[] = "textPx";

inline void setTextPx(QWidget* widget, int px)
{
    widget->setProperty(kTextPxProperty, px);
}

} // namespace vexa
