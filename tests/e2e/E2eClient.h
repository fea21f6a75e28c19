#pragma once

#include "support/ExamServerProcess.h"
#include "support/TempDataDir.h"
#include "support/XvfbSession.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace vexa::test {

inline constexpr int kWait = 60000; // a cold start of an ASan build on a loaded machine

// The real vexa_client on the test's display, with its own data folder and no keyring, so that
// what one run stores the next run finds.
class ClientProcess {
public:
    struct Options {
        QString cameraFolder; // the pictures the file camera serves; empty: the platform's cameras
        QString sessionBus;   // a D-Bus address (the desktop portal's bus); empty: none
    };

    explicit ClientProcess(const QString& dataHome, const Options& options = {});
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    qint64 pid() const { return _process.processId(); }
    QString output() const { return QString::fromUtf8(_output); }
    bool waitFor(const QString& line, int timeoutMs = kWait);
    // How often `text` occurs in the output so far.
    int count(const QString& text) const { return output().count(text); }
    // Waits until `text` occurs more than `seen` times.
    bool waitForMore(const QString& text, int seen, int timeoutMs = kWait);
    // SIGKILL, as a power cut or the task manager ends it: nothing of ours runs any more.
    void killHard();
    // Waits for the program to end by itself; false when it still runs after `timeoutMs`.
    bool waitForExit(int timeoutMs = kWait);
    int exitCode() const { return _process.exitCode(); }

private:
    QProcess _process;
    QByteArray _output;
};

QString screenLine(const char* name);

// The display, the reference server and a data folder, with the keyboard of a student.
class ClientE2eFixture : public ::testing::Test {
protected:
    XvfbSession& x() { return *currentXvfbSession(); }

    // Keys go to whichever window has the focus; make it the client's.
    void focusClient(const ClientProcess& client);
    void keys(const QStringList& names);
    static QStringList repeat(const QString& key, int n);
    // A visible window whose title contains `title` (a dialog of the client); empty when none
    // shows within `timeoutMs` (0: look once).
    QString windowTitled(const QString& title, int timeoutMs = kWait);
    // Gives that window the focus and presses Enter on its default button.
    void acceptWindow(const QString& id);
    void type(const QString& text);
    // Saved under the build folder's screenshots/ for a person to look at.
    void screenshot(const QString& name);
    void screenshot(const QString& name, const QImage& image);
    QImage grabScreen();
    bool diagnosticArrived(const std::string& event);
    int requests(const std::string& method, const std::string& path, int status);
    // The login screen's address field has the focus: type this server's address there.
    void enterServerAddress();
    // From a fresh start to the exam list, logged in as `user` with the keyboard.
    void logInByKeyboard(ClientProcess& client, const QString& user, const QString& password);

    ExamServerProcess server;
    TempDataDir data;
};

} // namespace vexa::test
