#include "screens/exam/DisplayCovers.h"

#include "widgets/ThemeColors.h"

#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace vexa {

namespace {
// A cover stays for as long as it is held: a close request from the window manager is refused.
class Cover : public QWidget {
public:
    Cover()
        : QWidget(nullptr,
                  Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    {
    }

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};
} // namespace

DisplayCovers::DisplayCovers(QWidget* exam, QObject* parent)
    : QObject(parent)
    , _exam(exam)
{
    // After the change has settled: a screen going away is still being emptied when it is announced.
    const auto changed = [this] {
        QTimer::singleShot(0, this, [this] {
            if (_held)
                rebuild();
        });
    };
    connect(qGuiApp, &QGuiApplication::screenAdded, this, changed);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, changed);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, changed);
}

DisplayCovers::~DisplayCovers()
{
    removeCovers();
}

void DisplayCovers::setHeld(bool held)
{
    if (held == _held)
        return;
    _held = held;
    if (held) // once the exam window has settled on its display
        QTimer::singleShot(0, this, [this] {
            if (_held)
                rebuild();
        });
    else
        removeCovers();
}

int DisplayCovers::coverCount() const
{
    int n = 0;
    for (const QPointer<QWidget>& cover : _covers)
        n += cover && cover->isVisible();
    return n;
}

QScreen* DisplayCovers::examScreen() const
{
    if (_exam) {
        if (QScreen* at = QGuiApplication::screenAt(_exam->mapToGlobal(_exam->rect().center())))
            return at;
        if (QWidget* top = _exam->window(); top && top->screen())
            return top->screen();
    }
    return QGuiApplication::primaryScreen();
}

void DisplayCovers::removeCovers()
{
    for (const QPointer<QWidget>& cover : _covers)
        delete cover.data();
    _covers.clear();
}

void DisplayCovers::rebuild()
{
    removeCovers();
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* exam = examScreen();
    for (QScreen* screen : screens) {
        if (screen == exam)
            continue;
        // Never focused: a click on a cover leaves the exam window where it is.
        auto* cover = new Cover;
        cover->setObjectName(QStringLiteral("displayCover"));
        cover->setWindowTitle(QStringLiteral("vexa_cover"));
        cover->setAttribute(Qt::WA_ShowWithoutActivating);
        cover->setAutoFillBackground(true);
        QPalette palette = cover->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(ThemeColors::kDisplayCover));
        cover->setPalette(palette);
        cover->setGeometry(screen->geometry());
        cover->winId();
        cover->windowHandle()->setScreen(screen);
        cover->setGeometry(screen->geometry());
        cover->showFullScreen();
        _covers.append(cover);
    }
    const int displays = static_cast<int>(screens.size());
    qInfo().noquote()
        << QStringLiteral("[DisplayCovers] %1 displays seen, %2 covered").arg(displays).arg(_covers.size());
    Q_EMIT displaysSeen(displays, static_cast<int>(_covers.size()));
}

} // namespace vexa
