/*
 * Prepares values for diagnostic reports: shortens tokens, blanks secret fields in JSON of any
 * depth and turns a caught exception into text. The functions share no state.
 */
#include "services/DiagnosticDetails.h"

#if defined(__GNUC__)
#include <cxxabi.h>
#endif
#include <memory>
#include <typeinfo>

namespace vexa::diag {

QString tokenPreview(const std::optional<QString>& token)
{
    if (!token)
        return QStringLiteral("NULL");
    if (token->isEmpty())
        return QString();
    const QString tail = QStringLiteral("... (%1 chars)").arg(token->size());
    // "abcdefghijkl" gives "abcdefgh... (12 chars)", but "abc" gives only "... (3 chars)".
    return token->size() > 8 ? token->left(8) + tail : tail;
}

namespace {

// Compares the whole name, ignoring case: "Token" matches, "token_length" does not and keeps its
// value.
bool secretName(const std::string& key)
{
    static const char* const names[] = {"exam_token",   "token",         "access_token",    "refresh_token",
                                        "password",     "authorization", "x-authorization", "x-forwarded-authorization",
                                        "x-auth-token", "x-api-token",   "x-exam-token"};
    const QString lower = QString::fromStdString(key).toLower();
    for (const char* name : names)
        if (lower == QLatin1String(name))
            return true;
    return false;
}

} // namespace

nlohmann::ordered_json redactSecrets(nlohmann::ordered_json details)
{
    if (details.is_object()) {
        for (auto& [key, value] : details.items()) {
            // A null stays null, so the report still shows that the secret was absent. Any other
            // value, even an object, is replaced whole.
            if (secretName(key) && !value.is_null())
                value = kRedacted;
            else
                value = redactSecrets(std::move(value));
        }
    } else if (details.is_array()) {
        for (auto& value : details)
            value = redactSecrets(std::move(value));
    }
    return details;
}

// `error` must hold an exception, because rethrowing a null pointer is undefined. The HttpError
// handler stands first so that its fuller text form is used.
QString describeException(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("kesalahan tidak dikenal");
    }
}

QString exceptionKind(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
#if defined(__GNUC__)
        int status = 0;
        // __cxa_demangle allocates with malloc, hence std::free as the deleter. If it fails, the
        // raw type name is returned.
        std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                    std::free);
        if (status == 0 && name)
            return QString::fromUtf8(name.get());
#endif
        return QString::fromUtf8(typeid(e).name());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

} // namespace vexa::diag
