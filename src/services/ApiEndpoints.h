#pragma once

#include <QString>
#include <cstdint>

// The exam server's endpoints, relative to the base URL ("/api/vexa"), in one place. Paths with
// "yes" in the exam-token column are sent with ApiClient::examHeaders.
namespace vexa::api {

//                                                  method  exam token
inline const QString kAuthLogin = QStringLiteral("/auth/login");      // POST    no
inline const QString kAuthLoginQr = QStringLiteral("/auth/login-qr"); // POST    no
inline const QString kAuthLogout = QStringLiteral("/auth/logout");    // POST    no
inline const QString kExamList = QStringLiteral("/ujian");            // GET     no
inline const QString kExamListQueryKey = QStringLiteral("quiz_type");
inline const QString kExamListQueryValue = QStringLiteral("ujian");
inline const QString kDiagnosticsLog = QStringLiteral("/diagnostics/log"); // POST    no
// Relative to the server root, not the base URL; sent by the probe alone.
inline const QString kPing = QStringLiteral("/api/ping"); // GET     no

inline QString examPath(std::int64_t quizId, const char* action)
{
    return QStringLiteral("/ujian/%1/%2").arg(quizId).arg(QString::fromLatin1(action));
}
inline QString examStart(std::int64_t quizId)
{
    return examPath(quizId, "mulai");
} // POST  no
inline QString examAnswer(std::int64_t quizId)
{
    return examPath(quizId, "jawab");
} // POST  yes
inline QString examStatus(std::int64_t quizId)
{
    return examPath(quizId, "status");
} // GET   yes
inline QString examViolation(std::int64_t quizId)
{
    return examPath(quizId, "violation");
} // POST  yes
inline QString examSubmit(std::int64_t quizId)
{
    return examPath(quizId, "submit");
} // POST  yes
inline QString examResult(std::int64_t quizId)
{
    return examPath(quizId, "hasil");
} // GET   no

} // namespace vexa::api
