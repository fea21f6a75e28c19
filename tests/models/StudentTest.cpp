#include "models/Student.h"
#include "models/TypeError.h"

#include "JsonLiteral.h"

#include <gtest/gtest.h>

#include <functional>

using vexa::Student;
using vexa::test::J;

TEST(Student, EmptyObjectGivesTheDefaults)
{
    const Student s = Student::fromJson(J("{}"));
    EXPECT_EQ(s.id, 0);
    EXPECT_EQ(s.name, QStringLiteral("-"));
    EXPECT_EQ(s.schoolId, 0);
    EXPECT_EQ(s.schoolName, QStringLiteral("Lumora Local Server"));
    EXPECT_FALSE(s.nis || s.nisn || s.photoUrl || s.schoolLogo || s.classId || s.className);
}

TEST(Student, NestedAndFlatKeysFollowTheirPrecedence)
{
    struct Case {
        const char* json;
        std::function<void(const Student&)> check;
    };
    const Case cases[] = {
        {R"({"name": "Budi"})",
         [](const Student& s) {
             EXPECT_EQ(s.name, QStringLiteral("Budi"));
         }},
        {R"({"name": "Budi", "full_name": "Budi Santoso"})",
         [](const Student& s) {
             EXPECT_EQ(s.name, QStringLiteral("Budi Santoso"));
         }},
        {R"({"full_name": null, "name": "Budi"})",
         [](const Student& s) {
             EXPECT_EQ(s.name, QStringLiteral("Budi"));
         }},
        {R"({"school_id": 5, "school": {"id": 9}})",
         [](const Student& s) {
             EXPECT_EQ(s.schoolId, 5);
         }},
        {R"({"school_id": "abc", "school": {"id": 9}})",
         [](const Student& s) {
             EXPECT_EQ(s.schoolId, 9);
         }},
        {R"({"school_id": " 12 "})",
         [](const Student& s) {
             EXPECT_EQ(s.schoolId, 12);
         }},
        {R"({"school": {"name": "SMA 1"}, "school_name": "flat"})",
         [](const Student& s) {
             EXPECT_EQ(s.schoolName, QStringLiteral("SMA 1"));
         }},
        {R"({"school": {"name": null}, "school_name": "flat"})",
         [](const Student& s) {
             EXPECT_EQ(s.schoolName, QStringLiteral("flat"));
         }},
        {R"({"school": null, "school_logo": "l.png"})",
         [](const Student& s) {
             EXPECT_EQ(s.schoolLogo, QStringLiteral("l.png"));
         }},
        {R"({"current_class": {"id": "x"}, "class_id": 4})",
         [](const Student& s) {
             EXPECT_FALSE(s.classId);
         }},
        {R"({"current_class": {"name": "XII"}, "class_id": 4})",
         [](const Student& s) {
             EXPECT_EQ(s.classId, 4);
         }},
        {R"({"current_class": {"id": 7.9, "name": "XII IPA"}, "class_id": 4, "class_name": "X"})",
         [](const Student& s) {
             EXPECT_EQ(s.classId, 7);
             EXPECT_EQ(s.className, QStringLiteral("XII IPA"));
         }},
        {R"({"nis": 1234, "nisn": "0012"})",
         [](const Student& s) {
             EXPECT_EQ(s.nis, QStringLiteral("1234"));
             EXPECT_EQ(s.nisn, QStringLiteral("0012"));
         }},
        {R"({"id": "17", "photo_url": ""})",
         [](const Student& s) {
             EXPECT_EQ(s.id, 17);
             EXPECT_EQ(s.photoUrl, QString());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        c.check(Student::fromJson(J(c.json)));
    }
}

TEST(Student, WrongKindsFailTheWholeReadNamingTheKey)
{
    struct Case {
        const char* json;
        const char* key;
    };
    const Case cases[] = {
        {R"({"full_name": 5})", "full_name"},
        {R"({"name": ["a"]})", "name"},
        {R"({"photo_url": {}})", "photo_url"},
        {R"({"school": "SMA 1"})", "school"},
        {R"({"school": {"name": 1}})", "school.name"},
        {R"({"current_class": 3})", "current_class"},
        {R"({"current_class": {"name": true}})", "current_class.name"},
        {R"({"class_name": 12})", "class_name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        vexa::test::expectTypeErrorAt([&] { Student::fromJson(J(c.json)); }, c.key);
    }
    EXPECT_THROW(Student::fromJson(J("[]")), vexa::TypeError);
}

TEST(Student, ProfileIsFlatInOrderAndReadsBackFieldForField)
{
    const Student nested = Student::fromJson(J(R"({"id": 3, "full_name": "Siti", "nis": 99, "school_id": "2",
        "school": {"id": 8, "name": "SMAN 2", "logo": "logo.png"}, "photo_url": "p.jpg",
        "current_class": {"id": 11, "name": "XI"}})"));
    const auto profile = nested.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : profile.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "full_name", "nis", "nisn", "school_id", "photo_url", "school_name",
                                              "school_logo", "class_id", "class_name"}));
    EXPECT_TRUE(profile["nisn"].is_null());
    EXPECT_EQ(Student::fromJson(profile), nested);
    EXPECT_EQ(Student::fromJson(Student().toJson()), Student());
}
