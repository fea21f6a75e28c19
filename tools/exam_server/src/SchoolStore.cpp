/*
 * Keeps a school's students, exams, attempts and answers in SQLite and applies the exam rules to
 * them. A login yields a session token, which later resolves to a student; startExam opens an
 * attempt with a fixed deadline, saveAnswers fills it, and submit grades and closes it. Entry
 * points such as login, startExam and submit lock _mutex, which guards the database handle and
 * _rules, while helpers such as examFor, attemptById and grade take no lock and rely on the caller
 * holding it. Each arriving answer, violation and submission is also logged in its own table,
 * which the read-back methods near the end return. The tables must exist first, so loadDemo or
 * createSchema comes before other calls on a new database.
 */
#include "SchoolStore.h"

#include "Crypto.h"

#include <cctype>
#include <cmath>

namespace vexa::server {
namespace {

// Instants are counted in microseconds, so minutes are multiplied by this before being added to
// one. A 90-minute exam is 5,400,000,000 units, more than 32 bits can hold.
constexpr Micros kMicrosPerMinute = 60'000'000;

// Running this script wipes the database: tables that refer to others are dropped before the
// tables they refer to, and created after them. The answers table keeps one current row per
// attempt and question, while received_answers keeps each arrival. UNIQUE(exam_id, student_id) on
// attempts limits a student to one attempt per exam, which the lookups by that pair count on.
const char* const kSchema = R"sql(
DROP TABLE IF EXISTS submissions;
DROP TABLE IF EXISTS diagnostics;
DROP TABLE IF EXISTS violations;
DROP TABLE IF EXISTS received_answers;
DROP TABLE IF EXISTS answers;
DROP TABLE IF EXISTS attempts;
DROP TABLE IF EXISTS questions;
DROP TABLE IF EXISTS exams;
DROP TABLE IF EXISTS sessions;
DROP TABLE IF EXISTS students;
DROP TABLE IF EXISTS classes;
DROP TABLE IF EXISTS schools;
CREATE TABLE schools(id INTEGER PRIMARY KEY, name TEXT NOT NULL, logo TEXT);
CREATE TABLE classes(id INTEGER PRIMARY KEY, school_id INTEGER NOT NULL REFERENCES schools(id),
                     name TEXT NOT NULL);
CREATE TABLE students(id INTEGER PRIMARY KEY, class_id INTEGER NOT NULL REFERENCES classes(id),
                      username TEXT NOT NULL UNIQUE, full_name TEXT NOT NULL, nis TEXT UNIQUE, nisn TEXT UNIQUE,
                      card_code TEXT UNIQUE, photo_url TEXT, password_hash TEXT NOT NULL);
CREATE TABLE sessions(token_hash TEXT PRIMARY KEY, student_id INTEGER NOT NULL REFERENCES students(id),
                      device_id TEXT, created_at INTEGER NOT NULL);
CREATE TABLE exams(id INTEGER PRIMARY KEY, class_id INTEGER NOT NULL REFERENCES classes(id),
                   quiz_type TEXT NOT NULL, preferred_report_group TEXT, title TEXT NOT NULL, description TEXT,
                   subject TEXT NOT NULL, quiz_date TEXT, duration_minutes INTEGER NOT NULL, max_score INTEGER,
                   passing_score REAL, status TEXT NOT NULL);
CREATE TABLE questions(id INTEGER PRIMARY KEY, exam_id INTEGER NOT NULL REFERENCES exams(id),
                       position INTEGER NOT NULL, question_type TEXT NOT NULL, type_label TEXT NOT NULL,
                       question_text TEXT NOT NULL, image_url TEXT, options TEXT NOT NULL, points REAL NOT NULL,
                       correct_answer TEXT, correct_answer_image TEXT, explanation TEXT);
CREATE TABLE attempts(id INTEGER PRIMARY KEY, exam_id INTEGER NOT NULL REFERENCES exams(id),
                      student_id INTEGER NOT NULL REFERENCES students(id), exam_token TEXT NOT NULL UNIQUE,
                      status TEXT NOT NULL, started_at INTEGER NOT NULL, deadline_at INTEGER NOT NULL,
                      submitted_at INTEGER, score REAL, UNIQUE(exam_id, student_id));
CREATE TABLE answers(attempt_id INTEGER NOT NULL REFERENCES attempts(id),
                     question_id INTEGER NOT NULL REFERENCES questions(id), answer TEXT,
                     updated_at INTEGER NOT NULL, PRIMARY KEY(attempt_id, question_id));
CREATE TABLE received_answers(id INTEGER PRIMARY KEY, attempt_id INTEGER NOT NULL, question_id INTEGER NOT NULL,
                              answer TEXT, received_at INTEGER NOT NULL);
CREATE TABLE violations(id INTEGER PRIMARY KEY, attempt_id INTEGER NOT NULL, type TEXT NOT NULL,
                        occurred_at TEXT, meta TEXT, received_at INTEGER NOT NULL);
CREATE TABLE diagnostics(id INTEGER PRIMARY KEY, event TEXT, body TEXT NOT NULL, headers TEXT NOT NULL,
                         received_at INTEGER NOT NULL);
CREATE TABLE submissions(id INTEGER PRIMARY KEY, attempt_id INTEGER NOT NULL, repeated INTEGER NOT NULL,
                         received_at INTEGER NOT NULL, result TEXT NOT NULL);
)sql";

// findAttempts reads these columns by index, so a change of order or a new column here must be
// matched there.
const char* const kAttemptColumns =
    "id, exam_id, student_id, exam_token, status, started_at, deadline_at, submitted_at, score";

// Compares the type exactly. A type outside these two makes grade() mark the whole attempt as
// waiting for manual grading.
bool isAutoGraded(const std::string& type)
{
    return type == "multiple_choice" || type == "true_false";
}

// Turns an absent value into SQL NULL. Queries with "? IS NULL OR column = ?" bind the result
// twice, so that an absent filter lets all rows through.
template <typename T>
SqlValue orNull(const std::optional<T>& v)
{
    return v ? SqlValue(*v) : SqlValue(nullptr);
}

// The key stays in the answer with a null value when the column is NULL, instead of being left
// out.
Json nullable(const std::optional<std::string>& v)
{
    return v ? Json(*v) : Json(nullptr);
}

// Only a path that starts with "/" gets the origin in front: "/logo.png" becomes the origin
// followed by "/logo.png". Other text is passed through unchanged, and an absent or empty path
// becomes null.
Json absoluteUrl(const std::string& origin, const std::optional<std::string>& path)
{
    if (!path || path->empty())
        return nullptr;
    return path->front() == '/' ? Json(origin + *path) : Json(*path);
}

// A missing key and an explicit null both become SQL NULL. A value of another type makes get()
// throw, so callers that take client input check the type first.
SqlValue optionalText(const Json& obj, const char* key)
{
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return it->get<std::string>();
}

// The counterpart of optionalText for REAL columns; an integer such as 70 is accepted and stored
// as 70.0.
SqlValue optionalNumber(const Json& obj, const char* key)
{
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return it->get<double>();
}

// Every transaction commits on success and rolls back when an exception leaves its scope.
class Transaction {
public:
    // IMMEDIATE takes SQLite's write lock right away instead of at the first write. SQLite does
    // not nest BEGIN, so only one Transaction may be open on a database at a time. If BEGIN
    // throws, the destructor does not run and no ROLLBACK is sent for a transaction that was never
    // opened.
    explicit Transaction(Database& db)
        : _db(db)
    {
        _db.executeScript("BEGIN IMMEDIATE");
    }
    // A plain return without commit() also ends here and discards the writes.
    ~Transaction()
    {
        if (!_done)
            _db.executeScript("ROLLBACK");
    }
    // Must be the last step of the scope: statements run after it are no longer part of the
    // transaction.
    void commit()
    {
        _db.executeScript("COMMIT");
        // Set only after COMMIT has returned, so that a COMMIT that throws still leads to the
        // rollback.
        _done = true;
    }

private:
    // Held by reference; the database must outlive the transaction.
    Database& _db;
    bool _done = false;
};

} // namespace

