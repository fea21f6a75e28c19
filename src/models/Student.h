#pragma once

#include <QString>
#include <QtGlobal>
#include <nlohmann/json.hpp>

#include <optional>

namespace vexa {

// The logged-in student. Reads the login answer in its nested or flat form; writes the flat profile.
struct Student {
    qint64 id = 0;
    QString name = QStringLiteral("-");
    std::optional<QString> nis;
    std::optional<QString> nisn;
    qint64 schoolId = 0;
    std::optional<QString> photoUrl;
    QString schoolName = QStringLiteral("Lumora Local Server");
    std::optional<QString> schoolLogo;
    std::optional<qint64> classId;
    std::optional<QString> className;

    // Throws TypeError (naming the key) for a text field of another kind or a non-object
    // "school" / "current_class".
    static Student fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const Student&) const = default;
};

} // namespace vexa
