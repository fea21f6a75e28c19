#include "widgets/ViolationDialog.h"

#include "widgets/Accessibility.h"
#include "widgets/AppButton.h"
#include "widgets/ExamPalette.h"
#include "widgets/MaterialIcons.h"
#include "widgets/TextSize.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vexa {

ViolationDialog* ViolationDialog::show(QWidget* parent, const QString& type, int count)
{
    // Over the shell, so the theme's style sheet reaches it, and over the newest warning still
    // open, so the latest stays on top and the stack closes from the top down.
    QWidget* owner = nullptr;
    for (QWidget* w = parent; w && !owner; w = w->parentWidget()) {
        // By class name: widgets sit below the shell and do not include it.
        if (w->inherits("vexa::VexaClientApp"))
            owner = w;
    }
    if (!owner && parent)
        owner = parent->window();
    if (owner) {
        const auto open = owner->findChildren<ViolationDialog*>();
        for (ViolationDialog* earlier : open)
            if (earlier->isVisible() && earlier->findChildren<ViolationDialog*>().isEmpty())
                owner = earlier;
    }
    auto* dialog = new ViolationDialog(type, count, owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

ViolationDialog::ViolationDialog(const QString& type, int count, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , _type(type)
    , _count(count)
{
    // An alert: screen readers read its title and message as it opens.
    a11y::setRole(this, QAccessible::AlertMessage);
    setObjectName(QStringLiteral("violationDialog"));
    setWindowTitle(QStringLiteral("Peringatan"));
    setModal(true);
    setMinimumWidth(380);
    setMaximumWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);

    column->addWidget(new IconLabel(Icons::warning, 36, ExamPalette::warningAmber, this), 0, Qt::AlignHCenter);

    auto* title = new QLabel(QStringLiteral("Peringatan"), this);
    title->setObjectName(QStringLiteral("violationTitle"));
    setTextPx(title, 21);
    title->setStyleSheet(QStringLiteral("font-weight: 700;"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto* text = new QLabel(message(type, count), this);
    text->setObjectName(QStringLiteral("violationMessage"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    setAccessibleDescription(text->text());
    column->addWidget(text);

    auto* button = new AppButton(QStringLiteral("Saya Mengerti"), AppButton::Kind::filled, 0, this);
    button->setObjectName(QStringLiteral("violationAcknowledge"));
    button->setDefault(true);
    connect(button, &QPushButton::clicked, this, [this] {
        _acknowledged = true;
        done(QDialog::Accepted);
    });
    column->addWidget(button, 0, Qt::AlignRight);
}

QString ViolationDialog::leadSentence(const QString& type)
{
    if (type == QLatin1String("app_switch"))
        return QStringLiteral("Anda terdeteksi berpindah ke aplikasi lain");
    if (type == QLatin1String("fullscreen_exit"))
        return QStringLiteral("Anda terdeteksi keluar dari mode layar penuh");
    return QStringLiteral("Pelanggaran keamanan terdeteksi");
}

QString ViolationDialog::message(const QString& type, int count)
{
    return leadSentence(type) +
           QStringLiteral(" selama ujian berlangsung.\n\nKejadian ini telah dicatat (pelanggaran ke-") +
           QString::number(count) + QStringLiteral("). Tetaplah di layar ujian hingga selesai.");
}

void ViolationDialog::reject() {}

void ViolationDialog::closeEvent(QCloseEvent* event)
{
    if (!_acknowledged)
        event->ignore();
}

} // namespace vexa
