#pragma once

#include "app/Screen.h"
#include "models/Exam.h"
#include "providers/ExamSecurityMixin.h"
#include "providers/ExamSessionProvider.h"
#include "screens/exam/TimeWarnings.h"
#include "widgets/NetworkPicture.h"

#include <QCoroTask>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;
class QBoxLayout;
class QFrame;
class QToolButton;

namespace vexa {

class AppButton;
class AuthProvider;
class DisplayCovers;
class QuestionCard;
class QuestionNavigator;
class ReadinessWatchStrip;
class ExamListProvider;
class TimerBar;
class ViolationDialog;

// One exam being taken: the window in exam mode with the violation watch on while the screen is
// open, its own session engine, the timer, the navigator, the question and the navigation row.
// Left only by submitting, or through the error view while no attempt could be loaded.
class ExamScreen : public Screen, public ExamSecurityMixin {
    Q_OBJECT
public:
    static constexpr int kSideBySideAbove = 720;
    // The confirmation's answer that leads to the first unanswered question.
    static constexpr int kGoToUnanswered = 2;

    // "Masih ada 3 soal belum dijawab." / "Semua soal sudah dijawab."
    static QString unansweredText(int count);

    // What the screen builds on.
    struct Wiring {
        // The exam's session engine (the shell's newExamSession()); the screen takes it over.
        ExamSessionProvider* engine = nullptr;
        ExamListProvider* results = nullptr; // null: the shell's
        AuthProvider* auth = nullptr;        // null: the shell's
    };

    // Throws std::invalid_argument without an engine.
    ExamScreen(Exam exam, Wiring wiring, QWidget* parent = nullptr);
    ~ExamScreen() override;

    ExamSessionProvider& engine() const { return *_engine; }
    bool isLoading() const { return _loading; }
    bool isSideBySide() const { return _sideBySide; }
    DisplayCovers& displayCovers() const { return *_covers; }

    // The system's back action: leaves only while no attempt is loaded.
    void back();

protected:
    void afterFirstFrame() override;
    void onViolationDetected(const QString& type) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class QuestionArea;
    QCoro::Task<> _init();
    void retry();
    void lockDown();
    QCoro::Task<> _confirmAndSubmit();
    QCoro::Task<> _doSubmit();
    void showOutcome(SubmitOutcome outcome);
    // The server closed the attempt: say so and go on to the result.
    void leaveClosedExam();
    void redraw();
    void orderTabs();
    void placeNavigator(bool sideBySide);
    void onClosed();
    void buildBody();

    Exam _exam;
    // This exam's pictures: fetched once, kept within the loader's cache.
    PictureLoader _pictures;
    ExamListProvider* _results;
    AuthProvider* _auth;
    ExamSessionProvider* _engine;
    qint64 _studentId = 0;
    bool _loading = true;
    bool _closed = false;
    bool _submitted = false; // the screen ends through its submission
    bool _leavingClosed = false;
    bool _sideBySide = false;
    bool _submittingHere = false;    // the student's own submission; its outcome is shown by _doSubmit
    std::vector<QWidget*> _tabChain; // the answer controls the tab order was last set for
    TimeWarnings _timeWarnings;

    QWidget* _backButton = nullptr;
    QToolButton* _submitButton = nullptr;
    QStackedWidget* _pages = nullptr;
    QWidget* _loadingPage = nullptr;
    QWidget* _errorPage = nullptr;
    QLabel* _errorText = nullptr;
    QWidget* _examPage = nullptr;
    QFrame* _saveStrip = nullptr; // answers or violations are not being kept on this PC
    QLabel* _leaveStrip = nullptr;
    ReadinessWatchStrip* _readinessStrip = nullptr;
    QLabel* _saveStripTitle = nullptr;
    QLabel* _saveStripBody = nullptr;
    QLabel* _lockStrip = nullptr; // answers cannot be changed: a submission runs or is done
    TimerBar* _timer = nullptr;
    QuestionArea* _area = nullptr;
    QBoxLayout* _areaLayout = nullptr;
    QuestionNavigator* _navigator = nullptr;
    QFrame* _divider = nullptr;
    QuestionCard* _card = nullptr;
    QLabel* _noQuestion = nullptr;
    AppButton* _previous = nullptr;
    AppButton* _next = nullptr;
    QLabel* _counter = nullptr;
    QPointer<ViolationDialog> _warning;
    DisplayCovers* _covers = nullptr;
};

} // namespace vexa
