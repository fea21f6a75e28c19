#pragma once

#include "models/Question.h"

#include <QScrollArea>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace vexa {

class NetworkPicture;
class PictureLoader;

// One question with its picture and the input that answers it. Drawn from the engine on every
// notification (each second while the countdown runs): the card is built again only when another
// question arrives, otherwise it brings the selection and the text in line with the answer, so a
// field being typed in keeps its cursor.
class QuestionCard : public QScrollArea {
    Q_OBJECT
public:
    using AnswerCallback = std::function<void(const QString& answer)>;

    // Pictures of questions and options come through `pictures`.
    explicit QuestionCard(PictureLoader& pictures, QWidget* parent = nullptr);

    void setQuestion(const Question& question, int index, int total, AnswerCallback onAnswer);
    // Locked: the answer is shown but cannot be changed (a submission runs or is done).
    void setLocked(bool locked);
    bool isLocked() const { return _locked; }

    QString headerText() const;
    // Indices of the options shown as selected.
    std::vector<int> selectedOptions() const;
    // The text field's content; empty when the question is answered by options.
    QString fieldText() const;
    // For choice questions, the option cards in order.
    std::vector<QWidget*> optionCards() const;
    // What takes the keyboard, in order: the options' radio buttons or the text field.
    std::vector<QWidget*> answerControls() const;
    // The one Tab stop of the answer: the chosen option (the first while none is), or the field.
    QWidget* answerTabStop() const;
    NetworkPicture* questionPicture() const { return _picture; }
    std::vector<NetworkPicture*> optionPictures() const;

private:
    class OptionCard;
    bool isChoice() const;
    void build();
    void syncAnswer();
    void choose(int option);
    void applyLock();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void fitEssayHeight();

    PictureLoader& _pictures;
    Question _question;
    int _index = -1;
    int _total = 0;
    AnswerCallback _onAnswer;
    bool _built = false;
    bool _locked = false;

    QWidget* _content = nullptr;
    QLabel* _header = nullptr;
    NetworkPicture* _picture = nullptr;
    std::vector<OptionCard*> _options;
    QPlainTextEdit* _essay = nullptr;
    QLineEdit* _line = nullptr;
};

} // namespace vexa
