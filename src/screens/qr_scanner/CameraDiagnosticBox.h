#pragma once

#include <QFrame>

class QLabel;

namespace vexa {

class AppButton;

// The technical log of a camera failure on a dark panel, with the button that sends it to the
// exam server. The scanner owns the state; the box only shows it.
class CameraDiagnosticBox : public QFrame {
    Q_OBJECT
public:
    explicit CameraDiagnosticBox(QWidget* parent = nullptr);

    void present(const QString& log, bool sending, bool sent);
    QString log() const;

Q_SIGNALS:
    void sendRequested();

private:
    QLabel* _log = nullptr;
    AppButton* _send = nullptr;
    QWidget* _sending = nullptr;
    QWidget* _sent = nullptr;
};

} // namespace vexa
