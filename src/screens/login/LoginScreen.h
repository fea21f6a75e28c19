#pragma once

#include "app/Screen.h"
#include "models/ServerCheckResult.h"

#include <QCoroTask>
#include <optional>

class QLabel;
class QLineEdit;
class QAction;

namespace vexa {

class AppButton;
class IconLabel;
class Spinner;

// Where a student without a stored session starts: the exam server's address (probed and stored
// before any login goes out), then user name / NIS and password, or the student card's QR code.
class LoginScreen : public Screen {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget* parent = nullptr);

    bool isBusy() const;
    const std::optional<ServerCheckResult>& probeResult() const { return _probeResult; }

    static QString loginFailedText();
    static QString qrLoginFailedText();
    static QString qrUnavailableText();

protected:
    void attached() override;

private:
    QCoro::Task<bool> _ensureServer(bool force = false);
    QCoro::Task<> _submit();
    QCoro::Task<> _openQrScanner();
    QCoro::Task<> _handleQrLogin(QString code);

    bool validate();
    void refresh();
    void setPasswordHidden(bool hidden);

    QLineEdit* _serverField = nullptr;
    QLabel* _serverError = nullptr;
    AppButton* _testButton = nullptr;
    IconLabel* _statusIcon = nullptr;
    QLabel* _statusText = nullptr;
    QLineEdit* _usernameField = nullptr;
    QLabel* _usernameError = nullptr;
    QLineEdit* _passwordField = nullptr;
    QLabel* _passwordError = nullptr;
    QAction* _passwordToggle = nullptr;
    AppButton* _loginButton = nullptr;
    AppButton* _qrButton = nullptr;

    bool _passwordHidden = true;
    std::optional<QString> _verifiedAddress;
    bool _probing = false;
    std::optional<ServerCheckResult> _probeResult;
    bool _wasBusy = false;
    QWidget* _focusBeforeBusy = nullptr;
};

} // namespace vexa