// Opens the database but creates no tables. The clock is the source of the times stored and
// compared here, so a test can move time by passing its own function.
SchoolStore::SchoolStore(const std::string& dbPath, std::function<Micros()> clock)
    : _db(dbPath)
    , _clock(std::move(clock))
{
}

// Deletes existing data, sessions included. It takes no lock itself; loadDemo calls it with _mutex
// held.
void SchoolStore::createSchema()
{
    _db.executeScript(kSchema);
}

// Replaces the database contents in two phases: first the school, classes, students and exams in
// one transaction, then the attempts, which need the exams and questions to be there. The schema
// is rebuilt before the transaction starts, so a bad spec in the first phase leaves empty tables
// and not the earlier data. _rules is not touched.
void SchoolStore::loadDemo(const Json& demo)
{
    std::lock_guard lock(_mutex);
    createSchema();
    Transaction tx(_db);
    // Required fields are read with at(), which throws when the key is missing; optional ones go
    // through optionalText, optionalNumber or value() with a default.
    const Json& school = demo.at("school");
    _db.execute(
        "INSERT INTO schools(id, name, logo) VALUES(?, ?, ?)",
        {school.at("id").get<std::int64_t>(), school.at("name").get<std::string>(), optionalText(school, "logo")});
    // Inserted after the school and before students and exams, because those rows refer to a
    // class.
    for (const Json& c : demo.at("classes"))
        _db.execute(
            "INSERT INTO classes(id, school_id, name) VALUES(?, ?, ?)",
            {c.at("id").get<std::int64_t>(), school.at("id").get<std::int64_t>(), c.at("name").get<std::string>()});
    // The spec holds plain passwords; only the hash that login later verifies is stored.
    for (const Json& s : demo.at("students"))
        _db.execute("INSERT INTO students(id, class_id, username, full_name, nis, nisn, card_code, photo_url, "
                    "password_hash) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {s.at("id").get<std::int64_t>(), s.at("class_id").get<std::int64_t>(),
                     s.at("username").get<std::string>(), s.at("full_name").get<std::string>(), optionalText(s, "nis"),
                     optionalText(s, "nisn"), optionalText(s, "card_code"), optionalText(s, "photo_url"),
                     hashPassword(s.at("password").get<std::string>())});
    for (const Json& e : demo.at("exams")) {
        const auto examId = e.at("id").get<std::int64_t>();
        // max_score may be left out but, unlike the fields read through optionalText, must be a
        // number when the key is present.
        _db.execute("INSERT INTO exams(id, class_id, quiz_type, preferred_report_group, title, description, "
                    "subject, quiz_date, duration_minutes, max_score, passing_score, status) "
                    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {examId, e.at("class_id").get<std::int64_t>(), e.value("quiz_type", std::string("ujian")),
                     optionalText(e, "preferred_report_group"), e.at("title").get<std::string>(),
                     optionalText(e, "description"), e.at("subject").get<std::string>(), optionalText(e, "quiz_date"),
                     e.at("duration_minutes").get<std::int64_t>(),
                     e.contains("max_score") ? SqlValue(e.at("max_score").get<std::int64_t>()) : SqlValue(nullptr),
                     optionalNumber(e, "passing_score"), e.at("status").get<std::string>()});
        // Questions are numbered from 1 in the order of the spec's array, starting over for each
        // exam. questionsFor and grade sort by this number.
        std::int64_t position = 0;
        for (const Json& q : e.value("questions", Json::array())) {
            Json options = Json::array();
            // An option may be plain text or an object. "Jakarta" is stored as an object with that
            // text and a null image_url, so that questionsFor and grade can read "text" without
            // caring which form the spec used. An object without "text" throws here and not later,
            // when a student opens the exam.
            for (const Json& o : q.value("options", Json::array()))
                options.push_back(o.is_string()
                                      ? Json{{"text", o}, {"image_url", nullptr}}
                                      : Json{{"text", o.at("text")}, {"image_url", o.value("image_url", Json())}});
            _db.execute("INSERT INTO questions(id, exam_id, position, question_type, type_label, question_text, "
                        "image_url, options, points, correct_answer, correct_answer_image, explanation) "
                        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        {q.at("id").get<std::int64_t>(), examId, ++position, q.at("question_type").get<std::string>(),
                         q.at("type_label").get<std::string>(), q.at("question_text").get<std::string>(),
                         optionalText(q, "image_url"), options.dump(), q.at("points").get<double>(),
                         optionalText(q, "correct_answer"), optionalText(q, "correct_answer_image"),
                         optionalText(q, "explanation")});
        }
    }
    // Closes the first phase; the attempts below are written statement by statement, outside a
    // transaction.
    tx.commit();

    // Seeded attempts go through the same rules as live ones, so their results are graded alike.
    for (const Json& a : demo.value("attempts", Json::array())) {
        const auto examId = a.at("exam_id").get<std::int64_t>();
        const auto studentId = a.at("student_id").get<std::int64_t>();
        const Micros now = _clock();
        // With the default of 60 minutes ago and a 90-minute exam, the attempt began an hour back
        // and its deadline is still 30 minutes ahead.
        const Micros started = now - a.value("started_minutes_ago", 60) * kMicrosPerMinute;
        std::int64_t duration = 0;
        _db.query("SELECT duration_minutes FROM exams WHERE id = ?", {examId},
                  [&](const Database::Row& r) { duration = r.integer(0); });
        _db.execute("INSERT INTO attempts(exam_id, student_id, exam_token, status, started_at, deadline_at) "
                    "VALUES(?, ?, ?, 'in_progress', ?, ?)",
                    {examId, studentId, randomToken(24), started, started + duration * kMicrosPerMinute});
        // Read before the answers are inserted, since a later insert could change what the
        // database reports as the last id.
        const auto attemptId = _db.lastInsertId();
        const Json answers = a.value("answers", Json::object());
        // JSON object keys are text, so a question id such as "12" is converted back to a number.
        // The values must be strings; null is not accepted here.
        for (const auto& [questionId, answer] : answers.items())
            _db.execute("INSERT INTO answers(attempt_id, question_id, answer, updated_at) VALUES(?, ?, ?, ?)",
                        {attemptId, std::stoll(questionId), answer.get<std::string>(), started});
        // An attempt without this flag stays in progress, so the student can resume it through
        // startExam.
        if (a.value("submitted", false)) {
            const Attempt attempt = attemptById(attemptId);
            // grade() reads the answers from the database, so it has to run after they are
            // inserted. Only the score and pendingManual are used; the question list it builds is
            // dropped.
            const Grading grading = grade(attempt, "");
            // The submit time is counted from the start, 30 minutes later by default, and not from
            // the clock. The score is stored even when questions await manual grading; it then
            // covers only the automatically graded ones.
            _db.execute("UPDATE attempts SET status = ?, submitted_at = ?, score = ? WHERE id = ?",
                        {std::string(grading.pendingManual ? "submitted" : "graded"),
                         started + a.value("worked_minutes", 30) * kMicrosPerMinute, grading.score, attemptId});
        }
    }
}

