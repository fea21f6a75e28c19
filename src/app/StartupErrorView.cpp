#include "app/StartupErrorView.h"

#include "app/AppTheme.h"
#include "widgets/MaterialIcons.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vexa {

StartupErrorView::StartupErrorView(const QString& file, const QString& reason, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("startupError"));
    const AppTheme theme = AppTheme::light();
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#startupError{background:%1;} QLabel{color:%2;font-family:'%3';}")
                      .arg(theme.background.name(), theme.onBackground.name(), theme.fontFamily));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->addStretch(1);
    layout->addWidget(new IconLabel(Icons::error, 64, QColor::fromRgba(AppTheme::kError), this), 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    auto* title = new QLabel(headline(), this);
    title->setObjectName(QStringLiteral("startupErrorTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size:22px;font-weight:700;"));
    layout->addWidget(title);
    layout->addSpacing(16);
    auto* details = new QLabel(
        QStringLiteral(
            "Berkas: %1\nAlasan: %2\n\nData di perangkat ini tidak diubah atau dihapus. Periksa hak akses dan "
            "ruang kosong disk, lalu jalankan ulang aplikasi, atau hubungi petugas IT sekolah.")
            .arg(file, reason),
        this);
    details->setObjectName(QStringLiteral("startupErrorDetails"));
    details->setAlignment(Qt::AlignCenter);
    details->setWordWrap(true);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details->setStyleSheet(QStringLiteral("font-size:14px;"));
    layout->addWidget(details);
    layout->addStretch(1);
}

} // namespace vexa
