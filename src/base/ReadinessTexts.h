#pragma once

#include <QString>

// The readiness check's texts, as the student and the proctor read them.
namespace vexa::texts::readiness {

inline const QString ready = QStringLiteral("PC ini siap untuk ujian.");
inline const QString blockedTitle = QStringLiteral("Ujian tidak dapat dimulai di PC ini:");
inline const QString warnTitle = QStringLiteral("Perhatian: ujian boleh dimulai, catatan ini dilihat pengawas:");
inline const QString idLine = QStringLiteral("ID kesiapan: %1");
inline const QString checkAgain = QStringLiteral("Periksa Lagi");
// "%1" is the first reason, as a line of the strip gives it.
inline const QString blockedMessage = QStringLiteral("Ujian tidak dapat dimulai. %1");
inline const QString proctorStrip = QStringLiteral("Catatan kesiapan PC (ID %1): %2");
inline const QString proctorStripChanges = QStringLiteral("Perubahan selama ujian: %1.");
// "%1" what appeared, "%2" the readiness id.
inline const QString alarm = QStringLiteral("Terdeteksi selama ujian: %1 Sudah dilaporkan ke pengawas (ID %2).");
// Before a line that only warns, in a strip whose other lines block.
inline const QString alsoWarn = QStringLiteral("Perhatian: %1");

// What was found, "%1" the evidence.
inline const QString virtualMachine = QStringLiteral("PC ini berjalan di dalam mesin virtual (%1).");
inline const QString remoteSession = QStringLiteral("Sesi jarak jauh terdeteksi (%1).");
inline const QString screenTools = QStringLiteral("Program perekam layar atau kendali jarak jauh berjalan: %1.");
inline const QString displays = QStringLiteral("Lebih dari satu layar terpasang (%1).");
inline const QString captureDevice = QStringLiteral("Perangkat penangkap video terpasang (%1).");

// What to do about it.
inline const QString virtualMachineDo = QStringLiteral("Kerjakan ujian langsung di PC lab, bukan di mesin virtual.");
inline const QString remoteSessionDo =
    QStringLiteral("Akhiri sesi jarak jauh (Remote Desktop, VNC, SSH) dan buka VEXA langsung di PC ini.");
inline const QString screenToolsDo = QStringLiteral("Tutup program tersebut, lalu tekan \"Periksa Lagi\".");
inline const QString displaysDo = QStringLiteral("Lepaskan layar kedua atau minta pengawas menyetel satu layar saja.");
inline const QString captureDeviceDo = QStringLiteral("Lepaskan perangkat tersebut atau hubungi pengawas.");

// The proctor code's dialog on leaving.
inline const QString codeTitle = QStringLiteral("Kode Pengawas");
inline const QString codeText = QStringLiteral("Masukkan kode pengawas untuk menutup VEXA.");
inline const QString codeField = QStringLiteral("Kode pengawas");
inline const QString codeWrong = QStringLiteral("Kode salah (%1 kali). Percobaan ini dilaporkan ke server.");
inline const QString codeCancel = QStringLiteral("Batal");
inline const QString codeConfirm = QStringLiteral("Tutup VEXA");

} // namespace vexa::texts::readiness
