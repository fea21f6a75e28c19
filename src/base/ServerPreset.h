#pragma once

#include <QByteArray>
#include <QString>

namespace vexa {

// The school's server address that IT staff set for the whole machine, read-only for students:
// on Windows the MSI's SERVER_ADDRESS, kept in HKLM; elsewhere the file kServerPresetFile.
// Empty when none is set or it cannot be read.
QString readMachineServerPreset();

inline constexpr const char* kServerPresetFile = "/etc/vexa-client/server-address";
inline constexpr const char* kServerPresetRegistryKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\VEXA\\VEXA Client";
inline constexpr const char* kServerPresetRegistryValue = "ServerAddress";

// The address in a preset file: its first line that is neither blank nor a "#" comment, trimmed.
QString serverPresetFromText(const QByteArray& text);

} // namespace vexa
