#include "widgets/Accessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace vexa::a11y {

namespace {
constexpr char kRoleProperty[] = "vexaAccessibleRole";

QAccessibleInterface* factory(const QString& /*className*/, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (auto* provider = dynamic_cast<Provider*>(widget))
        return provider->makeAccessible();
    const QVariant role = widget->property(kRoleProperty);
    if (role.isValid())
        return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    return nullptr;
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
        parts << QStringLiteral("%1 jam").arg(hours);
    if (hours > 0 || minutes > 0)
        parts << QStringLiteral("%1 menit").arg(minutes);
    parts << QStringLiteral("%1 detik").arg(seconds);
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
