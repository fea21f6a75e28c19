#pragma once

#include <QObject>
#include <optional>

namespace vexa {

// The desktop's screen-saver inhibit over the session bus (org.freedesktop.ScreenSaver), held
// while on. Without a session bus or such a service it does nothing.
class ScreenSaverInhibit : public QObject {
public:
    explicit ScreenSaverInhibit(QObject* parent = nullptr);
    ~ScreenSaverInhibit() override;

    void setHeld(bool held);
    bool isHeld() const { return _wanted; }

private:
    void release();

    bool _wanted = false;
    bool _asking = false;
    std::optional<uint> _cookie;
};

} // namespace vexa
