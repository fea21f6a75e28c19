#include "models/Student.h"

#include "models/Exam.h"
#include "models/JsonFields.h"

namespace vexa {

using fields::Json;

namespace {

// The nested value when it is present and not null, else the flat one; read as a text field.
std::optional<QString> nestedThenFlat(const Json* nested, const char* nestedPath, std::string_view key,
                                      const Json& json, std::string_view flatKey)
{
    if (nested && !fields::at(*nested, key).is_null())
        return fields::optionalText(*nested, key, nestedPath);
    return fields::optionalText(json, flatKey);
}

} // namespace

Student Student::fromJson(const Json& json)
{
    fields::requireObject(json, "(student)");
    const Json* school = fields::object(json, "school");
    const Json* currentClass = fields::object(json, "current_class");
    static const Json kEmpty = Json::object();
    const Json& schoolObj = school ? *school : kEmpty;

    Student s;
    s.id = Exam::_parseInt(fields::at(json, "id")).value_or(0);
    s.name = fields::at(json, "full_name").is_null() ? fields::text(json, "name", s.name)
                                                     : fields::text(json, "full_name", s.name);
    s.nis = fields::convertedText(json, "nis");
    s.nisn = fields::convertedText(json, "nisn");
    // The flat school id wins on readability: an unreadable one falls back to the nested id.
    s.schoolId = Exam::_parseInt(fields::at(json, "school_id"))
                     .value_or(Exam::_parseInt(fields::at(schoolObj, "id")).value_or(0));
    s.photoUrl = fields::optionalText(json, "photo_url");
    s.schoolName = nestedThenFlat(&schoolObj, "school", "name", json, "school_name").value_or(s.schoolName);
    s.schoolLogo = nestedThenFlat(&schoolObj, "school", "logo", json, "school_logo");
    // The nested class id wins on presence: an unreadable one does not fall back to the flat key.
    const Json& nestedClassId = fields::at(currentClass ? *currentClass : kEmpty, "id");
    s.classId = Exam::_parseInt(nestedClassId.is_null() ? fields::at(json, "class_id") : nestedClassId);
    s.className = nestedThenFlat(currentClass, "current_class", "name", json, "class_name");
    return s;
}

Json Student::toJson() const
{
    using fields::orNull;
    using fields::utf8;
    Json j = Json::object();
    j["id"] = id;
    j["full_name"] = utf8(name);
    j["nis"] = orNull(nis);
    j["nisn"] = orNull(nisn);
    j["school_id"] = schoolId;
    j["photo_url"] = orNull(photoUrl);
    j["school_name"] = utf8(schoolName);
    j["school_logo"] = orNull(schoolLogo);
    j["class_id"] = orNull(classId);
    j["class_name"] = orNull(className);
    return j;
}

} // namespace vexa