// ---- students and sessions ----

Json SchoolStore::studentJson(std::int64_t studentId, const std::string& origin)
{
    // Stays null when no student has this id. Class and school appear both nested and as flat
    // fields, filled from the same columns (6 and 7 for the class, 8 to 10 for the school), so the
    // two forms cannot disagree.
    Json out;
    _db.query("SELECT s.id, s.username, s.full_name, s.nis, s.nisn, s.photo_url, c.id, c.name, sc.id, sc.name, "
              "sc.logo FROM students s JOIN classes c ON c.id = s.class_id JOIN schools sc ON sc.id = c.school_id "
              "WHERE s.id = ?",
              {studentId}, [&](const Database::Row& r) {
                  out =
                      Json{{"id", r.integer(0)},
                           {"username", r.text(1)},
                           {"full_name", r.text(2)},
                           {"nis", nullable(r.optText(3))},
                           {"nisn", nullable(r.optText(4))},
                           {"photo_url", absoluteUrl(origin, r.optText(5))},
                           {"school_id", r.integer(8)},
                           {"school",
                            {{"id", r.integer(8)}, {"name", r.text(9)}, {"logo", absoluteUrl(origin, r.optText(10))}}},
                           {"current_class", {{"id", r.integer(6)}, {"name", r.text(7)}}},
                           {"class_id", r.integer(6)},
                           {"class_name", r.text(7)}};
              });
    return out;
}

// Shared last step of login and loginQr, called with _mutex held once the student is known. It
// adds a session and leaves the student's earlier ones alone, so several devices can be logged in
// at once.
Json SchoolStore::loginAs(std::int64_t studentId, const std::string& deviceId, const std::string& origin)
{
    // The plain token exists only in this answer. The table gets its hash, so a lost token cannot
    // be read back and the student has to log in again.
    const std::string token = randomToken(32);
    _db.execute("INSERT INTO sessions(token_hash, student_id, device_id, created_at) VALUES(?, ?, ?, ?)",
                {sha256Hex(token), studentId, deviceId, _clock()});
    return Json{{"message", "Login berhasil."},
                {"token", token},
                {"token_type", "Bearer"},
                {"student", studentJson(studentId, origin)}};
}

// Accepts the username or the NIS in the same field. An unknown name and a wrong password give the
// same 401, so the answer does not tell which of the two was wrong.
Json SchoolStore::login(const std::string& username, const std::string& password, const std::string& deviceId,
                        const std::string& origin)
{
    std::lock_guard lock(_mutex);
    std::optional<std::int64_t> studentId;
    std::string hash;
    // One student's username may equal another's NIS. The comparison in ORDER BY gives 1 for a
    // username match and 0 otherwise, so if "1001" is the username of A and the NIS of B, A comes
    // first and LIMIT 1 drops B.
    _db.query("SELECT id, password_hash FROM students WHERE username = ? OR nis = ? ORDER BY username = ? DESC "
              "LIMIT 1",
              {username, username, username}, [&](const Database::Row& r) {
                  studentId = r.integer(0);
                  hash = r.text(1);
              });
    // The order matters: without a matching row there is no hash to verify, and the first test
    // skips the second.
    if (!studentId || !verifyPassword(password, hash))
        throw ApiError(401, "Username/NIS atau password salah.");
    return loginAs(*studentId, deviceId, origin);
}

// Logs in by card code or NISN; the code alone selects the student and no password is asked for.
Json SchoolStore::loginQr(const std::string& code, const std::string& deviceId, const std::string& origin)
{
    std::lock_guard lock(_mutex);
    std::optional<std::int64_t> studentId;
    _db.query("SELECT id FROM students WHERE card_code = ? OR nisn = ? LIMIT 1", {code, code},
              [&](const Database::Row& r) { studentId = r.integer(0); });
    if (!studentId)
        throw ApiError(401, "Kode kartu pelajar tidak dikenali.");
    return loginAs(*studentId, deviceId, origin);
}

// Hashes the token the same way loginAs did and looks up the result. created_at is not consulted:
// a session lasts until logout deletes it or the schema is rebuilt.
std::int64_t SchoolStore::studentForToken(const std::string& token)
{
    std::lock_guard lock(_mutex);
    std::optional<std::int64_t> studentId;
    _db.query("SELECT student_id FROM sessions WHERE token_hash = ?", {sha256Hex(token)},
              [&](const Database::Row& r) { studentId = r.integer(0); });
    if (!studentId)
        throw ApiError(401, "Sesi tidak valid atau sudah berakhir. Silakan login kembali.");
    return *studentId;
}

// Ends only the session of this token. An unknown token deletes nothing and is not an error, so
// logging out twice is harmless.
void SchoolStore::logout(const std::string& token)
{
    std::lock_guard lock(_mutex);
    _db.execute("DELETE FROM sessions WHERE token_hash = ?", {sha256Hex(token)});
}

// ---- exams ----

std::int64_t SchoolStore::classOf(std::int64_t studentId)
{
    // Remains 0 for an unknown student. examList and examFor use the result as their class filter,
    // so such a student sees no exams unless a class has that id.
    std::int64_t classId = 0;
    _db.query("SELECT class_id FROM students WHERE id = ?", {studentId},
              [&](const Database::Row& r) { classId = r.integer(0); });
    return classId;
}

