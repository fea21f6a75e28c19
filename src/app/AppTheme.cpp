/*
 * Defines the light and dark looks as sets of colours and turns a set into what Qt draws with.
 * light() and dark() fill the same fields; palette(), font() and styleSheet() only read them,
 * together with the text scale. The results are plain copies, so after a change of theme or scale
 * they have to be made and applied again. The style sheet is written with unscaled text sizes and
 * scaled in one pass at its end, by the same px() that font() uses, so both agree on every size.
 */
#include "app/AppTheme.h"

#include "widgets/TextSize.h"

#include <QRegularExpression>

namespace vexa {

namespace {

// The short #rrggbb form has no room for transparency, so it serves opaque colours only. Others
// are written with alpha from 0 to 255: the primary colour at alpha 24 becomes rgba(r,g,b,24), and
// Qt::transparent becomes rgba(0,0,0,0).
QString css(const QColor& c)
{
    return c.alpha() == 255
               ? c.name(QColor::HexRgb)
               : QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace

// Each colour field is set here and in dark() alike; a field added to one needs its value in the
// other too.
AppTheme AppTheme::light()
{
    AppTheme t;
    t.brightness = Brightness::light;
    t.primary = QColor::fromRgba(kPrimary);
    t.secondary = QColor::fromRgba(kPrimary);
    t.background = QColor::fromRgba(ThemeColors::light::kBackground);
    t.appBarBackground = QColor::fromRgba(kPrimary);
    t.appBarForeground = Qt::white;
    t.buttonBackground = QColor::fromRgba(kPrimary);
    t.buttonForeground = Qt::white;
    t.fieldFill = Qt::white;
    // styleSheet() reads the field border in its dark branch only; light fields stand out by their
    // white fill.
    t.fieldBorder = Qt::transparent;
    t.surface = Qt::white;
    t.onBackground = QColor::fromRgba(ThemeColors::light::kOnBackground);
    t.muted = QColor::fromRgba(ThemeColors::light::kMuted);
    t.outline = QColor::fromRgba(ThemeColors::light::kOutline);
    t.diagnosticBackground = QColor::fromRgba(ThemeColors::light::kDiagnosticBackground);
    t.diagnosticBorder = QColor::fromRgba(ThemeColors::light::kDiagnosticBorder);
    t.stripBackground = QColor::fromRgba(ThemeColors::light::kStripBackground);
    t.stripForeground = QColor::fromRgba(ThemeColors::kStripText);
    return t;
}

// The primary colour stays for buttons and accents, but the app bar gets a dark shade of its own
// instead of it.
AppTheme AppTheme::dark()
{
    AppTheme t;
    t.brightness = Brightness::dark;
    t.primary = QColor::fromRgba(kPrimary);
    t.secondary = QColor::fromRgba(kPrimary);
    t.background = QColor::fromRgba(ThemeColors::dark::kBackground);
    t.appBarBackground = QColor::fromRgba(ThemeColors::dark::kAppBar);
    t.appBarForeground = Qt::white;
    t.buttonBackground = QColor::fromRgba(kPrimary);
    t.buttonForeground = Qt::white;
    t.fieldFill = QColor::fromRgba(ThemeColors::dark::kFieldFill);
    t.fieldBorder = QColor::fromRgba(ThemeColors::dark::kFieldBorder);
    t.surface = QColor::fromRgba(ThemeColors::dark::kSurface);
    t.onBackground = QColor::fromRgba(ThemeColors::dark::kOnBackground);
    t.muted = QColor::fromRgba(ThemeColors::dark::kMuted);
    t.outline = QColor::fromRgba(ThemeColors::dark::kOutline);
    // The same colour as cards and dialogs, so on those the diagnostic box is told apart by its
    // border alone.
    t.diagnosticBackground = QColor::fromRgba(ThemeColors::dark::kSurface);
    t.diagnosticBorder = QColor::fromRgba(ThemeColors::dark::kDiagnosticBorder);
    t.stripBackground = QColor::fromRgba(ThemeColors::dark::kStripBackground);
    t.stripForeground = QColor::fromRgba(ThemeColors::kStripText);
    return t;
}

// For what is drawn from the palette rather than from the sheet. Roles set without a group apply
// to the active, inactive and disabled states at once.
QPalette AppTheme::palette() const
{
    QPalette p;
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, onBackground);
    p.setColor(QPalette::Base, isDark() ? surface : QColor(Qt::white));
    p.setColor(QPalette::AlternateBase, background);
    p.setColor(QPalette::Text, onBackground);
    p.setColor(QPalette::PlaceholderText, muted);
    p.setColor(QPalette::Button, surface);
    p.setColor(QPalette::ButtonText, onBackground);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, isDark() ? surface : QColor::fromRgba(ThemeColors::light::kToolTip));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Link, primary);
    // These must follow the general roles above, which also write the disabled group and would
    // overwrite the muted colour.
    p.setColor(QPalette::Disabled, QPalette::Text, muted);
    p.setColor(QPalette::Disabled, QPalette::WindowText, muted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    return p;
}

// pixelSize is the size at 100 % and is scaled here, so callers must not pass it through px()
// first. The weight is on Qt's numeric scale, where 400 is normal and 700 is bold.
QFont AppTheme::font(int pixelSize, int weight) const
{
    QFont f(fontFamily);
    f.setPixelSize(px(pixelSize));
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

// textScale is a percentage, and adding 50 before the whole-number division rounds to the nearest
// pixel instead of down: 15 at 125 % gives (1875 + 50) / 100 = 19, for an exact 18.75. At 100 %
// the base comes back unchanged.
int AppTheme::px(int base) const
{
    return (base * textScale + 50) / 100;
}

// Rules are appended from general to special, and the order matters: of two equally specific rules
// the later one wins. A more specific rule wins wherever it stands, so the app bar's labels keep
// their 20px even against the per-widget sizes added last.
QString AppTheme::styleSheet() const
{
    // The disabled fill and the focus ring are not fields of the theme but are chosen here by
    // brightness. The light ring is the primary colour with its brightness divided by 1.3, so that
    // it shows around a button filled with the primary colour itself.
    const QColor disabledFill =
        QColor::fromRgba(isDark() ? ThemeColors::dark::kDisabledFill : ThemeColors::light::kDisabledFill);
    const QColor focusRing = isDark() ? QColor::fromRgba(ThemeColors::dark::kFocusRing) : primary.darker(130);
    QString s;
    // A sheet rule rebuilds the palette of every widget it matches from the style's own defaults:
    // give the highlight back the primary colour, or icons and spinners drawn with it turn blue.
    s += QStringLiteral("QWidget{font-family:'%1';font-size:14px;color:%2;selection-background-color:%3;"
                        "selection-color:white;}")
             .arg(fontFamily, css(onBackground), css(primary));
    // In Qt style sheets "--" stands for the "::" of a namespace, so vexa--Screen matches
    // vexa::Screen and the classes derived from it.
    s += QStringLiteral("vexa--VexaClientApp,vexa--Screen{background:%1;}").arg(css(background));
    // Dialogs are windows of their own and take no palette from the shell; without this they
    // keep the platform's light grey under the theme's text colour, unreadable in the dark look.
    s += QStringLiteral("QDialog{background:%1;}").arg(css(surface));
    // The child selectors reach the viewport and the content widget inside it; both have to be
    // clear for the screen's background to show through.
    s += QStringLiteral("QScrollArea,QScrollArea>QWidget>QWidget{background:transparent;border:none;}");
    // Labels by role.
    s += QStringLiteral("QLabel[role=\"title\"]{color:%1;font-size:28px;font-weight:700;}").arg(css(primary));
    // role is a dynamic property set on the widget. Qt matches such selectors when it polishes the
    // widget, so a role changed later shows only after the style is applied again.
    s += QStringLiteral("QLabel[role=\"subtitle\"],QLabel[role=\"muted\"]{color:%1;}").arg(css(muted));
    s += QStringLiteral("QLabel[role=\"heading\"]{font-weight:700;}");
    s += QStringLiteral("QLabel[role=\"accent\"]{color:%1;}").arg(css(primary));
    // The error colour does not come from the theme's fields, so it is the same in both looks.
    s += QStringLiteral("QLabel[role=\"error\"]{color:%1;font-size:12px;}").arg(css(QColor::fromRgba(kError)));
    // Top bar.
    s += QStringLiteral(
             "QFrame[role=\"appBar\"]{background:%1;border:none;}"
             "QFrame[role=\"appBar\"] QLabel,QFrame[role=\"appBar\"] vexa--ElidedLabel{color:%2;font-size:20px;"
             "font-weight:600;}"
             "QFrame[role=\"appBar\"] QToolButton{color:%2;background:transparent;border:none;"
             "border-radius:20px;padding:8px;}"
             "QFrame[role=\"appBar\"] QToolButton:hover{background:rgba(255,255,255,30);}"
             "QFrame[role=\"appBar\"] QToolButton:focus{background:rgba(255,255,255,50);}"
             "QFrame[role=\"appBar\"] QToolButton:disabled{color:rgba(255,255,255,110);}")
             .arg(css(appBarBackground), css(appBarForeground));
    // Buttons.
    s += QStringLiteral("QPushButton{border-radius:%1px;padding:%2px %3px;font-size:15px;font-weight:600;}")
             .arg(buttonRadius)
             .arg(buttonPaddingVertical)
             .arg(buttonPaddingHorizontal);
    // The focus ring takes room inside the box the button was sized for: a filled button keeps a
    // clear ring of the same width, an outlined one gives up a pixel of padding, so the label is
    // never clipped while the button has the focus.
    s += QStringLiteral("QPushButton[kind=\"filled\"]{background:%1;color:%2;border:2px solid transparent;}"
                        "QPushButton[kind=\"filled\"]:hover{background:%3;}"
                        "QPushButton[kind=\"filled\"]:focus{border:2px solid %4;}"
                        "QPushButton[kind=\"filled\"]:disabled{background:%5;color:%6;}")
             .arg(css(buttonBackground), css(buttonForeground), css(buttonBackground.lighter(112)), css(focusRing),
                  css(disabledFill), css(muted));
    // The first arg() call fills %1 to %4, and the two that follow fill %5 and %6 in turn, so
    // their order must stay. Border and padding add up to the same with and without focus: with a
    // vertical padding of 12, 1 + 12 = 2 + 11.
    s += QStringLiteral("QPushButton[kind=\"outlined\"]{background:transparent;color:%1;border:1px solid %1;}"
                        "QPushButton[kind=\"outlined\"]:hover{background:%2;}"
                        "QPushButton[kind=\"outlined\"]:focus{border:2px solid %1;padding:%5px %6px;}"
                        "QPushButton[kind=\"outlined\"]:disabled{color:%3;border-color:%4;}")
             .arg(css(primary), css(QColor(primary.red(), primary.green(), primary.blue(), 24)), css(muted),
                  css(outline))
             .arg(buttonPaddingVertical - 1)
             .arg(buttonPaddingHorizontal - 1);
    // Without a border, focus is shown by a faint fill of the primary colour, which leaves the
    // button's size as it is.
    s += QStringLiteral("QPushButton[kind=\"text\"]{background:transparent;color:%1;border:none;padding:8px 12px;}"
                        "QPushButton[kind=\"text\"]:focus{background:%2;}"
                        "QPushButton[kind=\"text\"]:disabled{color:%3;}")
             .arg(css(primary), css(QColor(primary.red(), primary.green(), primary.blue(), 28)), css(muted));
    // Tool buttons in the app bar keep their own padding, radius and focus fill although this rule
    // comes later, because their selectors also name the bar and are more specific.
    s += QStringLiteral("QToolButton{background:transparent;border:none;border-radius:16px;padding:4px;}"
                        "QToolButton:focus{background:%1;}")
             .arg(css(QColor(primary.red(), primary.green(), primary.blue(), 40)));
    // Text fields.
    s += QStringLiteral("QLineEdit{background:%1;border:none;border-radius:%2px;padding:12px 12px;"
                        "selection-background-color:%3;}")
             .arg(css(fieldFill))
             .arg(fieldRadius)
             .arg(css(primary));
    // Dark fields are underlined, with square lower corners so that the line runs straight to both
    // ends; light fields show a ring on focus only. The dark rule is as specific as the one above,
    // so it has to come after it, or border:none would remove the line.
    if (isDark())
        s += QStringLiteral("QLineEdit{border-bottom:1px solid %1;border-bottom-left-radius:0;"
                            "border-bottom-right-radius:0;}QLineEdit:focus{border-bottom:2px solid %2;}")
                 .arg(css(fieldBorder), css(focusRing));
    else
        s += QStringLiteral("QLineEdit:focus{border:2px solid %1;}").arg(css(primary));
    s += QStringLiteral("QLineEdit:disabled{color:%1;}").arg(css(muted));
    // Gives a frame the same fill and corner radius as a line edit, so a field built from several
    // widgets looks like a single one.
    s += QStringLiteral("QFrame[role=\"field\"]{background:%1;border-radius:%2px;}")
             .arg(css(fieldFill))
             .arg(fieldRadius);
    // Cards, the diagnostic box, the student strip, dividers.
    s += QStringLiteral("QFrame[role=\"card\"]{background:%1;border:1px solid %2;border-radius:16px;}"
                        "QFrame[role=\"card\"] QLabel{background:transparent;border:none;}")
             .arg(css(surface), css(outline));
    s += QStringLiteral("QFrame[role=\"diagnostic\"]{background:%1;border:1px solid %2;border-radius:12px;}"
                        "QFrame[role=\"diagnostic\"] QLabel{background:transparent;border:none;}")
             .arg(css(diagnosticBackground), css(diagnosticBorder));
    // The label selector here outweighs the plain role rules, so even a "muted" or "accent" label
    // takes the strip's text colour. Cards and diagnostic boxes set no text colour, and there the
    // role colours hold.
    s += QStringLiteral("QFrame[role=\"strip\"]{background:%1;border:none;}"
                        "QFrame[role=\"strip\"] QLabel{color:%2;}")
             .arg(css(stripBackground), css(stripForeground));
    // Light amber with dark text in both themes, like the student strip.
    s += QStringLiteral("QFrame[role=\"warningStrip\"]{background:%1;border:none;}"
                        "QFrame[role=\"warningStrip\"] QLabel{color:%2;font-size:13px;font-weight:600;}")
             .arg(css(QColor::fromRgba(ThemeColors::kWarningStripBackground)),
                  css(QColor::fromRgba(ThemeColors::kWarningStripText)));
    // Light red with dark text in both themes, edged in the error colour: what must not be missed.
    s += QStringLiteral("QFrame[role=\"errorStrip\"]{background:%2;border:none;border-left:6px solid %1;}"
                        "QFrame[role=\"errorStrip\"] QLabel{color:%3;background:transparent;font-size:14px;}"
                        "QFrame[role=\"errorStrip\"] QLabel[role=\"heading\"]{font-size:15px;font-weight:700;}")
             .arg(css(QColor::fromRgba(kError)), css(QColor::fromRgba(ThemeColors::kErrorStripBackground)),
                  css(QColor::fromRgba(ThemeColors::kErrorStripText)));
    // Equal minimum and maximum heights hold the line at one pixel, whatever room the layout
    // offers.
    s += QStringLiteral("QFrame[role=\"divider\"]{background:%1;border:none;max-height:1px;min-height:1px;}")
             .arg(css(outline));
    // The same background choice as ToolTipBase in palette(); change both together.
    s += QStringLiteral("QToolTip{color:white;background:%1;border:none;padding:4px;}")
             .arg(css(isDark() ? surface : QColor::fromRgba(ThemeColors::light::kToolTip)));
    // Widgets with a text size of their own (widgets/TextSize.h); last, so they win over the
    // rules above that size a whole kind of widget.
    for (int size = 10; size <= 72; ++size)
        s += QStringLiteral("QWidget[%1=\"%2\"]{font-size:%2px;}").arg(QLatin1String(kTextPxProperty)).arg(size);
    // Every size at the student's text scale.
    static const QRegularExpression fontSize(QStringLiteral("font-size:(\\d+)px"));
    // Copies the sheet piece by piece, replacing only the font sizes; paddings, radii and borders
    // keep their pixels. At 125 %, font-size:14px becomes (1750 + 50) / 100 = 18px. In the
    // per-widget rules the selector's number stays and only the size changes: a widget marked 20
    // is still matched by "20" and drawn at 25px, so the property must hold the unscaled size.
    QString scaled;
    qsizetype from = 0;
    for (auto it = fontSize.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        scaled += QStringView(s).mid(from, m.capturedStart() - from);
        scaled += QStringLiteral("font-size:%1px").arg(px(m.captured(1).toInt()));
        // The match includes "px", so copying goes on right behind the unit.
        from = m.capturedEnd();
    }
    // The rest after the last match, with the brace that closes the last rule; without it the
    // sheet would end inside that rule.
    scaled += QStringView(s).mid(from);
    return scaled;
}

} // namespace vexa
