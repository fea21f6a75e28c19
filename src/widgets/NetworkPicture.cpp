/*
 * Fetches pictures over the network and shows them at a fixed height. A request is answered from
 * the cache, joins a fetch already waiting under the same key, or starts a new one; the bytes are
 * decoded on a worker thread and the result returns to the loader's thread, where the callers are
 * told. The widget makes one such request when built and moves once from loading to shown or
 * failed, changing its height and visibility to match.
 */
#include "widgets/NetworkPicture.h"

#include "widgets/MaterialIcons.h"
#include "widgets/Spinner.h"
#include "widgets/ThemeColors.h"

#include <QBuffer>
#include <QDebug>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace vexa {

PictureLoader::PictureLoader()
    : _done(int(kCacheBytes / 1024))
{
}

PictureLoader::~PictureLoader()
{
    // Fetches still under way end without calling back into a loader that is going.
    for (QNetworkReply* reply : _network.findChildren<QNetworkReply*>()) {
        // abort emits finished at once, so the connections must go first; otherwise the handler
        // would run finish on a loader being destroyed.
        QObject::disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

QImage PictureLoader::decode(const QByteArray& bytes, int height)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The header's size is checked before any pixel is decoded: a small file can claim a huge
    // picture.
    const QSize size = reader.size();
    // The product is taken in 64 bits because a claimed width and height can overflow an int. A
    // picture of 6000 by 6000 is exactly at the limit and passes.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPicturePixels)
        return {};
    // Readers that can scale while decoding save memory here: 4000 by 3000 at height 240 is read
    // as 320 by 240. A very narrow picture would round to width 0, so at least 1 is kept.
    if (size.isValid() && height > 0 && size.height() > height)
        reader.setScaledSize(QSize(std::max(1, int(qint64(size.width()) * height / size.height())), height));
    QImage image = reader.read();
    // Counts again for formats whose size was not known before reading.
    if (image.isNull() || qint64(image.width()) * image.height() > kMaxPicturePixels)
        return {};
    // Smaller pictures are scaled up here, so the result has the asked height whatever the source.
    if (height > 0 && image.height() != height)
        image = image.scaledToHeight(height, Qt::SmoothTransformation);
    return image;
}

void PictureLoader::finish(const QString& key, const QImage& image)
{
    if (!image.isNull()) // a failed address is tried again the next time it is drawn
        _done.insert(key, new QImage(image), int(image.sizeInBytes() / 1024) + 1);
    // The list is taken out of the map before anyone is called, so a callback that loads the same
    // key again starts a fresh entry instead of changing the list being walked.
    auto waiters = std::move(_waiting[key]);
    _waiting.erase(key);
    for (auto& waiter : waiters)
        if (waiter.context)
            waiter.done(image);
}

// A cached picture calls `done` before load returns; in other cases the call comes later from the
// event loop. Callers must be ready for both.
void PictureLoader::load(const QString& url, int height, QObject* context, std::function<void(const QImage&)> done)
{
    const QString key = QString::number(height) + QLatin1Char(' ') + url;
    if (const QImage* cached = _done.object(key)) {
        done(*cached);
        return;
    }
    auto& waiting = _waiting[key];
    waiting.push_back({context, std::move(done)});
    // The first waiter starts the fetch, and later ones for the same key share its result.
    if (waiting.size() > 1)
        return;

    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Queued, so a refused address fails after load has returned, as a failed fetch does.
        QMetaObject::invokeMethod(
            this, [this, key] { finish(key, QImage()); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(address);
    request.setTransferTimeout(_timeoutMs);
    QNetworkReply* reply = _network.get(request);
    // Shared by the handlers below. It is set before abort, since abort runs the finished handler
    // before returning and that handler reads it.
    auto tooLarge = std::make_shared<bool>(false);
    const auto cap = [reply, tooLarge](qint64 bytes) {
        if (bytes > kMaxPictureBytes && !*tooLarge) {
            *tooLarge = true;
            reply->abort();
        }
    };
    // An announced length over the limit ends the fetch early; the progress handler covers replies
    // that announce none or a wrong one.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, cap] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            cap(length.toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [cap](qint64 received, qint64) { cap(received); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, height, tooLarge] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError || *tooLarge) {
            if (*tooLarge)
                qWarning().noquote() << QStringLiteral("[PictureLoader] picture larger than %1 bytes not read: %2")
                                            .arg(kMaxPictureBytes)
                                            .arg(reply->url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
            finish(key, QImage());
            return;
        }
        // Decoding and scaling a large photo takes long enough to stall typing.
        QtConcurrent::run([bytes = reply->readAll(), height] {
            // The worker gets only its own copy of the bytes and the height. The continuation runs
            // in the loader's thread, so the cache and the waiting list need no lock.
            return decode(bytes, height);
        }).then(this, [this, key](const QImage& image) { finish(key, image); });
    });
}

NetworkPicture::NetworkPicture(PictureLoader& loader, const QString& url, Look look, QWidget* parent)
    : QWidget(parent)
    , _look(std::move(look))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(_look.indent, 0, 0, 0);
    if (_look.loadingHeight > 0) {
        _loadingBox = new QWidget(this);
        _loadingBox->setFixedHeight(_look.loadingHeight);
        auto* boxLayout = new QHBoxLayout(_loadingBox);
        auto* busy = new Spinner(Spinner::kLarge, {}, _loadingBox);
        busy->setObjectName(QStringLiteral("pictureLoading"));
        boxLayout->addWidget(busy, 0, Qt::AlignCenter);
        layout->addWidget(_loadingBox);
    }
    if (_look.failedHeight > 0) {
        _failedBox = new QWidget(this);
        _failedBox->setObjectName(QStringLiteral("pictureFailed"));
        _failedBox->setAttribute(Qt::WA_StyledBackground);
        _failedBox->setFixedHeight(_look.failedHeight);
        _failedBox->setStyleSheet(QStringLiteral("#pictureFailed { background: %1; border: 1px solid %2; "
                                                 "border-radius: 12px; } QLabel { color: %3; }")
                                      .arg(ThemeColors::name(ThemeColors::kPictureFailedFill),
                                           ThemeColors::name(ThemeColors::kNeutral),
                                           ThemeColors::name(ThemeColors::kExamMuted)));
        auto* boxLayout = new QVBoxLayout(_failedBox);
        boxLayout->addStretch();
        auto* icon = new IconLabel(Icons::brokenImage, 36, QColor::fromRgba(ThemeColors::kExamMuted), _failedBox);
        boxLayout->addWidget(icon, 0, Qt::AlignHCenter);
        auto* text = new QLabel(_look.failedText, _failedBox);
        text->setAlignment(Qt::AlignCenter);
        boxLayout->addWidget(text);
        boxLayout->addStretch();
        _failedBox->hide();
        layout->addWidget(_failedBox);
    }
    layout->addStretch();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (_loadingBox)
        setFixedHeight(_look.loadingHeight);
    else
        hide();
    // Must stay last: a cached picture runs finish inside this call, which needs the boxes and
    // overrides the height set above. stateChanged then fires before a caller can connect, so
    // state() has to be read after construction.
    loader.load(url, _look.height, this, [this](const QImage& image) { finish(image); });
}

