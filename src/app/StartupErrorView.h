#pragma once

#include <QWidget>
#include <functional>

namespace vexa {

// What the window shows when the client cannot start at all (the local database cannot be opened
// or created): what failed, the file, the reason and what to do. Nothing is deleted; the window
// stays until it is closed.
class StartupErrorView : public QWidget {
public:
    StartupErrorView(const QString& file, const QString& reason, QWidget* parent = nullptr);

    static QString headline();
};

// What the window of a second start shows when the copy already running cannot be brought
// forward: that it runs, what to do, and a button that ends this start (`close`).
class AlreadyRunningView : public QWidget {
public:
    AlreadyRunningView(const QString& text, std::function<void()> close, QWidget* parent = nullptr);

protected:
    // Enter closes as the button does.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> _close;
    QWidget* _button = nullptr;
};

} // namespace vexa
