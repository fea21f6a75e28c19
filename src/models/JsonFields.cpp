/*
 * Looks up fields in JSON objects and turns them into Qt text, dates or nested values, with
 * matching writers for optional ones. The readers by key go through at(), which makes an absent
 * key look like null, so each needs just one test for both. The strict readers then throw on a
 * wrong kind, while the converting ones fall back to the value's JSON text.
 */
#include "models/JsonFields.h"

#include "models/TypeError.h"

namespace vexa::fields {

namespace {
// Gives at() something lasting to refer to when there is no value.
const Json kNull;
} // namespace

std::string keyPath(const std::string& path, std::string_view key)
{
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

const Json& at(const Json& obj, std::string_view key)
{
    if (!obj.is_object())
        return kNull;
    // A found value is returned as a reference into obj, so it must not be used after obj is
    // changed or destroyed.
    const auto it = obj.find(key);
    return it == obj.end() ? kNull : *it;
}

void requireObject(const Json& value, const std::string& what)
{
    if (!value.is_object())
        throw TypeError(what, "an object", value.type_name());
}

QString textForm(const Json& value)
{
    // dump() would put quotes and escapes around a string, so strings are taken directly.
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    return QString::fromStdString(value.dump());
}

std::optional<QString> optionalText(const Json& obj, std::string_view key, const std::string& path)
{
    const Json& v = at(obj, key);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        throw TypeError(keyPath(path, key), "a string", v.type_name());
    return QString::fromStdString(v.get_ref<const std::string&>());
}

QString text(const Json& obj, std::string_view key, const QString& fallback, const std::string& path)
{
    return optionalText(obj, key, path).value_or(fallback);
}

std::optional<QString> convertedText(const Json& obj, std::string_view key)
{
    const Json& v = at(obj, key);
    if (v.is_null())
        return std::nullopt;
    return textForm(v);
}

const Json* object(const Json& obj, std::string_view key, const std::string& path)
{
    const Json& v = at(obj, key);
    if (v.is_null())
        return nullptr;
    // An empty object passes and gives a non-null pointer, so callers can tell it from an absent
    // one.
    if (!v.is_object())
        throw TypeError(keyPath(path, key), "an object", v.type_name());
    return &v;
}

const Json* list(const Json& obj, std::string_view key, const std::string& path)
{
    const Json& v = at(obj, key);
    if (v.is_null())
        return nullptr;
    if (!v.is_array())
        throw TypeError(keyPath(path, key), "a list", v.type_name());
    return &v;
}

std::optional<Timestamp> date(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return Timestamp::parse(value.get_ref<const std::string&>());
    return Timestamp::parse(value.dump());
}

Json orNull(const std::optional<QString>& v)
{
    // The JSON library has no conversion for QString, so this overload, preferred to the template,
    // goes through UTF-8.
    return v ? Json(utf8(*v)) : Json(nullptr);
}

Json orNull(const std::optional<Timestamp>& v)
{
    return v ? Json(v->toIso8601()) : Json(nullptr);
}

} // namespace vexa::fields