namespace {

// examRow reads these by index. The query using them must name exams "e" and left-join the
// student's attempt as "a", or the last three columns do not resolve.
const char* const kExamColumns =
    "e.id, e.quiz_type, e.preferred_report_group, e.title, e.description, e.subject, e.quiz_date, "
    "e.duration_minutes, e.max_score, e.passing_score, e.status, "
    "(SELECT COUNT(*) FROM questions q WHERE q.exam_id = e.id), a.status, a.score, a.started_at";

// Turns one row of kExamColumns into the exam object that examList and examFor return.
Json examRow(const Database::Row& r)
{
    // The left join gives NULL here when the student has no attempt, which becomes a status of its
    // own instead of null.
    const auto myStatus = r.optText(12).value_or("not_started");
    Json passing = nullptr;
    if (const auto p = r.optReal(9)) {
        // Decimal columns travel as text on this server, like the school systems it stands in for.
        char buf[32];
        // A passing score of 70 is sent as the text "70.00", while max_score and my_score remain
        // numbers.
        std::snprintf(buf, sizeof buf, "%.2f", *p);
        passing = buf;
    }
    // my_score is filled only for a graded attempt. One that awaits manual grading already has a
    // partial score in the table, which is kept back here so that it does not look final.
    return Json{{"id", r.integer(0)},
                {"quiz_type", r.text(1)},
                {"preferred_report_group", nullable(r.optText(2))},
                {"title", r.text(3)},
                {"description", nullable(r.optText(4))},
                {"subject", r.text(5)},
                {"quiz_date", nullable(r.optText(6))},
                {"duration_minutes", r.integer(7)},
                {"max_score", r.isNull(8) ? Json(nullptr) : Json(r.integer(8))},
                {"passing_score", passing},
                {"status", r.text(10)},
                {"question_count", r.integer(11)},
                {"my_status", myStatus},
                {"my_score", myStatus == "graded" && !r.isNull(13) ? Json(r.real(13)) : Json(nullptr)},
                {"started_at", r.isNull(14) ? Json(nullptr) : Json(formatInstant(r.integer(14)))}};
}

} // namespace

// Lists the exams of the student's class, each with that student's own progress. A quizType
// without matches gives an empty list, not an error.
Json SchoolStore::examList(std::int64_t studentId, const std::optional<std::string>& quizType)
{
    std::lock_guard lock(_mutex);
    Json data = Json::array();
    // The student id belongs in the join condition: in WHERE it would drop the exams the student
    // has not started. An absent quizType is bound as NULL, which switches the type filter off.
    _db.query(std::string("SELECT ") + kExamColumns +
                  " FROM exams e LEFT JOIN attempts a ON a.exam_id = e.id AND a.student_id = ?"
                  " WHERE e.class_id = ? AND (? IS NULL OR e.quiz_type = ?) ORDER BY e.id",
              {studentId, classOf(studentId), orNull(quizType), orNull(quizType)},
              [&](const Database::Row& r) { data.push_back(examRow(r)); });
    // Taken before data is moved into the answer; reading the size afterwards could report an
    // emptied array.
    const auto count = data.size();
    return Json{{"data", std::move(data)}, {"meta", {{"total", count}, {"server_time", formatInstant(_clock())}}}};
}

// Doubles as the access check: an exam of another class gives the same 404 as one that does not
// exist. attemptForExamToken and result call it for this check alone and ignore the returned
// object. The caller holds _mutex.
Json SchoolStore::examFor(std::int64_t studentId, std::int64_t examId)
{
    Json exam;
    _db.query(std::string("SELECT ") + kExamColumns +
                  " FROM exams e LEFT JOIN attempts a ON a.exam_id = e.id AND a.student_id = ?"
                  " WHERE e.id = ? AND e.class_id = ?",
              {studentId, examId, classOf(studentId)}, [&](const Database::Row& r) { exam = examRow(r); });
    if (exam.is_null())
        throw ApiError(404, "Ujian tidak ditemukan.");
    return exam;
}

// The condition is pasted into the SQL text, so it must be a fixed fragment with its values passed
// as params. Callers here pass literals only. Rows come back in id order.
std::vector<SchoolStore::Attempt> SchoolStore::findAttempts(const std::string& where,
                                                            const std::vector<SqlValue>& params)
{
    std::vector<Attempt> out;
    _db.query(std::string("SELECT ") + kAttemptColumns + " FROM attempts WHERE " + where + " ORDER BY id", params,
              [&](const Database::Row& r) {
                  // The fields are filled by position: this list, kAttemptColumns and the
                  // declaration of Attempt must keep the same order.
                  out.push_back(Attempt{r.integer(0), r.integer(1), r.integer(2), r.text(3), r.text(4), r.integer(5),
                                        r.integer(6), r.optInteger(7), r.optReal(8)});
              });
    return out;
}

// Gives the match with the lowest id, or nothing. The conditions used here match at most one row,
// because they name the id or the unique pair of exam and student.
std::optional<SchoolStore::Attempt> SchoolStore::findAttempt(const std::string& where,
                                                             const std::vector<SqlValue>& params)
{
    auto all = findAttempts(where, params);
    return all.empty() ? std::nullopt : std::optional(all.front());
}

// For callers that need the attempt to exist; an unknown id ends the request with 404.
// recordViolation uses it just for that check.
SchoolStore::Attempt SchoolStore::attemptById(std::int64_t attemptId)
{
    auto attempt = findAttempt("id = ?", {attemptId});
    if (!attempt)
        throw ApiError(404, "Sesi ujian tidak ditemukan.");
    return *attempt;
}

// Builds the questions as a student sees them during the exam. The correct answer and explanation
// are not selected; they appear only in the list grade() builds. Without an attempt id the join
// compares with NULL, which matches nothing, so each your_answer is null.
Json SchoolStore::questionsFor(std::int64_t examId, std::optional<std::int64_t> attemptId, const std::string& origin)
{
    Json out = Json::array();
    _db.query("SELECT q.id, q.question_text, q.question_type, q.type_label, q.image_url, q.options, q.points, "
              "q.position, a.answer FROM questions q LEFT JOIN answers a ON a.question_id = q.id AND a.attempt_id "
              "= ? "
              "WHERE q.exam_id = ? ORDER BY q.position",
              {orNull(attemptId), examId}, [&](const Database::Row& r) {
                  // The two arrays are filled in step: entry i of options and entry i of
                  // options_detail describe the same option, once as bare text and once with its
                  // image.
                  Json texts = Json::array();
                  Json details = Json::array();
                  for (const Json& o : Json::parse(r.text(5))) {
                      texts.push_back(o.at("text"));
                      details.push_back(
                          {{"text", o.at("text")},
                           {"image_url", absoluteUrl(origin, o.at("image_url").is_string()
                                                                 ? std::optional(o.at("image_url").get<std::string>())
                                                                 : std::nullopt)}});
                  }
                  out.push_back({{"id", r.integer(0)},
                                 {"question_text", r.text(1)},
                                 {"question_type", r.text(2)},
                                 {"type_label", r.text(3)},
                                 {"image_url", absoluteUrl(origin, r.optText(4))},
                                 {"options", std::move(texts)},
                                 {"options_detail", std::move(details)},
                                 {"points", r.real(6)},
                                 {"order", r.integer(7)},
                                 {"your_answer", nullable(r.optText(8))}});
              });
    return out;
}

