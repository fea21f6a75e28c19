/*
 * Puts a code question between the exit keys and the end of the program. When the policy holds a
 * code hash, install() hooks the gate into KioskExit; a leave request then reaches ask(), which
 * opens a dialog and answers later through the callback: true for the right code, false when the
 * dialog is rejected. A wrong code answers nothing: the dialog stays open, the count rises and a
 * report is sent.
 */
#include "app/ProctorGate.h"

#include "app/AppTheme.h"
#include "app/VexaClientApp.h"
#include "base/KioskStatus.h"
#include "base/ReadinessTexts.h"
#include "services/ApiClient.h"
#include "services/Detached.h"
#include "services/DiagnosticEvents.h"
#include "services/readiness/ReadinessService.h"
#include "services/security/KioskExit.h"
#include "widgets/AppButton.h"
#include "widgets/KioskDialog.h"
#include "widgets/TextSize.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace vexa {

namespace {

// Runs detached, past the click that started it, so the texts come by value; `api` is a reference
// and must outlive the send. The details carry the count, not what was typed.
QCoro::Task<> reportWrongCode(ApiClient& api, QString id, QString how, int wrong)
{
    nlohmann::ordered_json details{
        {"readiness_id", id.toStdString()}, {"how", how.toStdString()}, {"wrong_count", wrong}};
    co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kProctorCodeRefused), std::move(details));
}

} // namespace

ProctorGate* ProctorGate::install(VexaClientApp* shell, ReadinessService& readiness, ApiClient& api)
{
    if (readiness.policy().proctorCodeHash.isEmpty())
        return nullptr;
    qInfo().noquote() << "[ProctorGate] a proctor code is set: the exit keys ask for it";
    // The host's desktop-wide exit chord leaves it to us from now on.
    qputenv(kProctorCodeVariable, "set");
    return new ProctorGate(shell, readiness, api);
}

ProctorGate::ProctorGate(VexaClientApp* shell, ReadinessService& readiness, ApiClient& api)
    : QObject(shell)
    , _shell(shell)
    , _readiness(readiness)
    , _api(api)
{
    KioskExit::setGate([this](const QString& how, std::function<void(bool)> done) { ask(how, std::move(done)); });
}

ProctorGate::~ProctorGate()
{
    // The hook holds a bare `this`; left in place, it would call into a destroyed gate.
    KioskExit::setGate({});
}

void ProctorGate::ask(const QString& how, std::function<void(bool)> done)
{
    namespace t = texts::readiness;
    if (!_shell) {
        done(true);
        return;
    }
    auto* dialog = new KioskDialog(_shell);
    dialog->setObjectName(QStringLiteral("proctorCodeDialog"));
    dialog->setWindowTitle(t::codeTitle);
    dialog->setModal(true);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(14);
    auto* title = new QLabel(t::codeTitle, dialog);
    title->setProperty("role", QStringLiteral("heading"));
    setTextPx(title, 22);
    column->addWidget(title);
    column->addWidget(new QLabel(t::codeText, dialog));
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("proctorCodeField"));
    field->setEchoMode(QLineEdit::Password);
    field->setAccessibleName(t::codeField);
    field->setPlaceholderText(t::codeField);
    column->addWidget(field);
    auto* wrong = new QLabel(dialog);
    wrong->setObjectName(QStringLiteral("proctorCodeWrong"));
    wrong->setProperty("role", QStringLiteral("error"));
    // The count belongs to the gate, not the dialog: after two wrong codes and a cancel, the next
    // dialog opens already showing 2, and one more mistake makes it 3.
    wrong->setVisible(_wrong > 0);
    if (_wrong > 0)
        wrong->setText(t::codeWrong.arg(_wrong));
    column->addWidget(wrong);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new AppButton(t::codeCancel, AppButton::Kind::text, 0, dialog);
    auto* confirm = new AppButton(t::codeConfirm, AppButton::Kind::filled, 0, dialog);
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);

    // Several handlers hold a copy of `end`, so the callback sits in shared storage. The first
    // call swaps it for null and a later one finds nothing to run: `done` is called once at most.
    auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto end = [dialog, finish](bool pass) {
        // First: a leave that goes on may take the window, and the dialog with it, at once.
        dialog->deleteLater();
        if (auto call = std::exchange(*finish, nullptr))
            call(pass);
    };
    // Cancel rejects the dialog instead of calling `end`, so that a rejection has one path, the
    // next handler.
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->reject(); });
    connect(dialog, &QDialog::rejected, dialog, [end] { end(false); });
    connect(confirm, &QPushButton::clicked, dialog, [this, dialog, field, wrong, how, end] {
        const QString code = field->text();
        field->clear();
        if (proctorCodeMatches(code, _readiness.policy().proctorCodeHash)) {
            qInfo().noquote() << "[ProctorGate] proctor code accepted:" << how;
            dialog->hide();
            end(true);
            return;
        }
        ++_wrong;
        qWarning().noquote() << "[ProctorGate] wrong proctor code, count" << _wrong;
        wrong->setText(texts::readiness::codeWrong.arg(_wrong));
        wrong->show();
        startDetached(reportWrongCode(_api, _readiness.readinessId(), how, _wrong), "[ProctorGate] report");
    });
    // Over the middle of the window, whatever the window manager would pick.
    dialog->adjustSize();
    // A window at (100, 50) of 1200 x 800 has its centre at (699, 449); a 400 x 300 dialog has its
    // own at (199, 149), so it moves to (500, 300).
    const QRect area = _shell->window()->geometry();
    dialog->move(area.center() - dialog->rect().center());
    dialog->open();
    field->setFocus();
}

} // namespace vexa
