#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace vexa {

// Whether this program's login session is the one on screen, as the login manager (logind) says
// on the system bus: a switch to a text console (Ctrl+Alt+F-keys) or to another user's session
// makes it inactive while the program itself still thinks its window has the focus. Without a
// login manager it says so once and reports nothing.
class LoginSessionWatch : public QObject {
    Q_OBJECT
public:
    using Changed = std::function<void(bool active)>;

    LoginSessionWatch(Changed changed, QObject* parent = nullptr);

    // Asks the bus (the system bus, or one a test gives) for this process's session and follows
    // its "Active" property. Does not wait for the answer.
    void start(QDBusConnection bus = QDBusConnection::systemBus());
    // The session's object path once known; empty before or without one.
    const QString& sessionPath() const { return _path; }

private Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    Changed _changed;
    QString _path;
    bool _active = true;
};

} // namespace vexa
