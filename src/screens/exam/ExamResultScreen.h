#pragma once

#include "app/Screen.h"
#include "models/ExamResult.h"
#include "widgets/NetworkPicture.h"

#include <QCoroTask>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace vexa {

class AuthProvider;
class ExamListProvider;

// The result of one submitted exam: the score, the note on essays awaiting a teacher, and a
// review of every question. The server's copy, or the one kept on this device.
class ExamResultScreen : public Screen {
    Q_OBJECT
public:
    // `results` and `auth` null: the shell's.
    explicit ExamResultScreen(qint64 quizId, ExamListProvider* results = nullptr, AuthProvider* auth = nullptr,
                              QWidget* parent = nullptr);

    const std::optional<ExamResult>& result() const { return _result; }
    const std::optional<QString>& receipt() const { return _receipt; }
    bool isLoading() const { return _loading; }

    // Halves away from zero: 2.5 -> 3, 84.4 -> 84.
    static QString whole(double value);

protected:
    void afterFirstFrame() override;

private:
    QCoro::Task<> _load();
    void redraw();
    QWidget* buildResult(const ExamResult& result);

    qint64 _quizId;
    ExamListProvider* _results;
    PictureLoader _pictures;
    AuthProvider* _auth;
    std::optional<ExamResult> _result;
    // The receipt of the student's submission made on this PC.
    std::optional<QString> _receipt;
    bool _loading = false;

    QStackedWidget* _pages = nullptr;
    QWidget* _loadingPage = nullptr;
    QLabel* _noResult = nullptr;
    QScrollArea* _resultPage = nullptr;
};

} // namespace vexa
