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
    return token->size() > 8 ? token->left(8) + tail : tail;
}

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
