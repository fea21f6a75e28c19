#pragma once

#include "widgets/KioskDialog.h"

#include <QString>

class QLabel;

namespace vexa {

// The warning after a recorded violation: what was seen, that it is logged, and its number. One is
// open at a time: a violation recorded while it shows updates it (setViolation). It belongs to the
// kiosk window, without a title bar or close button of the window manager; only its button closes it.
class ViolationDialog : public KioskDialog {
    Q_OBJECT
public:
    // Opens the dialog over `parent`'s window without waiting; it deletes itself once closed
    // (finished() tells when).
    static ViolationDialog* show(QWidget* parent, const QString& type, int count);

    ViolationDialog(const QString& type, int count, QWidget* parent = nullptr);

    // The newest violation replaces the one shown.
    void setViolation(const QString& type, int count);

    static QString leadSentence(const QString& type);
    static QString message(const QString& type, int count);

    QString violationType() const { return _type; }
    int violationCount() const { return _count; }

public Q_SLOTS:
    void reject() override; // Escape and the window's close do not dismiss it

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString _type;
    int _count;
    QLabel* _text = nullptr;
    bool _acknowledged = false;
};

} // namespace vexa
