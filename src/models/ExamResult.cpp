/*
 * Reads a graded result and its questions from JSON and writes the same shape back. The strict
 * helpers share one pattern: absent or null gives none, the right kind gives the value, and
 * anything else throws a TypeError naming the key's path. The readers then decide what none means
 * for each field, be it a default, an empty optional or another TypeError. ExamResult::fromJson
 * handles the outer object and hands each list entry to ExamResultQuestion::fromJson.
 */
#include "models/ExamResult.h"

#include "models/JsonFields.h"
#include "models/TypeError.h"

#include <cmath>
#include <limits>

namespace vexa {

using fields::Json;
using fields::keyPath;

namespace {

std::optional<qint64> strictInt(const Json& obj, std::string_view key, const std::string& path)
{
    const Json& v = fields::at(obj, key);
    if (v.is_null())
        return std::nullopt;
    // The JSON parser stores non-negative integers as unsigned, so ordinary ids and scores take
    // this branch, and the next one takes signed values. An integer above the qint64 maximum
    // matches neither and reaches the throw, as do 5.0 and "5".
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max()))
        return v.get<qint64>();
    if (v.is_number_integer() && !v.is_number_unsigned())
        return v.get<qint64>();
    throw TypeError(keyPath(path, key), "an integer", v.type_name());
}

qint64 requiredInt(const Json& obj, std::string_view key, const std::string& path)
{
    // Null and absent are errors here too, reported as "nothing" so that they can be told from a
    // wrong kind.
    if (const std::optional<qint64> v = strictInt(obj, key, path))
        return *v;
    throw TypeError(keyPath(path, key), "an integer", "nothing");
}

// Integers are accepted and converted; an overflowing literal (infinity) is no usable score.
std::optional<double> strictDouble(const Json& obj, std::string_view key, const std::string& path)
{
    const Json& v = fields::at(obj, key);
    if (v.is_null())
        return std::nullopt;
    if (v.is_number() && std::isfinite(v.get<double>()))
        return v.get<double>();
    throw TypeError(keyPath(path, key), "a finite number", v.type_name());
}

std::optional<bool> strictBool(const Json& obj, std::string_view key, const std::string& path)
{
    const Json& v = fields::at(obj, key);
    if (v.is_null())
        return std::nullopt;
    // No conversion takes place: 0, 1 and "true" all throw. None stays distinct from false, which
    // matters for is_correct.
    if (!v.is_boolean())
        throw TypeError(keyPath(path, key), "a boolean", v.type_name());
    return v.get<bool>();
}

} // namespace

ExamResultQuestion ExamResultQuestion::fromJson(const Json& json)
{
    // The path carries no index, so an error reads "questions[].id" whichever entry caused it.
    const std::string path = "questions[]";
    fields::requireObject(json, path);
    ExamResultQuestion q;
    // The id is the one key that must be present; the others fall back to empty text, an empty
    // list, none or 0 when absent or null.
    q.id = requiredInt(json, "id", path);
    q.questionText = fields::text(json, "question_text", QString(), path);
    q.questionType = fields::text(json, "question_type", QString(), path);
    q.typeLabel = fields::text(json, "type_label", QString(), path);
    q.imageUrl = fields::optionalText(json, "image_url", path);
    if (const Json* options = fields::list(json, "options", path)) {
        q.options.reserve(options->size());
        // Options are converted rather than checked: the number 4 becomes "4" and a null becomes
        // "null". No entry is dropped, so positions match the source list.
        for (const Json& option : *options)
            q.options.push_back(fields::textForm(option));
    }
    q.points = strictDouble(json, "points", path).value_or(0);
    q.yourAnswer = fields::optionalText(json, "your_answer", path);
    q.isCorrect = strictBool(json, "is_correct", path);
    q.pointsEarned = strictDouble(json, "points_earned", path);
    q.correctAnswer = fields::optionalText(json, "correct_answer", path);
    q.correctAnswerImage = fields::optionalText(json, "correct_answer_image", path);
    q.explanation = fields::optionalText(json, "explanation", path);
    return q;
}

Json ExamResultQuestion::toJson() const
{
    using fields::orNull;
    using fields::utf8;
    // Options are written as strings, which textForm() returns unchanged, so they survive being
    // read again.
    Json opts = Json::array();
    for (const QString& option : options)
        opts.push_back(utf8(option));
    Json j = Json::object();
    j["id"] = id;
    j["question_text"] = utf8(questionText);
    j["question_type"] = utf8(questionType);
    j["type_label"] = utf8(typeLabel);
    j["image_url"] = orNull(imageUrl);
    j["options"] = std::move(opts);
    j["points"] = points;
    j["your_answer"] = orNull(yourAnswer);
    j["is_correct"] = orNull(isCorrect);
    j["points_earned"] = orNull(pointsEarned);
    j["correct_answer"] = orNull(correctAnswer);
    j["correct_answer_image"] = orNull(correctAnswerImage);
    j["explanation"] = orNull(explanation);
    return j;
}

ExamResult ExamResult::fromJson(const Json& json)
{
    fields::requireObject(json, "(result)");
    // The pointer leads into json, so it is used only within this call.
    const Json* kuis = fields::object(json, "kuis");
    if (!kuis)
        throw TypeError("kuis", "an object", "nothing");

    ExamResult r;
    r.quizId = requiredInt(*kuis, "id", "kuis");
    r.title = fields::text(*kuis, "title", r.title, "kuis");
    r.maxScore = strictInt(*kuis, "max_score", "kuis");
    r.status = fields::text(json, "status", r.status);
    // The empty path makes an error name the bare key, "score", whereas the fields above report
    // "kuis.id" and the like.
    r.score = strictDouble(json, "score", {});
    r.autoGradableMax = strictDouble(json, "auto_gradable_max", {}).value_or(0);
    r.hasPendingManual = strictBool(json, "has_pending_manual", {}).value_or(false);
    // The kind is checked strictly but the content is not: a number here throws, while text that
    // is no readable date leaves submittedAt empty. fields::date() would have turned the number
    // into text instead.
    if (const std::optional<QString> submitted = fields::optionalText(json, "submitted_at"))
        r.submittedAt = Timestamp::parse(submitted->toStdString());
    const Json* questions = fields::list(json, "questions");
    // An empty list is accepted; only an absent or null one fails.
    if (!questions)
        throw TypeError("questions", "a list", "nothing");
    r.questions.reserve(questions->size());
    for (const Json& q : *questions)
        r.questions.push_back(ExamResultQuestion::fromJson(q));
    return r;
}

Json ExamResult::toJson() const
{
    using fields::orNull;
    Json qs = Json::array();
    for (const ExamResultQuestion& q : questions)
        qs.push_back(q.toJson());
    // The id, title and maximum score go back under "kuis", because fromJson() looks for them
    // there and throws without that object.
    Json kuis = Json::object();
    kuis["id"] = quizId;
    kuis["title"] = fields::utf8(title);
    kuis["max_score"] = orNull(maxScore);

    Json j = Json::object();
    j["kuis"] = std::move(kuis);
    j["status"] = fields::utf8(status);
    j["score"] = orNull(score);
    j["auto_gradable_max"] = autoGradableMax;
    j["has_pending_manual"] = hasPendingManual;
    j["submitted_at"] = orNull(submittedAt);
    j["questions"] = std::move(qs);
    return j;
}

} // namespace vexa