// Starts the exam or resumes it: a second call while the attempt is in progress returns the same
// token, start and deadline, so reloading gains no time. The deadline itself is not checked here;
// saveAnswers does that when a grace period is set.
Json SchoolStore::startExam(std::int64_t studentId, std::int64_t examId, const std::string& origin)
{
    std::lock_guard lock(_mutex);
    const Json exam = examFor(studentId, examId);
    // Checked before the attempt is looked up, so closing an exam also stops students from
    // resuming it through this call.
    if (exam.at("status") != "active")
        throw ApiError(403, "Ujian belum dibuka atau sudah ditutup.");

    auto attempt = findAttempt("exam_id = ? AND student_id = ?", {examId, studentId});
    if (attempt && attempt->status != "in_progress")
        throw ApiError(409, "Ujian ini sudah Anda kumpulkan.");
    if (!attempt) {
        const Micros now = _clock();
        // Fixed once from the duration at the start. A 60-minute exam begun at 08:10 ends at
        // 09:10, and only moveDeadline changes that afterwards.
        const Micros deadline = now + exam.at("duration_minutes").get<std::int64_t>() * kMicrosPerMinute;
        _db.execute("INSERT INTO attempts(exam_id, student_id, exam_token, status, started_at, deadline_at) "
                    "VALUES(?, ?, ?, 'in_progress', ?, ?)",
                    {examId, studentId, randomToken(24), now, deadline});
        // Read back instead of assembled by hand, so that a new and a resumed attempt take the
        // same path below and carry what the table holds.
        attempt = attemptById(_db.lastInsertId());
    }

    // The questions include answers already saved, which lets a resumed client restore them.
    // server_time lets it count down to deadline_at without trusting its own clock.
    return Json{{"message", "Ujian dimulai."},
                {"kuis",
                 {{"id", examId},
                  {"title", exam.at("title")},
                  {"description", exam.at("description")},
                  {"subject", exam.at("subject")},
                  {"duration_minutes", exam.at("duration_minutes")},
                  {"max_score", exam.at("max_score")}}},
                {"quiz_id", examId},
                {"title", exam.at("title")},
                {"exam_token", attempt->examToken},
                {"started_at", formatInstant(attempt->startedAt)},
                {"deadline_at", formatInstant(attempt->deadlineAt)},
                {"server_time", formatInstant(_clock())},
                {"questions", questionsFor(examId, attempt->id, origin)}};
}

// Resolves a request to an attempt id: the token must belong to this student at this exam.
// saveAnswers, attemptStatus, recordViolation and submit take only that id and do not check the
// student again, so this has to come first. The status is not looked at, so a finished attempt
// resolves too.
std::int64_t SchoolStore::attemptForExamToken(std::int64_t studentId, std::int64_t examId, const std::string& examToken)
{
    std::lock_guard lock(_mutex);
    examFor(studentId, examId);
    const auto attempt =
        findAttempt("exam_id = ? AND student_id = ? AND exam_token = ?", {examId, studentId, examToken});
    if (!attempt)
        throw ApiError(403, "Token ujian tidak valid untuk ujian ini.");
    return attempt->id;
}

// Saves a batch completely or not at all: the first loop checks the entries, and writing starts
// only when all have passed. A wrong entry in position 3 therefore leaves entries 0 to 2 unsaved
// as well.
Json SchoolStore::saveAnswers(std::int64_t attemptId, const Json& body)
{
    std::lock_guard lock(_mutex);
    const Attempt attempt = attemptById(attemptId);
    if (attempt.status != "in_progress")
        throw ApiError(409, "Ujian sudah dikumpulkan. Jawaban tidak dapat diubah.");
    // Without a grace setting, late answers are accepted as long as the attempt is in progress.
    // With 30, an answer is accepted up to and including 30,000,000 microseconds past the
    // deadline; with 0, up to the deadline itself.
    if (_rules.answerGraceSeconds && _clock() > attempt.deadlineAt + *_rules.answerGraceSeconds * 1'000'000)
        throw ApiError(422, "Waktu ujian sudah habis. Jawaban tidak dapat disimpan.");

    // find() on a body that is not an object gives end(), so this also turns such a body into a
    // 422.
    const auto answersIt = body.find("answers");
    if (answersIt == body.end() || !answersIt->is_array())
        throw ApiError(422, "Format jawaban tidak valid.",
                       {{"answers", Json::array({"Daftar jawaban wajib berupa list."})}});
    for (std::size_t i = 0; i < answersIt->size(); ++i) {
        const Json& entry = (*answersIt)[i];
        const std::string prefix = "answers." + std::to_string(i);
        // The tests run from left to right: reading a missing key of a const Json object is not
        // allowed, so contains() has to come before the lookup. The index in the error key, such
        // as "answers.2.question_id", points the client to the entry.
        if (!entry.is_object() || !entry.contains("question_id") || !entry["question_id"].is_number_integer())
            throw ApiError(422, "Format jawaban tidak valid.",
                           {{prefix + ".question_id", Json::array({"ID soal wajib berupa bilangan bulat."})}});
        // A missing answer and null are both allowed and mean the same, an empty answer sheet for
        // that question.
        const auto answer = entry.find("answer");
        if (answer != entry.end() && !answer->is_string() && !answer->is_null())
            throw ApiError(422, "Format jawaban tidak valid.",
                           {{prefix + ".answer", Json::array({"Jawaban wajib berupa teks."})}});
        // Becomes true only if the question is part of this attempt's exam, so an id from another
        // exam is refused although it exists.
        bool belongs = false;
        _db.query("SELECT 1 FROM questions WHERE id = ? AND exam_id = ?",
                  {entry["question_id"].get<std::int64_t>(), attempt.examId},
                  [&](const Database::Row&) { belongs = true; });
        if (!belongs)
            throw ApiError(422, "Soal " + std::to_string(entry["question_id"].get<std::int64_t>()) +
                                    " bukan bagian dari ujian ini.");
    }

    // Read once, so the rows of a batch and the server_time of the answer carry the same instant.
    const Micros now = _clock();
    Transaction tx(_db);
    // A question may occur twice in a batch. With "A" and then "B" for question 5,
    // received_answers gets two rows, answers ends with "B", and "saved" counts 2.
    for (const Json& entry : *answersIt) {
        const auto questionId = entry["question_id"].get<std::int64_t>();
        const SqlValue answer = optionalText(entry, "answer");
        // Appended and not overwritten afterwards, so receivedAnswers can show what arrived, in
        // order, even after an answer was changed.
        _db.execute("INSERT INTO received_answers(attempt_id, question_id, answer, received_at) VALUES(?, ?, ?, ?)",
                    {attemptId, questionId, answer, now});
        // Keeps the current state: a later save replaces the earlier one, and a null clears the
        // answer while its row stays. grade() and receipt() read this table.
        _db.execute("INSERT INTO answers(attempt_id, question_id, answer, updated_at) VALUES(?, ?, ?, ?) "
                    "ON CONFLICT(attempt_id, question_id) DO UPDATE SET answer = excluded.answer, "
                    "updated_at = excluded.updated_at",
                    {attemptId, questionId, answer, now});
    }
    tx.commit();
    return Json{{"message", "Jawaban tersimpan."}, {"saved", answersIt->size()}, {"server_time", formatInstant(now)}};
}

