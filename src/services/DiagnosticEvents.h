#pragma once

// Every event code the client reports to the exam server through ApiClient::sendDiagnosticLog.
// No other codes exist.
namespace vexa::diag {

inline constexpr const char kAuthLoginSuccess[] = "VEXA_AUTH_LOGIN_SUCCESS";
inline constexpr const char kExamListSuccess[] = "VEXA_EXAM_LIST_SUCCESS";
inline constexpr const char kExamListEmpty[] = "VEXA_EXAM_LIST_EMPTY";
inline constexpr const char kExamListHttpError[] = "VEXA_EXAM_LIST_HTTP_ERROR";
inline constexpr const char kExamListParseError[] = "VEXA_EXAM_LIST_PARSE_ERROR";
inline constexpr const char kManualDiagnosticReport[] = "VEXA_MANUAL_DIAGNOSTIC_REPORT";
inline constexpr const char kExamStartSuccess[] = "VEXA_EXAM_START_SUCCESS";
inline constexpr const char kExamStartEmptyQuestions[] = "VEXA_EXAM_START_EMPTY_QUESTIONS";
inline constexpr const char kExamStartHttpError[] = "VEXA_EXAM_START_HTTP_ERROR";
inline constexpr const char kExamStartParseError[] = "VEXA_EXAM_START_PARSE_ERROR";
inline constexpr const char kAnswersRefused[] = "VEXA_ANSWERS_REFUSED";
inline constexpr const char kLocalRecordsUnattributed[] = "VEXA_LOCAL_RECORDS_UNATTRIBUTED";
// Rows on this PC that could not be read (another cache key, damaged) were set aside: counts only.
inline constexpr const char kLocalRecordsUnreadable[] = "VEXA_LOCAL_RECORDS_UNREADABLE";
inline constexpr const char kLocalSaveFailed[] = "VEXA_LOCAL_SAVE_FAILED";
// A running exam was left by the exit chord or the close-app key (reported at the next start).
inline constexpr const char kExamLeftRunning[] = "VEXA_EXAM_LEFT_RUNNING";
// How many displays an exam started with, or saw after a display change.
inline constexpr const char kExamDisplays[] = "VEXA_EXAM_DISPLAYS";
// The server accepted a submission: its receipt, as the student saw it (docs/submission-receipt.md).
inline constexpr const char kSubmissionReceipt[] = "VEXA_SUBMISSION_RECEIPT";
// The server closed the attempt while its exam was open (submitted elsewhere, ended by the teacher).
inline constexpr const char kExamClosedByServer[] = "VEXA_EXAM_CLOSED_BY_SERVER";
// The server refused a violation report for good: the row is kept on the PC, no longer sent.
inline constexpr const char kViolationRefused[] = "VEXA_VIOLATION_REFUSED";
// The readiness check's outcome (on the list, at "Mulai") and a change during the exam, each with
// this run's readiness id; a wrong proctor code typed to leave.
inline constexpr const char kReadinessCheck[] = "VEXA_READINESS_CHECK";
inline constexpr const char kReadinessChange[] = "VEXA_READINESS_CHANGE";
inline constexpr const char kProctorCodeRefused[] = "VEXA_PROCTOR_CODE_REFUSED";
inline constexpr const char kCameraInitStart[] = "CAMERA_INIT_START";
inline constexpr const char kCameraListEmpty[] = "CAMERA_LIST_EMPTY";
inline constexpr const char kCameraEnumerated[] = "CAMERA_ENUMERATED";
inline constexpr const char kCameraInitializedSuccess[] = "CAMERA_INITIALIZED_SUCCESS";
inline constexpr const char kCameraInitializeFailed[] = "CAMERA_INITIALIZE_FAILED";
inline constexpr const char kCameraGlobalException[] = "CAMERA_GLOBAL_EXCEPTION";
inline constexpr const char kCameraUserReportedError[] = "CAMERA_USER_REPORTED_ERROR";

// Fixed error texts that go with some events.
inline constexpr const char kExamListEmptyMessage[] = "Server mengembalikan 0 kuis/soal aktif untuk siswa ini.";
inline constexpr const char kExamStartEmptyMessage[] = "Ujian dimulai tetapi bundel soal kosong (0 questions)";
inline constexpr const char kCameraListEmptyMessage[] =
    "Tidak ada kamera/webcam yang terdeteksi pada perangkat Windows ini.";
inline constexpr const char kManualReportWithExamsMessage[] = "Pemeriksaan manual siswa";
inline constexpr const char kManualReportEmptyListMessage[] = "Daftar ujian kosong di layar";
inline constexpr const char kCameraUserReportMessage[] = "User manual diagnostic report";
inline constexpr const char kLocalRecordsUnattributedMessage[] =
    "Catatan lokal dari versi lama tanpa pemilik siswa disimpan terpisah dan tidak dikirim.";
inline constexpr const char kLocalRecordsUnreadableMessage[] =
    "Catatan lokal yang tidak dapat dibaca di perangkat ini disimpan terpisah dan tidak dikirim.";

inline constexpr const char* kAllEvents[] = {
    kAuthLoginSuccess,         kExamListSuccess,        kExamListEmpty,         kExamListHttpError,
    kExamListParseError,       kManualDiagnosticReport, kExamStartSuccess,      kExamStartEmptyQuestions,
    kExamStartHttpError,       kExamStartParseError,    kAnswersRefused,        kLocalRecordsUnattributed,
    kLocalSaveFailed,          kCameraInitStart,        kCameraListEmpty,       kCameraEnumerated,
    kCameraInitializedSuccess, kCameraInitializeFailed, kCameraGlobalException, kCameraUserReportedError,
    kExamLeftRunning,          kExamDisplays,           kSubmissionReceipt,     kExamClosedByServer,
    kViolationRefused,         kReadinessCheck,         kReadinessChange,       kProctorCodeRefused,
    kLocalRecordsUnreadable,
};

} // namespace vexa::diag
