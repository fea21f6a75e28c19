#pragma once

// Shared field readers of the records. Lenient numeric readers live on Exam (_parseInt,
// _parseDouble); these are the strict and converting ones, all reporting the offending key.

#include "models/Timestamp.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vexa::fields {

using Json = nlohmann::ordered_json;

// The value under `key`, or a JSON null when the key is absent (or `obj` is no object).
const Json& at(const Json& obj, std::string_view key);

// Fails with a TypeError naming `what` unless `value` is a JSON object.
void requireObject(const Json& value, const std::string& what);

// Text form of any JSON value: strings unchanged, numbers in their shortest decimal form, other
// kinds as their JSON text.
QString textForm(const Json& value);

// A text field: absent or null gives `fallback`, a string is taken as it stands, anything else fails.
QString text(const Json& obj, std::string_view key, const QString& fallback, const std::string& path = {});
std::optional<QString> optionalText(const Json& obj, std::string_view key, const std::string& path = {});

// A converted text field: absent or null gives none, anything else its text form.
std::optional<QString> convertedText(const Json& obj, std::string_view key);

// Nested object or list: absent or null gives nullptr, the wrong kind fails.
const Json* object(const Json& obj, std::string_view key, const std::string& path = {});
const Json* list(const Json& obj, std::string_view key, const std::string& path = {});

// The date reader: absent, null or unreadable gives none.
std::optional<Timestamp> date(const Json& value);

// Writers for optional values: null when absent.
Json orNull(const std::optional<QString>& v);
Json orNull(const std::optional<Timestamp>& v);
template <typename T>
Json orNull(const std::optional<T>& v)
{
    return v ? Json(*v) : Json(nullptr);
}

inline std::string utf8(const QString& s)
{
    return s.toStdString();
}

// Builds "parent.key" for error messages.
std::string keyPath(const std::string& path, std::string_view key);

} // namespace vexa::fields
