/*
 * Draws the exam's questions as a scrolling grid of numbered squares and lets mouse, keyboard and
 * screen reader open one. sync() copies the session's state into _tiles and _answered; painting
 * and the accessible list read those copies, so a change in the session shows only after the next
 * sync(). Opening a tile goes the other way, through goToQuestion() on the session. The keyboard
 * ring is a separate index in the inner widget and may stand on another tile than the open
 * question. Tile positions are worked out from width and font at each use, not stored.
 */
#include "screens/exam/QuestionNavigator.h"

#include "app/AppTheme.h"
#include "base/UiTexts.h"
#include "providers/ExamSessionProvider.h"
#include "screens/exam/TilesAccessible.h"
#include "widgets/Accessibility.h"
#include "widgets/TextSize.h"
#include "widgets/ThemeColors.h"

#include <QAccessible>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace vexa {

// The one widget that paints every tile and takes the input. It keeps only the ring's position and
// asks the owner for the number and state of the tiles.
class QuestionNavigator::Grid : public QWidget, public a11y::Provider {
public:
    explicit Grid(QuestionNavigator& owner)
        : _owner(owner)
    {
        setObjectName(QStringLiteral("questionTiles"));
        setMouseTracking(false);
        setCursor(Qt::PointingHandCursor);
        // Keyboard users walk the tiles with the arrows and jump with Enter or Space.
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(texts::exam::navigator);
        a11y::renew(this);
        setTextPx(this, 14);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QAccessibleInterface* makeAccessible() override { return new TilesAccessible(this, _owner); }
    int cursor() const { return _cursor; }

    // Screen readers follow the ring from tile to tile.
    void announceCursor()
    {
        // Without focus no ring is drawn, so nothing is reported. The test also covers the queued
        // call from focusInEvent(), which may run after the focus has moved on.
        if (!hasFocus() || _cursor < 0 || !QAccessible::isActive())
            return;
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(_cursor);
        QAccessible::updateAccessibility(&event);
    }

    // The number's size (14 px at 100 %) sets the tile's.
    int tile() const { return std::max(kTile, kTile * QFontInfo(font()).pixelSize() / 14); }
    // The last tile of a row needs no gap after it, hence the kGap added to the width: 168 px
    // holds (168 + 8) / 44 = 4 tiles of 36. The floor of 1 keeps rectOf() from dividing by zero in
    // a very narrow widget.
    int columns() const { return std::max(1, (width() + kGap) / (tile() + kGap)); }
    QRect rectOf(int index) const
    {
        const int perRow = columns();
        const int side = tile();
        // Row by row from the top left: with 4 columns and 36 px tiles, index 5 is column 1 of row
        // 1, so it starts at (44, 44).
        return {(index % perRow) * (side + kGap), (index / perRow) * (side + kGap), side, side};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Uses the width the layout proposes, not the present one as columns() does; both formulas
        // must stay alike or the height will not fit the painted rows.
        const int perRow = std::max(1, (width + kGap) / (tile() + kGap));
        // Rounds up to whole rows: 10 tiles at 4 per row give (10 + 3) / 4 = 3 rows, and 3 * 44 -
        // 8 = 124 px, as the last row has no gap below it.
        const int rows = (_owner.tileCount() + perRow - 1) / perRow;
        return rows > 0 ? rows * (tile() + kGap) - kGap : 0;
    }
    QSize sizeHint() const override { return {tile() * 4 + kGap * 3, heightForWidth(tile() * 4 + kGap * 3)}; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        for (int i = 0; i < _owner.tileCount(); ++i) {
            const QRect box = rectOf(i);
            // sync() and moveCursorTo() ask for single tiles to be repainted, so the tiles outside
            // the dirty area are skipped.
            if (!event->rect().intersects(box))
                continue;
            QColor fill = QColor::fromRgba(ThemeColors::kNeutral);
            QColor text = QColor::fromRgba(ThemeColors::kNeutralText);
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
                // The ring takes the number's colour, which already stands out from the fill, and
                // lies 3 px inside the tile so that updating the tile's own rectangle also erases
                // it.
                painter.setPen(QPen(text, 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(QRectF(box).adjusted(3, 3, -3, -3), 6, 6);
            }
        }
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        // The ring starts at the open question each time the focus arrives. The inner max() keeps
        // the upper bound at 0 for an empty list, since std::clamp needs bounds in order;
        // moveCursorTo() then turns index 0 down.
        moveCursorTo(std::clamp(_owner._engine.currentIndex(), 0, std::max(0, _owner.tileCount() - 1)));
        // After Qt has told of the list itself taking the focus.
        QMetaObject::invokeMethod(
            this, [this] { announceCursor(); }, Qt::QueuedConnection);
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            updateGeometry();
            update();
            // The font decides the tile size, so the owner passes the news on to whoever lays out
            // around the tiles.
            Q_EMIT _owner.tileSizeChanged();
        }
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        // hasFocus() is false by now, so repainting this tile removes the ring; _cursor keeps its
        // value.
        if (_cursor >= 0)
            update(rectOf(_cursor));
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        const int count = _owner.tileCount();
        // With no tiles, or with Alt or Ctrl held, the key goes to the base class, so shortcuts
        // are not taken for moves of the ring.
        if (count == 0 || event->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) {
            QWidget::keyPressEvent(event);
            return;
        }
        switch (event->key()) {
        case Qt::Key_Left:
            // moveCursorTo() ignores a target outside the list, so the ring stops at the ends and
            // does not wrap. With 4 columns and 10 tiles, Down from index 7 asks for 11 and the
            // ring stays where it is.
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
            // sync() does not adjust the ring when the number of tiles changes, so the index is
            // checked against the present count.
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
        // A release in the gap between tiles matches no rectangle and opens nothing.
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
        // The old tile is repainted before _cursor changes, as afterwards its index is lost and
        // its ring would stay on screen.
        if (_cursor >= 0)
            update(rectOf(_cursor));
        const bool moved = _cursor != index;
        _cursor = index;
        const QRect box = rectOf(index);
        update(box);
        // The last two arguments are margins around the centre: for a 36 px tile, 36 px on each
        // side stay in view, which is the tile and 18 px beyond it.
        _owner.ensureVisible(box.center().x(), box.center().y(), box.width(), box.height());
        if (moved)
            announceCursor();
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
    // The grid follows the viewport's width, which is what makes columns() wrap the tiles; with
    // the horizontal bar off, a wider grid could not be reached.
    setWidgetResizable(true);
    setViewportMargins(12, 12, 12, 12);
    setWidget(_grid);
    setFocusPolicy(Qt::NoFocus); // the tiles take the keyboard, not the scrolling frame
    viewport()->setAutoFillBackground(false);
    _grid->setAutoFillBackground(false);
    sync();
}

// Builds the new state beside the old, compares the two, then reports and repaints just the
// differences. Without an attempt both lists come out empty and the grid shrinks to no height.
void QuestionNavigator::sync()
{
    std::vector<Tile> tiles;
    std::vector<bool> answered;
    if (const auto& attempt = _engine.attempt()) {
        tiles.reserve(attempt->questions.size());
        for (size_t i = 0; i < attempt->questions.size(); ++i) {
            // Kept apart from the tile's kind, because Tile::current hides whether the open
            // question is answered.
            answered.push_back(attempt->questions[i].isAnswered());
            if (static_cast<int>(i) == _engine.currentIndex())
                tiles.push_back(Tile::current);
            else
                tiles.push_back(answered.back() ? Tile::answered : Tile::idle);
        }
    }
    // Both lists count: answering the open question leaves its tile at current, so only _answered
    // differs. Nothing is repainted then, but screen readers are told of the new name.
    if (tiles == _tiles && answered == _answered)
        return;
    if (QAccessible::isActive() && answered.size() == _answered.size()) {
        // A tile's name tells whether it is answered and whether it is open.
        for (size_t i = 0; i < answered.size(); ++i)
            if (answered[i] != _answered[i] || tiles[i] != _tiles[i]) {
                QAccessibleEvent event(_grid, QAccessible::NameChanged);
                event.setChild(static_cast<int>(i));
                QAccessible::updateAccessibility(&event);
            }
    }
    _answered = std::move(answered);
    // Has to be worked out before the move below, which replaces the old tiles.
    const bool resized = tiles.size() != _tiles.size();
    std::vector<size_t> changed;
    if (!resized)
        for (size_t i = 0; i < tiles.size(); ++i)
            if (tiles[i] != _tiles[i])
                changed.push_back(i);
    _tiles = std::move(tiles);
    // Another number of tiles means another height, so the layout is asked again and the whole
    // grid repainted; single rectangles would not do.
    if (resized) {
        _grid->updateGeometry();
        _grid->update();
        return;
    }
    for (size_t i : changed)
        _grid->update(_grid->rectOf(static_cast<int>(i)));
    // Keep the current tile in view when the navigation buttons move far.
    const QRect current = _grid->rectOf(_engine.currentIndex());
    ensureVisible(current.center().x(), current.center().y(), current.width(), current.height());
}

QWidget* QuestionNavigator::tiles() const
{
    return _grid;
}

int QuestionNavigator::cursorTile() const
{
    return _grid->cursor();
}

void QuestionNavigator::openTile(int index)
{
    _engine.goToQuestion(index);
}

int QuestionNavigator::tileSize() const
{
    return _grid->tile();
}

QRect QuestionNavigator::tileRect(int index) const
{
    const QRect inGrid = _grid->rectOf(index);
    // Mapping through the grid's position takes in the viewport margins and the scroll offset, so
    // a tile scrolled out of view gets a rectangle outside the visible area.
    return QRect(_grid->mapTo(this, inGrid.topLeft()), inGrid.size());
}

} // namespace vexa
