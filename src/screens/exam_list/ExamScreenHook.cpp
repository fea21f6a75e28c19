/*
 * Builds the exam screen and hands it the engine through its wiring.
 */
#include "screens/exam_list/ExamScreenHook.h"

#include "screens/exam/ExamScreen.h"

namespace vexa {

Screen* createExamScreen(const Exam& exam, ExamSessionProvider* engine)
{
    return new ExamScreen(exam, ExamScreen::Wiring{engine});
}

} // namespace vexa
