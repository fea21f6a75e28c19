#include "screens/exam_list/ExamScreenHook.h"

namespace vexa {

// No exam screen in this build yet: the list says so instead of opening one.
Screen* createExamScreen(const Exam&)
{
    return nullptr;
}

} // namespace vexa
