/*
 * Reads the machine-wide server address, from the registry on Windows and from a small text file
 * elsewhere.
 */
#include "base/ServerPreset.h"

#include <QFile>
#include <QSettings>

namespace vexa {

QString serverPresetFromText(const QByteArray& text)
{
    for (const QByteArray& raw : text.split('\n')) {
        // Trimming also removes the "\r" that a file with Windows line ends leaves.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            return line;
    }
    return {};
}

QString readMachineServerPreset()
{
#ifdef Q_OS_WIN
    // The 64-bit view, where the 64-bit MSI writes.
    const QSettings machine(QString::fromLatin1(kServerPresetRegistryKey), QSettings::Registry64Format);
    return machine.value(QString::fromLatin1(kServerPresetRegistryValue)).toString().trimmed();
#else
    QFile file(QString::fromLatin1(kServerPresetFile));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the first 4096 bytes count, so the address line must lie within them.
    return serverPresetFromText(file.read(4096));
#endif
}

} // namespace vexa
