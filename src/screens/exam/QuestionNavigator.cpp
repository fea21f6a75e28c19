#include "screens/exam/QuestionNavigator.h"

#include "app/AppTheme.h"
#include "providers/ExamSessionProvider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace vexa {

class QuestionNavigator::Grid : public QWidget {
public:
    explicit Grid(QuestionNavigator& owner)
        : _owner(owner)
    {
        setObjectName(QStringLiteral("questionTiles"));
        setMouseTracking(false);
        setCursor(Qt::PointingHandCursor);
        // Keyboard users walk the tiles with the arrows and jump with Enter or Space.
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("Navigasi soal"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    int columns() const { return std::max(1, (width() + kGap) / (kTile + kGap)); }
    QRect rectOf(int index) const
    {
        const int perRow = columns();
        return {(index % perRow) * (kTile + kGap), (index / perRow) * (kTile + kGap), kTile, kTile};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int perRow = std::max(1, (width + kGap) / (kTile + kGap));
        const int rows = (_owner.tileCount() + perRow - 1) / perRow;
        return rows > 0 ? rows * (kTile + kGap) - kGap : 0;
    }
    QSize sizeHint() const override { return {kTile * 4 + kGap * 3, heightForWidth(kTile * 4 + kGap * 3)}; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont bold(QStringLiteral("Inter")); // not the widget's: the theme's style sheet sizes that
        bold.setPixelSize(14);
        bold.setBold(true);
        painter.setFont(bold);
        for (int i = 0; i < _owner.tileCount(); ++i) {
            const QRect box = rectOf(i);
            if (!event->rect().intersects(box))
                continue;
            QColor fill(0xE0, 0xE0, 0xE0);
            QColor text(0x21, 0x21, 0x21);
            switch (_owner.tile(i)) {
            case Tile::current:
                fill = QColor::fromRgb(AppTheme::kPrimary);
                text = Qt::white;
                break;
            case Tile::answered:
                fill = QColor::fromRgb(AppTheme::kSuccess);
                text = Qt::white;
                break;
            case Tile::idle:
                break;
            }
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(box, 8, 8);
            painter.setPen(text);
            painter.drawText(box, Qt::AlignCenter, QString::number(i + 1));
            if (i == _cursor && hasFocus()) {
                painter.setPen(QPen(text, 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(QRectF(box).adjusted(3, 3, -3, -3), 6, 6);
            }
        }
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        moveCursorTo(std::clamp(_owner._engine.currentIndex(), 0, std::max(0, _owner.tileCount() - 1)));
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        if (_cursor >= 0)
            update(rectOf(_cursor));
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        const int count = _owner.tileCount();
        if (count == 0 || event->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) {
            QWidget::keyPressEvent(event);
            return;
        }
        switch (event->key()) {
        case Qt::Key_Left:
            moveCursorTo(_cursor - 1);
            break;
        case Qt::Key_Right:
            moveCursorTo(_cursor + 1);
            break;
        case Qt::Key_Up:
            moveCursorTo(_cursor - columns());
            break;
        case Qt::Key_Down:
            moveCursorTo(_cursor + columns());
            break;
        case Qt::Key_Home:
            moveCursorTo(0);
            break;
        case Qt::Key_End:
            moveCursorTo(count - 1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (_cursor >= 0 && _cursor < count)
                _owner._engine.goToQuestion(_cursor);
            break;
        default:
            QWidget::keyPressEvent(event); // Escape and the like belong to the screen
            return;
        }
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const QPoint at = event->position().toPoint();
        for (int i = 0; i < _owner.tileCount(); ++i)
            if (rectOf(i).contains(at)) {
                _owner._engine.goToQuestion(i);
                return;
            }
    }

private:
    void moveCursorTo(int index)
    {
        if (index < 0 || index >= _owner.tileCount())
            return;
        if (_cursor >= 0)
            update(rectOf(_cursor));
        _cursor = index;
        const QRect box = rectOf(index);
        update(box);
        _owner.ensureVisible(box.center().x(), box.center().y(), kTile, kTile);
    }

    QuestionNavigator& _owner;
    int _cursor = -1;
};

QuestionNavigator::QuestionNavigator(ExamSessionProvider& engine, QWidget* parent)
    : QScrollArea(parent)
    , _engine(engine)
    , _grid(new Grid(*this))
{
    setObjectName(QStringLiteral("questionNavigator"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setViewportMargins(12, 12, 12, 12);
    setWidget(_grid);
    setFocusPolicy(Qt::NoFocus); // the tiles take the keyboard, not the scrolling frame
    viewport()->setAutoFillBackground(false);
    _grid->setAutoFillBackground(false);
    sync();
}

void QuestionNavigator::sync()
{
    std::vector<Tile> tiles;
    if (const auto& attempt = _engine.attempt()) {
        tiles.reserve(attempt->questions.size());
        for (size_t i = 0; i < attempt->questions.size(); ++i) {
            if (static_cast<int>(i) == _engine.currentIndex())
                tiles.push_back(Tile::current);
            else
                tiles.push_back(attempt->questions[i].isAnswered() ? Tile::answered : Tile::idle);
        }
    }
    if (tiles == _tiles)
        return;
    const bool resized = tiles.size() != _tiles.size();
    std::vector<size_t> changed;
    if (!resized)
        for (size_t i = 0; i < tiles.size(); ++i)
            if (tiles[i] != _tiles[i])
                changed.push_back(i);
    _tiles = std::move(tiles);
    if (resized) {
        _grid->updateGeometry();
        _grid->update();
        return;
    }
    for (size_t i : changed)
        _grid->update(_grid->rectOf(static_cast<int>(i)));
    // Keep the current tile in view when the navigation buttons move far.
    const QRect current = _grid->rectOf(_engine.currentIndex());
    ensureVisible(current.center().x(), current.center().y(), kTile, kTile);
}

QWidget* QuestionNavigator::tiles() const
{
    return _grid;
}

QRect QuestionNavigator::tileRect(int index) const
{
    const QRect inGrid = _grid->rectOf(index);
    return QRect(_grid->mapTo(this, inGrid.topLeft()), inGrid.size());
}

} // namespace vexa
