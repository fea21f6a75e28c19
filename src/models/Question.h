#pragma once

#include <QString>
#include <QtGlobal>
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace vexa {

// One answer option in detailed form: the text (the join key to Question::options) and its picture.
struct OptionItem {
    QString text;
    std::optional<QString> imageUrl;

    // Throws TypeError when "text" or "image_url" is present and not a string.
    static OptionItem fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const OptionItem&) const = default;
};

// One question of a running exam with the student's current answer. The server's start response
// and the local cache share this form.
struct Question {
    qint64 id = 0;
    QString questionText;
    QString questionType = QStringLiteral("multiple_choice");
    QString typeLabel;
    std::optional<QString> imageUrl;
    std::vector<QString> options;
    std::vector<OptionItem> optionsDetail;
    double points = 0;
    qint64 order = 0;
    // The answer as one text: the chosen option's text, or the text as typed.
    std::optional<QString> yourAnswer;

    // Throws TypeError when "options" / "options_detail" is not a list or an option detail is malformed.
    static Question fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    // Present and not blank; a blank answer is still kept and sent as it stands.
    bool isAnswered() const;
    // The first detail whose text equals `option` exactly, if any.
    const OptionItem* detailFor(const QString& option) const;

    bool operator==(const Question&) const = default;
};

} // namespace vexa
