#pragma once

#include "models/Student.h"
#include "services/HttpTypes.h"

#include <QString>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>

// Small helpers shared by the services that fill diagnostic event details.
namespace vexa::diag {

inline nlohmann::ordered_json text(const QString& value)
{
    return value.toStdString();
}
inline nlohmann::ordered_json text(const std::optional<QString>& value)
{
    return value ? nlohmann::ordered_json(value->toStdString()) : nlohmann::ordered_json(nullptr);
}
template <typename T>
nlohmann::ordered_json valueOrNull(const std::optional<T>& value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// The student's field, or null when the call carries no student.
template <typename F>
nlohmann::ordered_json fromStudent(const std::optional<Student>& student, F field)
{
    if (!student)
        return nullptr;
    return field(*student);
}

// What an event's error message is for an HTTP failure: its message, or its text form without one.
inline QString httpErrorMessage(const HttpError& error)
{
    return error.message().isEmpty() ? error.toString() : error.message();
}

inline nlohmann::ordered_json statusOf(const HttpError& error)
{
    return error.response() ? nlohmann::ordered_json(error.response()->status) : nlohmann::ordered_json(nullptr);
}
inline nlohmann::ordered_json bodyOf(const HttpError& error)
{
    return error.response() ? error.response()->body : nlohmann::ordered_json(nullptr);
}

// "NULL" without a token; the first 8 characters and the length for a longer one; never a short
// token's characters.
QString tokenPreview(const std::optional<QString>& token);

// `details` with the value of every secret-bearing field (an exam or bearer token, a password,
// an authorization header), at any depth, replaced by kRedacted: server answers and requests go
// into diagnostics whole.
inline constexpr char kRedacted[] = "[disembunyikan]";
nlohmann::ordered_json redactSecrets(nlohmann::ordered_json details);

// The text form of the error in flight, and its kind for the stack-trace field (C++ keeps no
// trace of a thrown exception).
QString describeException(const std::exception_ptr& error);
QString exceptionKind(const std::exception_ptr& error);

} // namespace vexa::diag
