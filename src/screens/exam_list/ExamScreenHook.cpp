#include "screens/exam_list/ExamScreenHook.h"

#include "screens/exam/ExamScreen.h"

namespace vexa {

Screen* createExamScreen(const Exam& exam)
{
    return new ExamScreen(exam);
}

} // namespace vexa
