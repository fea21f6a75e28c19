#pragma once

#include <QWidget>

namespace vexa {

// What the window shows when the client cannot start at all (the local database cannot be opened
// or created): what failed, the file, the reason and what to do. Nothing is deleted; the window
// stays until it is closed.
class StartupErrorView : public QWidget {
public:
    StartupErrorView(const QString& file, const QString& reason, QWidget* parent = nullptr);

    static QString headline() { return QStringLiteral("Database lokal tidak dapat dibuka atau dibuat"); }
};

} // namespace vexa
