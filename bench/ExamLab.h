#pragma once

// The exam screen benchmarks' lab: a logged-in device with the shell on a 1366x768 screen.

#include "ExamDevice.h"
#include "app/VexaClientApp.h"
#include "providers/AuthProvider.h"
#include "providers/Providers.h"
#include "screens/exam/ExamScreen.h"
#include "support/RunTask.h"

namespace vexa::bench {

// Student 7 logged in on the device, with `attempt` cached for exam 1.
struct Lab {
    Device device;
    VexaClientApp shell{device.core->providers()};

    explicit Lab(const ExamAttempt& attempt)
    {
        Student student;
        student.id = 7;
        test::runTask(device.storage.saveAuthToken(QStringLiteral("token")));
        test::runTask(device.storage.saveStudentProfileJson(QString::fromStdString(student.toJson().dump())));
        test::runTask(device.core->providers().auth().restoreSession());
        test::runTask(device.db.saveAttempt(7, attempt));
        shell.resize(1366, 768);
        shell.show();
        shell.push(new Screen);
    }

    // The exam screen over the cached attempt, as the exam list opens it.
    ExamScreen* open(const QString& title)
    {
        Exam exam;
        exam.id = 1;
        exam.title = title;
        auto* screen = new ExamScreen(exam, ExamScreen::Wiring{shell.newExamSession(nullptr)});
        shell.push(screen);
        return screen;
    }
};

} // namespace vexa::bench
