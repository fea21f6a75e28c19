#pragma once

#include "services/AnswerService.h"

#include <QCoroTask>
#include <utility>
#include <vector>

// Answers as the exam screen gives them (held at once, written behind), done once every answer
// of the exam is stored: the wait a submission makes before it goes.
inline QCoro::Task<> keepStored(vexa::AnswerService& answers, qint64 studentId, qint64 quizId, qint64 questionId,
                                QString answer)
{
    answers.keepAnswer(studentId, quizId, questionId, std::move(answer));
    co_await answers.settle(studentId, quizId);
}

inline QCoro::Task<> keepStored(vexa::AnswerService& answers, qint64 studentId, qint64 quizId,
                                std::vector<std::pair<qint64, QString>> given)
{
    answers.keepAnswers(studentId, quizId, std::move(given));
    co_await answers.settle(studentId, quizId);
}
