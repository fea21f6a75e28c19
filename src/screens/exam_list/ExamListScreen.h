#pragma once

#include "app/Screen.h"
#include "models/Exam.h"

#include <QCoroTask>
#include <vector>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vexa {

class AppButton;
class DiagnosticBox;
class ElidedLabel;
class IconLabel;
class ReadinessStrip;

// The home of a logged-in student: greeting, class and school, the exams of the class, reload,
// a report by hand and logout. An empty list says why and shows what the school's operator needs.
class ExamListScreen : public Screen {
    Q_OBJECT
public:
    explicit ExamListScreen(QWidget* parent = nullptr);

    bool isSending() const { return _sending; }

    static QString noQuestionsText();
    // Shown above the list, one line each, for the lockdown steps this PC could not apply.
    static QString keyboardFilterMissingText();
    static QString captureExclusionMissingText();
    static QString altTabRefusedText();
    static QString reportSentText();
    static QString reportFailedText();

protected:
    void attached() override;
    void afterFirstFrame() override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

public:
    // Logging out: the list's actions wait until it ends.
    bool isLoggingOut() const { return _loggingOut; }

private:
    void updateLockdownNotice();
    // The readiness check again, shown in its strip.
    void checkReadiness();
    void _load();
    QCoro::Task<> _sendManualLog();
    QCoro::Task<> _logout();
    void openExam(const Exam& exam);
    // Sends the submission of `exam` that waits on this PC; its result opens once it is taken.
    QCoro::Task<> _sendPending(Exam exam);
    void refresh();
    void rebuildCards();

    ElidedLabel* _title = nullptr;
    QToolButton* _reloadButton = nullptr;
    QToolButton* _logoutButton = nullptr;
    QWidget* _strip = nullptr;
    ElidedLabel* _stripText = nullptr;
    QWidget* _lockdownNotice = nullptr;
    QLabel* _lockdownNoticeText = nullptr;
    ReadinessStrip* _readiness = nullptr;
    QStackedWidget* _body = nullptr;
    QWidget* _loadingPage = nullptr;
    QScrollArea* _listPage = nullptr;
    QVBoxLayout* _cards = nullptr;
    QScrollArea* _emptyPage = nullptr;
    IconLabel* _emptyIcon = nullptr;
    QLabel* _emptyMessage = nullptr;
    DiagnosticBox* _diagnostics = nullptr;
    AppButton* _refreshButton = nullptr;
    AppButton* _sendLogButton = nullptr;

    bool _sending = false;
    bool _sendingPending = false;
    bool _loggingOut = false;
    bool _leftTop = false; // another screen was on top since the last load
    std::vector<Exam> _shownExams;
    bool _cardsBuilt = false;
    bool _wasLoading = false;
};

} // namespace vexa
