#pragma once

#include <QDialog>
#include <QString>

class QLabel;

namespace vexa {

// The warning after a recorded violation: what was seen, that it is logged, and its number. Each
// violation opens one more dialog on top of those already open; only its button closes it.
class ViolationDialog : public QDialog {
    Q_OBJECT
public:
    // Opens the dialog over `parent`'s window without waiting; it deletes itself once closed
    // (finished() tells when).
    static ViolationDialog* show(QWidget* parent, const QString& type, int count);

    ViolationDialog(const QString& type, int count, QWidget* parent = nullptr);

    static QString leadSentence(const QString& type);
    static QString message(const QString& type, int count);

    QString violationType() const { return _type; }
    int violationCount() const { return _count; }

public Q_SLOTS:
    void reject() override; // Escape and the window's close do not dismiss it

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    const QString _type;
    const int _count;
    bool _acknowledged = false;
};

} // namespace vexa
