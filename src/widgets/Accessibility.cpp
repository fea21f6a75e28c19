#include "widgets/Accessibility.h"

#include "base/UiTexts.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QWidget>

namespace vexa::a11y {

namespace {
constexpr char kRoleProperty[] = "vexaAccessibleRole";

// A radio button that is not auto-exclusive (options with the same text are chosen together):
// Qt calls it a check box; it is one choice of a group, with its checked state.
class ChoiceAccessible : public QAccessibleWidget {
public:
    explicit ChoiceAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<QAbstractButton*>(widget())->isChecked();
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        return t == QAccessible::Name && own.isEmpty() ? static_cast<QAbstractButton*>(widget())->text() : own;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && widget()->isEnabled())
            static_cast<QAbstractButton*>(widget())->click();
    }
};

QAccessibleInterface* factory(const QString& /*className*/, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (auto* provider = dynamic_cast<Provider*>(widget))
        return provider->makeAccessible();
    const QVariant role = widget->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    const auto wanted = static_cast<QAccessible::Role>(role.toInt());
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && wanted == QAccessible::RadioButton)
        return new ChoiceAccessible(button);
    return new QAccessibleWidget(widget, wanted);
}

// After the application's own factory (QApplication installs Qt's), so ours is asked first.
void ensureFactory()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(factory);
    }
}
} // namespace

void setRole(QWidget* widget, QAccessible::Role role)
{
    ensureFactory();
    widget->setProperty(kRoleProperty, static_cast<int>(role));
    renew(widget);
}

void renew(QWidget* widget)
{
    // An event sent while the widget was being built may have made Qt's own interface already.
    if (!QAccessible::isActive())
        return;
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

Provider::Provider()
{
    ensureFactory();
}

QString spokenDuration(long long totalSeconds)
{
    totalSeconds = std::max(0LL, totalSeconds);
    const long long hours = totalSeconds / 3600;
    const long long minutes = totalSeconds / 60 % 60;
    const long long seconds = totalSeconds % 60;
    QStringList parts;
    if (hours > 0)
        parts << texts::widgets::hours(hours);
    if (hours > 0 || minutes > 0)
        parts << texts::widgets::minutes(minutes);
    parts << texts::widgets::seconds(seconds);
    return parts.join(QLatin1Char(' '));
}

QString choiceLetter(int index)
{
    QString letters;
    for (int n = index + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

} // namespace vexa::a11y
