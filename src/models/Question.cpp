/*
 * Converts questions and their option details between JSON and the structs, and answers two
 * queries on a loaded question. Reading first checks that the record is an object, then fills the
 * fields key by key, with a default where a reader yields none. Question passes each detail on to
 * OptionItem in both directions.
 */
#include "models/Question.h"

#include "models/Exam.h"
#include "models/JsonFields.h"

namespace vexa {

using fields::Json;

OptionItem OptionItem::fromJson(const Json& json)
{
    fields::requireObject(json, "(option)");
    OptionItem o;
    o.text = fields::text(json, "text", QString(), "options_detail[]");
    o.imageUrl = fields::optionalText(json, "image_url", "options_detail[]");
    return o;
}

Json OptionItem::toJson() const
{
    Json j = Json::object();
    j["text"] = fields::utf8(text);
    j["image_url"] = fields::orNull(imageUrl);
    return j;
}

Question Question::fromJson(const Json& json)
{
    fields::requireObject(json, "(question)");
    Question q;
    q.id = Exam::_parseInt(fields::at(json, "id")).value_or(0);
    q.questionText = fields::convertedText(json, "question_text").value_or(QString());
    // The fallback is the member's own initialiser, so when no type can be read the question stays
    // "multiple_choice".
    q.questionType = fields::convertedText(json, "question_type").value_or(q.questionType);
    q.typeLabel = fields::convertedText(json, "type_label").value_or(QString());
    q.imageUrl = fields::convertedText(json, "image_url");
    if (const Json* options = fields::list(json, "options")) {
        q.options.reserve(options->size());
        for (const Json& option : *options)
            q.options.push_back(fields::textForm(option));
    }
    if (const Json* details = fields::list(json, "options_detail")) {
        // Entries that are not objects are skipped, so this list can be shorter than options and
        // its indexes need not line up.
        for (const Json& detail : *details) {
            if (detail.is_object())
                q.optionsDetail.push_back(OptionItem::fromJson(detail));
        }
    }
    q.points = Exam::_parseDouble(fields::at(json, "points")).value_or(0);
    q.order = Exam::_parseInt(fields::at(json, "order")).value_or(0);
    q.yourAnswer = fields::convertedText(json, "your_answer");
    return q;
}

Json Question::toJson() const
{
    // Starts as an array, so a question without options writes [] and not the null of a
    // default-constructed Json.
    Json opts = Json::array();
    for (const QString& option : options)
        opts.push_back(fields::utf8(option));
    Json details = Json::array();
    for (const OptionItem& detail : optionsDetail)
        details.push_back(detail.toJson());

    Json j = Json::object();
    j["id"] = id;
    j["question_text"] = fields::utf8(questionText);
    j["question_type"] = fields::utf8(questionType);
    j["type_label"] = fields::utf8(typeLabel);
    j["image_url"] = fields::orNull(imageUrl);
    j["options"] = std::move(opts);
    j["options_detail"] = std::move(details);
    j["points"] = points;
    j["order"] = order;
    j["your_answer"] = fields::orNull(yourAnswer);
    return j;
}

bool Question::isAnswered() const
{
    // An answer of three spaces trims to empty and counts as unanswered; "0" counts as answered.
    return yourAnswer && !yourAnswer->trimmed().isEmpty();
}

const OptionItem* Question::detailFor(const QString& option) const
{
    // The result points into optionsDetail, so it dangles once that vector changes or the question
    // is gone.
    for (const OptionItem& detail : optionsDetail) {
        if (detail.text == option)
            return &detail;
    }
    return nullptr;
}

} // namespace vexa
