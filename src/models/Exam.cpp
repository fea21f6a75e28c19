/*
 * Turns one catalogue entry from JSON into an Exam and back, and judges from its status strings
 * whether it may be started. Numbers go through two lenient readers: JSON numbers are
 * range-checked directly, while other kinds are reduced to text, trimmed and parsed as a whole.
 * Text fields are stricter. A wrong kind there throws, while an unreadable number or date becomes
 * none, or zero for the id and the question count.
 */
#include "models/Exam.h"

#include "models/JsonFields.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vexa {

using fields::Json;

namespace {

// The result is a view into the caller's characters, so it is valid only while that text lives.
std::string_view trimmed(std::string_view s)
{
    // std::isspace would depend on the locale and is undefined for negative char values, which
    // bytes of non-ASCII text can be.
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// The digits to parse: surrounding white space dropped, and a leading "+" (which from_chars does
// not take); "+-5" stays unparseable.
std::string_view numberText(std::string_view text)
{
    std::string_view s = trimmed(text);
    // "+7" becomes "7"; a lone "+" is kept and then fails to parse.
    if (s.size() > 1 && s.front() == '+' && s[1] != '-')
        s.remove_prefix(1);
    return s;
}

std::string textOf(const Json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

} // namespace

std::optional<qint64> Exam::_parseInt(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    // is_number_integer() is also true for unsigned values, so they are excluded here and get
    // their own range check below.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<qint64>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (value.is_number_float()) {
        // The fraction is dropped toward zero: 89.9 gives 89 and -2.7 gives -2. NaN fails both
        // comparisons, so the negated test turns it into none.
        const double d = std::trunc(value.get<double>());
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            return std::nullopt;
        return qint64(d);
    }
    // The text " +45 " gives 45, but "45.5" gives none because parsing stops at the point, unlike
    // the JSON number 45.5. Booleans, lists and objects also come here and fail as text. The
    // string must be a named local, since s is a view into it.
    const std::string text = textOf(value);
    const std::string_view s = numberText(text);
    qint64 out = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return out;
}

std::optional<double> Exam::_parseDouble(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_number()) {
        // An overflowing literal arrives as infinity; JSON could not carry it back out.
        const double d = value.get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    const std::string text = textOf(value);
    const std::string_view s = numberText(text);
    double out = 0;
    // The general format takes both "7.5" and "7.5e1"; "7,5" stops at the comma and fails the
    // whole-text check.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    // NaN and infinities are not numbers a score can be, and JSON could not carry them back out.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(out))
        return std::nullopt;
    return out;
}

Exam Exam::fromJson(const Json& json)
{
    fields::requireObject(json, "(exam)");
    Exam e;
    e.id = _parseInt(fields::at(json, "id")).value_or(0);
    // The fallback is the fresh object's own value, so the defaults are set in one place, the
    // struct.
    e.quizType = fields::text(json, "quiz_type", e.quizType);
    e.preferredReportGroup = fields::optionalText(json, "preferred_report_group");
    e.title = fields::text(json, "title", e.title);
    e.description = fields::optionalText(json, "description");
    e.subject = fields::text(json, "subject", e.subject);
    e.quizDate = fields::date(fields::at(json, "quiz_date"));
    e.durationMinutes = _parseInt(fields::at(json, "duration_minutes"));
    e.maxScore = _parseInt(fields::at(json, "max_score"));
    e.passingScore = _parseDouble(fields::at(json, "passing_score"));
    e.status = fields::text(json, "status", e.status);
    e.questionCount = _parseInt(fields::at(json, "question_count")).value_or(0);
    e.myStatus = fields::text(json, "my_status", e.myStatus);
    e.myScore = _parseDouble(fields::at(json, "my_score"));
    e.startedAt = fields::date(fields::at(json, "started_at"));
    return e;
}

Json Exam::toJson() const
{
    using fields::orNull;
    using fields::utf8;
    Json j = Json::object();
    j["id"] = id;
    j["quiz_type"] = utf8(quizType);
    j["preferred_report_group"] = orNull(preferredReportGroup);
    j["title"] = utf8(title);
    j["description"] = orNull(description);
    j["subject"] = utf8(subject);
    j["quiz_date"] = orNull(quizDate);
    j["duration_minutes"] = orNull(durationMinutes);
    j["max_score"] = orNull(maxScore);
    j["passing_score"] = orNull(passingScore);
    j["status"] = utf8(status);
    j["question_count"] = questionCount;
    j["my_status"] = utf8(myStatus);
    j["my_score"] = orNull(myScore);
    j["started_at"] = orNull(startedAt);
    return j;
}

bool Exam::isFinished() const
{
    return myStatus == QLatin1String("submitted") || myStatus == QLatin1String("graded");
}

bool Exam::canStart() const
{
    // An exam whose own status is "in_progress" still passes, so a begun attempt can be entered
    // again. The comparisons are case-sensitive.
    return status == QLatin1String("active") && !isFinished();
}

} // namespace vexa
