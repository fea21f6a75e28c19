#pragma once

#include <QCache>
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
// fetched: an address from the server must not read files of this computer. A picture is read
// only up to kMaxPictureBytes and kMaxPicturePixels, decoded and scaled to the height it is shown
// at on a worker thread, and kept per address and height in a cache of kCacheBytes, so a card
// drawn again does not fetch again and a long exam's pictures do not pile up.
class PictureLoader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxPictureBytes = 8 * 1024 * 1024;
    static constexpr qint64 kMaxPicturePixels = 36'000'000; // a 36-megapixel photo
    static constexpr qint64 kCacheBytes = 48 * 1024 * 1024;

    PictureLoader();
    ~PictureLoader() override;

    // Calls `done` once with the picture scaled to `height` pixels (its own height when 0), or a
    // null image when it cannot be had. `context` going away drops the call.
    void load(const QString& url, int height, QObject* context, std::function<void(const QImage&)> done);
    // A time-out for one fetch; tests shorten it.
    void setTransferTimeout(int ms) { _timeoutMs = ms; }

    // The picture in `bytes` at `height`, or null when it is unreadable or larger than the caps.
    static QImage decode(const QByteArray& bytes, int height);

private:
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(const QImage&)> done;
    };
    void finish(const QString& key, const QImage& image);

    QNetworkAccessManager _network;
    QCache<QString, QImage> _done; // cost in KiB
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

    // Fetched through `loader`, which outlives the picture.
    NetworkPicture(PictureLoader& loader, const QString& url, Look look, QWidget* parent = nullptr);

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
