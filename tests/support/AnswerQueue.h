#pragma once

#include "services/db/AppDatabase.h"
#include "services/db/StorageWorker.h"

#include <QCoroTask>
#include <exception>
#include <utility>
#include <vector>

namespace vexa::test {

// An answer into the local queue the way AnswerService writes it (written behind on the storage
// thread), done once it is committed; throws the write's error.
inline QCoro::Task<> queueAnswer(AppDatabase& db, qint64 studentId, qint64 quizId, qint64 questionId, QString answer)
{
    Completion written;
    db.writeAnswerBehind(studentId, quizId, questionId, std::move(answer), written.callback());
    co_await written;
}

// Many answers handed over together and due at once: one transaction, as the resend before a
// submission writes them.
inline QCoro::Task<> queueAnswers(AppDatabase& db, qint64 studentId, qint64 quizId,
                                  std::vector<std::pair<qint64, QString>> answers)
{
    std::vector<Completion> written(answers.size());
    for (size_t i = 0; i < answers.size(); ++i)
        db.writeAnswerBehind(studentId, quizId, answers[i].first, std::move(answers[i].second), written[i].callback(),
                             true);
    std::exception_ptr error;
    for (Completion& one : written) {
        try {
            co_await one;
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace vexa::test
