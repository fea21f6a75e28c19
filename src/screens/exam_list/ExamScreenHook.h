#pragma once

namespace vexa {

class ExamSessionProvider;
class Screen;
struct Exam;

// Where the exam list gets the screen that runs an exam over `engine`, which the screen takes
// over; null while this build has none.
Screen* createExamScreen(const Exam& exam, ExamSessionProvider* engine);

} // namespace vexa