Json SchoolStore::attemptStatus(std::int64_t attemptId)
{
    std::lock_guard lock(_mutex);
    const Attempt attempt = attemptById(attemptId);
    std::int64_t violationCount = 0;
    _db.query("SELECT COUNT(*) FROM violations WHERE attempt_id = ?", {attemptId},
              [&](const Database::Row& r) { violationCount = r.integer(0); });
    const Micros now = _clock();
    // Remaining time is cut to whole seconds, so 59.9 seconds left gives 59, and a passed deadline
    // gives 0 instead of a negative number. The status does not change by itself when the time is
    // up.
    return Json{{"quiz_id", attempt.examId},
                {"status", attempt.status},
                {"started_at", formatInstant(attempt.startedAt)},
                {"deadline_at", formatInstant(attempt.deadlineAt)},
                {"server_time", formatInstant(now)},
                {"remaining_seconds", std::max<Micros>(0, (attempt.deadlineAt - now) / 1'000'000)},
                {"violation_count", violationCount}};
}

// Logs one violation and returns the new total, this one included. The attempt's status is not
// checked, so a report that arrives after submission is still counted.
Json SchoolStore::recordViolation(std::int64_t attemptId, const Json& body)
{
    // These checks need only the body, so they run before the lock is taken.
    const auto type = body.find("type");
    if (type == body.end() || !type->is_string() || type->get<std::string>().empty())
        throw ApiError(422, "Jenis pelanggaran wajib diisi.",
                       {{"type", Json::array({"Jenis pelanggaran wajib diisi."})}});
    const auto occurred = body.find("occurred_at");
    if (occurred != body.end() && !occurred->is_string() && !occurred->is_null())
        throw ApiError(422, "Waktu pelanggaran tidak valid.",
                       {{"occurred_at", Json::array({"Waktu pelanggaran wajib berupa teks ISO 8601."})}});

    std::lock_guard lock(_mutex);
    // Called for its 404 only. The violations table declares no reference to attempts, so an
    // unknown id would otherwise be stored.
    attemptById(attemptId);
    const auto meta = body.find("meta");
    // A missing meta is stored as the JSON text "null" and not as SQL NULL, because violations()
    // parses the column without checking for NULL.
    _db.execute("INSERT INTO violations(attempt_id, type, occurred_at, meta, received_at) VALUES(?, ?, ?, ?, ?)",
                {attemptId, type->get<std::string>(), optionalText(body, "occurred_at"),
                 meta == body.end() ? std::string("null") : meta->dump(), _clock()});
    std::int64_t count = 0;
    _db.query("SELECT COUNT(*) FROM violations WHERE attempt_id = ?", {attemptId},
              [&](const Database::Row& r) { count = r.integer(0); });
    return Json{{"message", "Pelanggaran tercatat."}, {"violation_count", count}};
}

// ---- grading and results ----

SchoolStore::Grading SchoolStore::grade(const Attempt& attempt, const std::string& origin)
{
    // Grades the answers currently saved and writes nothing, so it can be repeated for a later
    // result. For a right 2-point multiple choice, a wrong 3-point true/false and a 5-point
    // question of another type, score is 2, autoGradableMax is 5 and pendingManual is true.
    Grading g;
    _db.query("SELECT q.id, q.question_text, q.question_type, q.type_label, q.image_url, q.options, q.points, "
              "a.answer, q.correct_answer, q.correct_answer_image, q.explanation FROM questions q "
              "LEFT JOIN answers a ON a.question_id = q.id AND a.attempt_id = ? WHERE q.exam_id = ? "
              "ORDER BY q.position",
              {attempt.id, attempt.examId}, [&](const Database::Row& r) {
                  const std::string type = r.text(2);
                  const double points = r.real(6);
                  const auto answer = r.optText(7);
                  // Verdict and points stay null for a question that a person has to grade, which
                  // keeps "not graded yet" apart from "wrong, 0 points".
                  Json verdict = nullptr;
                  Json earned = nullptr;
                  if (isAutoGraded(type)) {
                      // The texts must be equal to the letter, so "b" does not match "B". A
                      // missing answer or a question without a stored correct answer counts as
                      // wrong and not as pending.
                      const bool correct = answer && r.optText(8) && *answer == *r.optText(8);
                      verdict = correct;
                      earned = correct ? points : 0.0;
                      g.autoGradableMax += points;
                      g.score += correct ? points : 0.0;
                  } else {
                      // One such question is enough to hold the whole attempt at "submitted"; its
                      // points are not added to autoGradableMax.
                      g.pendingManual = true;
                  }
                  Json options = Json::array();
                  for (const Json& o : Json::parse(r.text(5)))
                      options.push_back(o.at("text"));
                  // Unlike questionsFor, this list reveals the correct answer and explanation, so
                  // it may reach a student only after the attempt is closed. submit and result
                  // both keep to that.
                  g.questions.push_back({{"id", r.integer(0)},
                                         {"question_text", r.text(1)},
                                         {"question_type", type},
                                         {"type_label", r.text(3)},
                                         {"image_url", absoluteUrl(origin, r.optText(4))},
                                         {"options", std::move(options)},
                                         {"points", points},
                                         {"your_answer", nullable(answer)},
                                         {"is_correct", verdict},
                                         {"points_earned", earned},
                                         {"correct_answer", nullable(r.optText(8))},
                                         {"correct_answer_image", absoluteUrl(origin, r.optText(9))},
                                         {"explanation", nullable(r.optText(10))}});
              });
    return g;
}

// Status, score and submit time come from the attempt, and the rest from the grading. The caller
// must therefore update the attempt before the call, as submit does, or the answer shows the old
// state.
Json SchoolStore::resultJson(const Attempt& attempt, const Grading& grading)
{
    Json kuis;
    _db.query("SELECT id, title, max_score FROM exams WHERE id = ?", {attempt.examId}, [&](const Database::Row& r) {
        kuis = {{"id", r.integer(0)},
                {"title", r.text(1)},
                {"max_score", r.isNull(2) ? Json(nullptr) : Json(r.integer(2))}};
    });
    return Json{{"message", "Ujian berhasil dikumpulkan."},
                {"kuis", std::move(kuis)},
                {"status", attempt.status},
                {"score", attempt.score ? Json(*attempt.score) : Json(nullptr)},
                {"auto_gradable_max", grading.autoGradableMax},
                {"has_pending_manual", grading.pendingManual},
                {"submitted_at", attempt.submittedAt ? Json(formatInstant(*attempt.submittedAt)) : Json(nullptr)},
                {"questions", grading.questions}};
}

