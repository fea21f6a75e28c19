#pragma once

#include "app/Screen.h"

#include <QCoroTask>

namespace vexa {

// The first screen of every run: the brand while the stored session is restored, then the exam
// list (still logged in) or the login screen, replacing itself.
class SplashScreen : public Screen {
    Q_OBJECT
public:
    explicit SplashScreen(QWidget* parent = nullptr);

protected:
    void afterFirstFrame() override;

private:
    QCoro::Task<> _restore();
};

} // namespace vexa
