#pragma once

#include <QImage>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QLabel;
class QStackedLayout;

namespace vexa {

// Pictures named by the server (question, option and answer pictures): a plain GET of the
// address, without the client's standing headers, decoded by content. Only http and https are
// fetched: an address from the server must not read files of this computer. Decoded pictures are
// kept per address for the run, so a card drawn again does not fetch again.
class PictureLoader : public QObject {
    Q_OBJECT
public:
    static PictureLoader& instance();

    // Calls `done` once with the picture, or a null image when it cannot be had. `context` going
    // away drops the call.
    void load(const QString& url, QObject* context, std::function<void(const QImage&)> done);
    // A time-out for one fetch; tests shorten it.
    void setTransferTimeout(int ms) { _timeoutMs = ms; }

private:
    PictureLoader() = default;

    struct Waiter {
        QPointer<QObject> context;
        std::function<void(const QImage&)> done;
    };
    QNetworkAccessManager _network;
    std::map<QString, QImage> _done;
    std::map<QString, std::vector<Waiter>> _waiting;
    int _timeoutMs = 15000;
};

// One picture at a fixed height with rounded corners. While it loads, a box with a busy
// indicator may stand in; a picture that cannot be loaded shows the failure box, or nothing.
class NetworkPicture : public QWidget {
    Q_OBJECT
public:
    struct Look {
        int height = 240;
        int loadingHeight = 0; // 0: nothing while loading
        int failedHeight = 0;  // 0: nothing when it fails
        QString failedText;
        int indent = 0;
    };
    enum class State { loading, shown, failed };

    NetworkPicture(const QString& url, Look look, QWidget* parent = nullptr);

    State state() const { return _state; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void finish(const QImage& image);

    Look _look;
    State _state = State::loading;
    QImage _image;
    QWidget* _loadingBox = nullptr;
    QWidget* _failedBox = nullptr;
};

} // namespace vexa