// Closes the attempt and returns its result. Sending it again is allowed by default and returns
// the stored status, score and submit time, so a client that lost the first answer can retry.
Json SchoolStore::submit(std::int64_t attemptId, const std::string& origin)
{
    std::lock_guard lock(_mutex);
    Attempt attempt = attemptById(attemptId);
    const bool repeated = attempt.status != "in_progress";
    // Thrown before anything is written, so a refused repeat leaves no row in submissions.
    if (repeated && _rules.repeatedSubmitConflict)
        throw ApiError(409, "Ujian sudah dikumpulkan sebelumnya.");
    // Graded before the transaction opens, since it only reads. _mutex stays held, so saveAnswers
    // cannot change the answers in between.
    const Grading grading = grade(attempt, origin);
    const Micros now = _clock();
    Transaction tx(_db);
    if (!repeated) {
        // Answers the rules let in after the deadline are graded: the client flushes its queue before submitting.
        attempt.status = grading.pendingManual ? "submitted" : "graded";
        // The copy in memory and the row are given the same values, because resultJson below reads
        // the copy.
        attempt.submittedAt = now;
        attempt.score = grading.score;
        _db.execute("UPDATE attempts SET status = ?, submitted_at = ?, score = ? WHERE id = ?",
                    {attempt.status, now, grading.score, attemptId});
    }
    Json result = resultJson(attempt, grading);
    // A repeat is logged too, with its flag set and the result as sent. Sharing the transaction
    // with the update means no attempt is closed without its log entry.
    _db.execute("INSERT INTO submissions(attempt_id, repeated, received_at, result) VALUES(?, ?, ?, ?)",
                {attemptId, std::int64_t{repeated}, now, result.dump()});
    tx.commit();
    return result;
}

// Shows a finished attempt again. An attempt still in progress gives the same 404 as none at all,
// which keeps the correct answers hidden until submission.
Json SchoolStore::result(std::int64_t studentId, std::int64_t examId, const std::string& origin)
{
    std::lock_guard lock(_mutex);
    examFor(studentId, examId);
    const auto attempt = findAttempt("exam_id = ? AND student_id = ?", {examId, studentId});
    if (!attempt || attempt->status == "in_progress")
        throw ApiError(404, "Hasil ujian belum tersedia.");
    // The question list is graded anew from the saved answers, while status and score are the ones
    // stored at submission.
    Json out = resultJson(*attempt, grade(*attempt, origin));
    // resultJson words its message as the reply to a submission, which does not fit a later look
    // at the result.
    out.erase("message");
    return out;
}

// Accepts a body of any shape: when "event" is missing or not text, the column is NULL and the
// body is still stored whole. The entry is not tied to an attempt.
Json SchoolStore::recordDiagnostic(const Json& body, const Json& headers)
{
    std::lock_guard lock(_mutex);
    const auto event = body.find("event");
    _db.execute("INSERT INTO diagnostics(event, body, headers, received_at) VALUES(?, ?, ?, ?)",
                {event != body.end() && event->is_string() ? SqlValue(event->get<std::string>()) : SqlValue(nullptr),
                 body.dump(), headers.dump(), _clock()});
    return Json{{"message", "Log diagnostik diterima."}, {"id", _db.lastInsertId()}};
}

// ---- read-back ----

Json SchoolStore::attemptJson(const Attempt& a)
{
    // An open attempt keeps submitted_at and score in the output as null, so the set of keys does
    // not depend on its status.
    return Json{{"id", a.id},
                {"exam_id", a.examId},
                {"student_id", a.studentId},
                {"exam_token", a.examToken},
                {"status", a.status},
                {"started_at", formatInstant(a.startedAt)},
                {"deadline_at", formatInstant(a.deadlineAt)},
                {"submitted_at", a.submittedAt ? Json(formatInstant(*a.submittedAt)) : Json(nullptr)},
                {"score", a.score ? Json(*a.score) : Json(nullptr)}};
}

// Returns the answers in the order they arrived, including ones that were later replaced. Without
// an exam id the NULL test is true for each row and all exams are included.
Json SchoolStore::receivedAnswers(const std::optional<std::int64_t>& examId)
{
    std::lock_guard lock(_mutex);
    Json out = Json::array();
    _db.query("SELECT t.exam_id, t.student_id, r.question_id, r.answer, r.received_at FROM received_answers r "
              "JOIN attempts t ON t.id = r.attempt_id WHERE ? IS NULL OR t.exam_id = ? ORDER BY r.id",
              {orNull(examId), orNull(examId)}, [&](const Database::Row& r) {
                  out.push_back({{"exam_id", r.integer(0)},
                                 {"student_id", r.integer(1)},
                                 {"question_id", r.integer(2)},
                                 {"answer", nullable(r.optText(3))},
                                 {"received_at", formatInstant(r.integer(4))}});
              });
    return out;
}

// Takes the same optional exam filter as receivedAnswers. occurred_at is the client's own text,
// returned as sent, while received_at is this server's time.
Json SchoolStore::violations(const std::optional<std::int64_t>& examId)
{
    std::lock_guard lock(_mutex);
    Json out = Json::array();
    _db.query("SELECT t.exam_id, t.student_id, v.type, v.occurred_at, v.meta, v.received_at FROM violations v "
              "JOIN attempts t ON t.id = v.attempt_id WHERE ? IS NULL OR t.exam_id = ? ORDER BY v.id",
              {orNull(examId), orNull(examId)}, [&](const Database::Row& r) {
                  out.push_back({{"exam_id", r.integer(0)},
                                 {"student_id", r.integer(1)},
                                 {"type", r.text(2)},
                                 {"occurred_at", nullable(r.optText(3))},
                                 {"meta", Json::parse(r.text(4))},
                                 {"received_at", formatInstant(r.integer(5))}});
              });
    return out;
}

// Body and headers were stored as JSON text and are parsed again, so the caller gets structures
// and not quoted strings.
Json SchoolStore::diagnostics()
{
    std::lock_guard lock(_mutex);
    Json out = Json::array();
    _db.query("SELECT id, event, body, headers, received_at FROM diagnostics ORDER BY id", {},
              [&](const Database::Row& r) {
                  out.push_back({{"id", r.integer(0)},
                                 {"event", nullable(r.optText(1))},
                                 {"body", Json::parse(r.text(2))},
                                 {"headers", Json::parse(r.text(3))},
                                 {"received_at", formatInstant(r.integer(4))}});
              });
    return out;
}

// The result is the one recorded when the submission came in; it is not graded again. Repeats that
// were accepted appear as entries of their own.
Json SchoolStore::submissions()
{
    std::lock_guard lock(_mutex);
    Json out = Json::array();
    _db.query("SELECT t.exam_id, t.student_id, s.repeated, s.received_at, s.result FROM submissions s "
              "JOIN attempts t ON t.id = s.attempt_id ORDER BY s.id",
              {}, [&](const Database::Row& r) {
                  out.push_back({{"exam_id", r.integer(0)},
                                 {"student_id", r.integer(1)},
                                 {"repeated", r.integer(2) != 0},
                                 {"received_at", formatInstant(r.integer(3))},
                                 {"result", Json::parse(r.text(4))}});
              });
    return out;
}

