/*
 * Builds a dark panel once, in the constructor, and afterwards only refills it and shows or hides
 * its parts through present(). The header row ends in one of three alternatives: the send button,
 * the sending row or the saved mark. A click on the button changes nothing here: it goes out as
 * sendRequested, and the look follows when the owner calls present() again.
 */
#include "screens/qr_scanner/CameraDiagnosticBox.h"

#include "app/AppTheme.h"
#include "base/UiTexts.h"
#include "widgets/AppButton.h"
#include "widgets/MaterialIcons.h"
#include "widgets/Spinner.h"
#include "widgets/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vexa {

namespace {

constexpr char16_t kUploadGlyph = 0xf09b;

// The row belongs to `parent`, so callers may drop the returned pointer, as the heading does, or
// keep it to toggle icon and text together.
QWidget* iconAndText(char16_t glyph, QColor color, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new IconLabel(glyph, 18, color, row));
    auto* label = new QLabel(text, row);
    label->setWordWrap(true); // the manual card is narrow: the heading wraps rather than being cut
    label->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(color.name()));
    layout->addWidget(label);
    return row;
}

} // namespace

CameraDiagnosticBox::CameraDiagnosticBox(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("qrDiagnosticBox"));
    // Read by the school's IT person, so it looks like a console whatever the theme.
    setStyleSheet(
        QStringLiteral("#qrDiagnosticBox{background:%1;border:1px solid %2;border-radius:12px;}"
                       "#qrDiagnosticBox QLabel{background:transparent;border:none;}")
            .arg(ThemeColors::name(ThemeColors::kConsoleBackground), ThemeColors::name(ThemeColors::kConsoleBorder)));
    const QColor amber = QColor::fromRgba(AppTheme::kWarning);
    const QColor green = QColor::fromRgba(AppTheme::kSuccess);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    // Stretch 1 gives the heading all spare width, which keeps whichever state widget is visible
    // at the right edge.
    head->addWidget(iconAndText(Icons::warning, amber, texts::qr::diagnostics, this), 1);
    _sent = iconAndText(Icons::checkCircle, green, texts::qr::savedOnServer, this);
    _sent->setObjectName(QStringLiteral("qrLogSent"));
    head->addWidget(_sent);
    _send = new AppButton(texts::sendLog, AppButton::Kind::text, kUploadGlyph, this);
    _send->setObjectName(QStringLiteral("qrSendLogButton"));
    _send->setAccessibleName(_send->label());
    connect(_send, &QPushButton::clicked, this, &CameraDiagnosticBox::sendRequested);
    head->addWidget(_send);
    _sending = new QWidget(this);
    _sending->setObjectName(QStringLiteral("qrLogSending"));
    auto* sendingRow = new QHBoxLayout(_sending);
    sendingRow->setContentsMargins(0, 0, 0, 0);
    sendingRow->setSpacing(6);
    sendingRow->addWidget(new Spinner(Spinner::kSmall, amber, _sending));
    auto* sendingText = new QLabel(texts::qr::sending, _sending);
    sendingText->setStyleSheet(QStringLiteral("color:%1;").arg(amber.name()));
    sendingRow->addWidget(sendingText);
    head->addWidget(_sending);
    layout->addLayout(head);

    _log = new QLabel(this);
    _log->setObjectName(QStringLiteral("qrDiagnosticLog"));
    // Log text can hold angle brackets; plain text shows them as they are, where Qt's automatic
    // detection might take them for markup.
    _log->setTextFormat(Qt::PlainText);
    _log->setWordWrap(true);
    _log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono(QStringLiteral("Consolas"));
    // Where Consolas is not installed, the hint makes Qt pick another fixed-width font.
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    _log->setFont(mono);
    _log->setStyleSheet(QStringLiteral("background:%1;color:%2;padding:10px;border-radius:8px;")
                            .arg(ThemeColors::name(ThemeColors::kCameraGround), green.name()));
    layout->addWidget(_log);

    // Without this first call the button, the sending row and the saved mark would all be visible
    // together.
    present(QString(), false, false);
}

// `sent` wins over `sending`: with both true only the saved mark shows, with only `sending` true
// the spinner row, and with both false the button. So exactly one of the three is visible after
// each call.
void CameraDiagnosticBox::present(const QString& log, bool sending, bool sent)
{
    _log->setText(log);
    _sent->setVisible(sent);
    _send->setVisible(!sent && !sending);
    _send->setEnabled(!sending);
    _sending->setVisible(!sent && sending);
}

QString CameraDiagnosticBox::log() const
{
    return _log->text();
}

} // namespace vexa
