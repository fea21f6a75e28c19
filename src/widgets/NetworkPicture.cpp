#include "widgets/NetworkPicture.h"

#include "widgets/ExamPalette.h"
#include "widgets/MaterialIcons.h"
#include "widgets/Spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace vexa {

PictureLoader& PictureLoader::instance()
{
    static PictureLoader* loader = new PictureLoader; // lives with the process, like the client
    return *loader;
}

void PictureLoader::load(const QString& url, QObject* context, std::function<void(const QImage&)> done)
{
    if (const auto it = _done.find(url); it != _done.end()) {
        done(it->second);
        return;
    }
    auto& waiting = _waiting[url];
    waiting.push_back({context, std::move(done)});
    if (waiting.size() > 1)
        return;

    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    const auto finish = [this, url](const QImage& image) {
        if (!image.isNull()) // a failed address is tried again the next time it is drawn
            _done[url] = image;
        auto waiters = std::move(_waiting[url]);
        _waiting.erase(url);
        for (auto& waiter : waiters)
            if (waiter.context)
                waiter.done(image);
    };
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        QMetaObject::invokeMethod(
            this, [finish] { finish(QImage()); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(address);
    request.setTransferTimeout(_timeoutMs);
    QNetworkReply* reply = _network.get(request);
    connect(reply, &QNetworkReply::finished, this, [reply, finish] {
        reply->deleteLater();
        QImage image;
        if (reply->error() == QNetworkReply::NoError)
            image = QImage::fromData(reply->readAll());
        finish(image);
    });
}

NetworkPicture::NetworkPicture(const QString& url, Look look, QWidget* parent)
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
        _failedBox->setStyleSheet(
            QStringLiteral("#pictureFailed { background: %1; border: 1px solid %2; "
                           "border-radius: 12px; } QLabel { color: %3; }")
                .arg(ExamPalette::failedFill.name(), ExamPalette::neutralBorder.name(), ExamPalette::muted.name()));
        auto* boxLayout = new QVBoxLayout(_failedBox);
        boxLayout->addStretch();
        auto* icon = new IconLabel(ExamPalette::kBrokenImageGlyph, 36, ExamPalette::muted, _failedBox);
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
    PictureLoader::instance().load(url, this, [this](const QImage& image) { finish(image); });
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
        _image = image.scaledToHeight(_look.height, Qt::SmoothTransformation);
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
    const int width = std::min(picture.width(), this->width() - _look.indent);
    const QRectF target(_look.indent, 0, width, _look.height);
    QPainterPath rounded;
    rounded.addRoundedRect(target, 12, 12);
    painter.setClipPath(rounded);
    painter.drawImage(target, picture, QRectF(0, 0, width, picture.height()));
}

} // namespace vexa
