/*
 * Gives assistive tools a list with one child per painted tile, though the tiles are not widgets.
 * Children are made on first request, registered with QAccessible and remembered by Id, so asking
 * twice for an index gives the same object. They hold no state of their own: name, place and
 * selection are read from the navigator at each call, and pressing one goes back through
 * openTile().
 */
#include "screens/exam/TilesAccessible.h"

#include "base/UiTexts.h"
#include "screens/exam/QuestionNavigator.h"

#include <QWindow>

namespace vexa {

// Stands for an index, not for a particular question. The guarded pointers turn null when the
// widgets go, so an item that a screen reader still holds can answer that it is no longer valid.
class TilesAccessible::Tile : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    Tile(QWidget* tiles, QuestionNavigator* navigator, int index)
        : _tiles(tiles)
        , _navigator(navigator)
        , _index(index)
    {
    }

    // Items stay registered when the list gets shorter, so one beyond the count reports itself
    // invalid until the list is long enough again.
    bool isValid() const override { return _tiles && _navigator && _index < _navigator->tileCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return _tiles ? _tiles->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(_tiles.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        const auto kind = _navigator->tile(_index);
        return tileName(_index, _navigator->isAnswered(_index), kind == QuestionNavigator::Tile::current);
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = _navigator->tileRect(_index);
        // Accessible rectangles are in screen coordinates, whereas tileRect() is relative to the
        // navigator.
        return {_navigator->mapToGlobal(local.topLeft()), local.size()};
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.focusable = true;
        s.selectable = true;
        // Selected means the open question and focused means the ring; the two may be on different
        // tiles.
        s.selected = _navigator->tile(_index) == QuestionNavigator::Tile::current;
        s.focused = _tiles->hasFocus() && _navigator->cursorTile() == _index;
        s.invisible = !_tiles->isVisible();
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Without this cast Qt would not find the action interface, and the press action could not
        // be offered.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && isValid())
            _navigator->openTile(_index);
    }

private:
    QPointer<QWidget> _tiles;
    QPointer<QuestionNavigator> _navigator;
    int _index;
};

TilesAccessible::TilesAccessible(QWidget* tiles, QuestionNavigator& navigator)
    : QAccessibleWidget(tiles, QAccessible::List)
    , _navigator(&navigator)
{
}

TilesAccessible::~TilesAccessible()
{
    // The items have no QObject whose end would remove them from Qt's registry, so the list that
    // registered them deletes them here.
    for (QAccessible::Id id : _tiles)
        QAccessible::deleteAccessibleInterface(id);
}

int TilesAccessible::childCount() const
{
    return _navigator ? _navigator->tileCount() : 0;
}

QAccessibleInterface* TilesAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Fills the cache without holes, so that a position in _tiles is also the tile's index: a
    // first request for index 5 registers items 0 to 5.
    while (static_cast<int>(_tiles.size()) <= index) {
        auto* tile = new Tile(widget(), _navigator, static_cast<int>(_tiles.size()));
        _tiles.push_back(QAccessible::registerAccessibleInterface(tile));
    }
    return QAccessible::accessibleInterface(_tiles[static_cast<size_t>(index)]);
}

int TilesAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Looking through the cache is enough, as an item comes into being only when child() puts it
    // there.
    for (size_t i = 0; i < _tiles.size(); ++i)
        if (QAccessible::accessibleInterface(_tiles[i]) == child)
            return static_cast<int>(i);
    return -1;
}

QAccessibleInterface* TilesAccessible::childAt(int x, int y) const
{
    // The point is in screen coordinates, as rect() is. In a gap between tiles no item matches and
    // the result is null.
    for (int i = 0; i < childCount(); ++i)
        if (QAccessibleInterface* tile = child(i); tile->rect().contains(x, y))
            return tile;
    return nullptr;
}

QAccessibleInterface* TilesAccessible::focusChild() const
{
    if (!_navigator || !widget()->hasFocus() || _navigator->cursorTile() < 0)
        return nullptr;
    return child(_navigator->cursorTile());
}

QString TilesAccessible::tileName(int index, bool answered, bool current)
{
    // Indexes count from 0 and the spoken numbers from 1, as on the painted tiles.
    return texts::exam::tile(index + 1, answered, current);
}

} // namespace vexa
