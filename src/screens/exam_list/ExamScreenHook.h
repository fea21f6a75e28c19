#pragma once

namespace vexa {

class Screen;
struct Exam;

// Where the exam list gets the screen that runs an exam; null while this build has none.
Screen* createExamScreen(const Exam& exam);

} // namespace vexa
