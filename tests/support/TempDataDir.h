#pragma once

#include <QString>
#include <QTemporaryDir>

namespace vexa::test {

// A fresh folder for a test's database file and secure-store file, removed afterwards.
class TempDataDir {
public:
    TempDataDir();
    bool isValid() const { return _dir.isValid(); }
    QString path() const { return _dir.path(); }
    QString filePath(const QString& name) const { return _dir.filePath(name); }

private:
    QTemporaryDir _dir;
};

} // namespace vexa::test