// Derives a short code from the saved answers, so that two parties can compare what they hold.
// Status and times are not part of the hashed text: the code is the same before and after
// submission as long as the answers are.
Json SchoolStore::receipt(std::int64_t examId, std::int64_t studentId)
{
    std::lock_guard lock(_mutex);
    const auto attempt = findAttempt("exam_id = ? AND student_id = ?", {examId, studentId});
    if (!attempt)
        throw ApiError(404, "no attempt of that student at that exam");
    // The text is hashed, so its wording, field order and line ends are fixed: one changed byte
    // gives a different receipt.
    std::string form = "VEXA-RECEIPT-1\nattempt:" + attempt->examToken + "\nstudent:" + std::to_string(studentId) +
                       "\nexam:" + std::to_string(examId) + "\n";
    int answers = 0;
    // Sorting by question id makes the code independent of the order of saving. NULL answers are
    // skipped, so a cleared answer and one never given lead to the same code.
    _db.query("SELECT question_id, answer FROM answers WHERE attempt_id = ? AND answer IS NOT NULL "
              "ORDER BY question_id",
              {attempt->id}, [&](const Database::Row& r) {
                  const std::string answer = r.text(1);
                  // The length in bytes comes before the answer, so an answer containing line
                  // breaks cannot be mistaken for further entries. Question 12 with "B" adds
                  // "answer:12:1", a line break, "B" and a line break.
                  form += "answer:" + std::to_string(r.integer(0)) + ":" + std::to_string(answer.size()) + "\n" +
                          answer + "\n";
                  ++answers;
              });
    std::string code;
    // Uses the first 16 hex digits in groups of four. A dash is added when the length is 4, 9 or
    // 14, each of which leaves 4 when divided by 5, so the code is 19 characters long, in the form
    // XXXX-XXXX-XXXX-XXXX.
    for (char c : sha256Hex(form).substr(0, 16)) {
        if (!code.empty() && code.size() % 5 == 4)
            code += '-';
        // toupper is defined only for values of unsigned char, hence the cast before the call.
        code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return Json{{"exam_id", examId},
                {"student_id", studentId},
                {"status", attempt->status},
                {"answers", answers},
                {"receipt", code}};
}

// Submits on behalf of a student, found by exam and student instead of by token. An attempt that
// is already closed is handled as a repeated submit, including the 409 when the rules ask for one.
Json SchoolStore::closeAttempt(std::int64_t examId, std::int64_t studentId, const std::string& origin)
{
    std::int64_t attemptId = 0;
    {
        // The lock covers only the lookup and is released at the end of this block, because submit
        // takes _mutex itself. If the student submits in between, submit sees the new status and
        // treats this call as the repeat.
        std::lock_guard lock(_mutex);
        const auto attempt = findAttempt("exam_id = ? AND student_id = ?", {examId, studentId});
        if (!attempt)
            throw ApiError(404, "no attempt of that student at that exam");
        attemptId = attempt->id;
    }
    return submit(attemptId, origin);
}

Json SchoolStore::attempts()
{
    std::lock_guard lock(_mutex);
    Json out = Json::array();
    // findAttempts always adds a WHERE, so listing everything needs a condition that is always
    // true.
    for (const Attempt& a : findAttempts("1 = 1", {}))
        out.push_back(attemptJson(a));
    return out;
}

// Sets or shifts the deadline for one student or for the whole exam, and returns the attempts
// affected. Finished attempts are moved as well, and when nothing matches the result is an empty
// list and not an error.
Json SchoolStore::moveDeadline(const Json& request)
{
    if (!request.is_object() || !request.contains("exam_id") || !request["exam_id"].is_number_integer())
        throw ApiError(422, "exam_id (integer) is required");
    const auto examId = request["exam_id"].get<std::int64_t>();
    // A student_id that is missing or not an integer becomes NULL, which widens the change to all
    // attempts at the exam.
    const SqlValue studentId = request.contains("student_id") && request["student_id"].is_number_integer()
                                   ? SqlValue(request["student_id"].get<std::int64_t>())
                                   : SqlValue(nullptr);

    std::lock_guard lock(_mutex);
    // When both fields are present, deadline_at wins and shift_seconds is ignored.
    if (request.contains("deadline_at")) {
        // Text that cannot be parsed and a value that is not text both end up empty, so one check
        // below covers them.
        const auto at =
            request["deadline_at"].is_string() ? parseInstant(request["deadline_at"].get<std::string>()) : std::nullopt;
        if (!at)
            throw ApiError(422, "deadline_at must be ISO 8601 text");
        _db.execute("UPDATE attempts SET deadline_at = ? WHERE exam_id = ? AND (? IS NULL OR student_id = ?)",
                    {*at, examId, studentId, studentId});
    } else if (request.contains("shift_seconds") && request["shift_seconds"].is_number()) {
        // Fractions and negative values are allowed: 1.5 adds 1,500,000 microseconds and -60 takes
        // a minute away. Rounding avoids losing a microsecond where the product falls just below a
        // whole number.
        const auto shift = static_cast<Micros>(std::llround(request["shift_seconds"].get<double>() * 1e6));
        // The shift is added to each attempt's own deadline, so students who started at different
        // times keep their distance, whereas deadline_at gives them one common end.
        _db.execute("UPDATE attempts SET deadline_at = deadline_at + ? WHERE exam_id = ? "
                    "AND (? IS NULL OR student_id = ?)",
                    {shift, examId, studentId, studentId});
    } else {
        throw ApiError(422, "deadline_at (text) or shift_seconds (number) is required");
    }
    // Read again after the update, with the same filter, so the answer shows the deadlines as
    // stored.
    Json out = Json::array();
    for (const Attempt& a :
         findAttempts("exam_id = ? AND (? IS NULL OR student_id = ?)", {examId, studentId, studentId}))
        out.push_back(attemptJson(a));
    return out;
}

// Starts from the defaults and not from the rules in force, so a key left out returns to its
// default. The rules take effect only when passed to setRules.
ExamRules ExamRules::fromJson(const Json& body)
{
    ExamRules rules;
    // Null and a missing key both leave the grace unset, which means no time limit, whereas 0 is a
    // real limit that ends at the deadline.
    if (const auto grace = body.find("answer_grace_seconds"); grace != body.end() && !grace->is_null()) {
        if (!grace->is_number_integer() || grace->get<std::int64_t>() < 0)
            throw ApiError(422, "answer_grace_seconds must be a non-negative integer or null");
        rules.answerGraceSeconds = grace->get<std::int64_t>();
    }
    if (const auto repeated = body.find("repeated_submit"); repeated != body.end()) {
        // A value that is not text differs from both words, so numbers and null are refused here
        // too.
        if (*repeated != "result" && *repeated != "conflict")
            throw ApiError(422, "repeated_submit must be \"result\" or \"conflict\"");
        rules.repeatedSubmitConflict = *repeated == "conflict";
    }
    return rules;
}

// Writes the same keys and words that fromJson reads, so the output can be sent back to restore
// the rules.
Json ExamRules::toJson() const
{
    return Json{{"answer_grace_seconds", answerGraceSeconds ? Json(*answerGraceSeconds) : Json(nullptr)},
                {"repeated_submit", repeatedSubmitConflict ? "conflict" : "result"}};
}

// Replaces the whole set at once under the lock, so a running saveAnswers or submit finishes with
// the rules it began with. The rules are held in memory and not written to the database.
void SchoolStore::setRules(const ExamRules& rules)
{
    std::lock_guard lock(_mutex);
    _rules = rules;
}

// Returns a copy made under the lock; changing it has no effect until it is passed to setRules.
ExamRules SchoolStore::rules()
{
    std::lock_guard lock(_mutex);
    return _rules;
}

} // namespace vexa::server
