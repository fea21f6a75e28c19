/*
 * Shows a modal warning that stays until its button is pressed. show() picks an owner window,
 * builds the dialog and opens it without blocking; setViolation can then rewrite the text in
 * place. The constructor and setViolation both take their wording from message(), which combines
 * the sentence for the type with the count. reject() does nothing, and closeEvent() refuses to
 * close until the button has set its flag.
 */
#include "widgets/ViolationDialog.h"

#include "base/UiTexts.h"
#include "widgets/Accessibility.h"
#include "widgets/AppButton.h"
#include "widgets/MaterialIcons.h"
#include "widgets/TextSize.h"
#include "widgets/ThemeColors.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vexa {

ViolationDialog* ViolationDialog::show(QWidget* parent, const QString& type, int count)
{
    // Over the shell, so the theme's style sheet reaches it.
    QWidget* owner = nullptr;
    // Climbs from the parent itself upwards and stops at the first match. Without one, the
    // parent's top-level window owns the dialog; a null parent leaves it without an owner.
    for (QWidget* w = parent; w && !owner; w = w->parentWidget()) {
        // By class name: widgets sit below the shell and do not include it.
        if (w->inherits("vexa::VexaClientApp"))
            owner = w;
    }
    if (!owner && parent)
        owner = parent->window();
    auto* dialog = new ViolationDialog(type, count, owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

ViolationDialog::ViolationDialog(const QString& type, int count, QWidget* parent)
    : KioskDialog(parent)
    , _type(type)
    , _count(count)
{
    // An alert: screen readers read its title and message as it opens.
    a11y::setRole(this, QAccessible::AlertMessage);
    setObjectName(QStringLiteral("violationDialog"));
    setWindowTitle(texts::widgets::warning);
    setModal(true);
    setMinimumWidth(380);
    setMaximumWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);

    column->addWidget(new IconLabel(Icons::warning, 36, QColor::fromRgba(ThemeColors::kWarning), this), 0,
                      Qt::AlignHCenter);

    auto* title = new QLabel(texts::widgets::warning, this);
    title->setObjectName(QStringLiteral("violationTitle"));
    setTextPx(title, 21);
    title->setStyleSheet(QStringLiteral("font-weight: 700;"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    _text = new QLabel(message(type, count), this);
    _text->setObjectName(QStringLiteral("violationMessage"));
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    setAccessibleDescription(_text->text());
    column->addWidget(_text);

    auto* button = new AppButton(texts::widgets::understood, AppButton::Kind::filled, 0, this);
    button->setObjectName(QStringLiteral("violationAcknowledge"));
    button->setDefault(true);
    connect(button, &QPushButton::clicked, this, [this] {
        // Set before done(), which can itself send a close event; closeEvent would refuse it while
        // the flag is false.
        _acknowledged = true;
        done(QDialog::Accepted);
    });
    column->addWidget(button, 0, Qt::AlignRight);
}

void ViolationDialog::setViolation(const QString& type, int count)
{
    _type = type;
    _count = count;
    _text->setText(message(type, count));
    // The description is a copy of the label's text, so it is renewed along with it; otherwise
    // screen readers would keep the old message.
    setAccessibleDescription(_text->text());
}

QString ViolationDialog::leadSentence(const QString& type)
{
    if (type == QLatin1String("app_switch"))
        return texts::widgets::leftForOtherApp;
    if (type == QLatin1String("fullscreen_exit"))
        return texts::widgets::leftFullScreen;
    // Any other type, including a known one in different letter case, gets the general sentence.
    return texts::widgets::securityViolation;
}

QString ViolationDialog::message(const QString& type, int count)
{
    return texts::widgets::violationMessage(leadSentence(type), count);
}

// QDialog turns Escape into a call of reject(), so the empty body is what keeps the dialog open.
void ViolationDialog::reject() {}

void ViolationDialog::closeEvent(QCloseEvent* event)
{
    if (!_acknowledged)
        event->ignore();
}

} // namespace vexa