void NetworkPicture::finish(const QImage& image)
{
    if (_loadingBox)
        _loadingBox->hide();
    if (image.isNull()) {
        _state = State::failed;
        if (_failedBox) {
            _failedBox->show();
            setFixedHeight(_look.failedHeight);
            show();
        } else {
            hide();
        }
    } else {
        _state = State::shown;
        _image = image;
        setFixedHeight(_look.height);
        show();
    }
    updateGeometry();
    update();
    Q_EMIT stateChanged();
}

QSize NetworkPicture::sizeHint() const
{
    switch (_state) {
    case State::loading:
        return {_look.indent + 160, _look.loadingHeight};
    case State::failed:
        return {_look.indent + 160, _look.failedHeight};
    case State::shown:
        break;
    }
    return {_look.indent + _image.width(), _look.height};
}

void NetworkPicture::paintEvent(QPaintEvent*)
{
    if (_state != State::shown)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QImage picture = _image;
    // A picture wider than the room is cropped on the right, not squeezed: with 320 pixels of
    // picture, a widget 300 wide and an indent of 36, the left 264 are drawn.
    const int width = std::min(picture.width(), this->width() - _look.indent);
    const QRectF target(_look.indent, 0, width, _look.height);
    QPainterPath rounded;
    rounded.addRoundedRect(target, 12, 12);
    painter.setClipPath(rounded);
    painter.drawImage(target, picture, QRectF(0, 0, width, picture.height()));
}

} // namespace vexa
