#pragma once

#include <QAccessibleWidget>
#include <QPointer>
#include <vector>

namespace vexa {

class QuestionNavigator;

// The painted question tiles as a screen reader sees them: a list with one item per question,
// named by its number and whether it is answered, the current question selected, the item under
// the keyboard ring focused, and "press" opening the question.
class TilesAccessible : public QAccessibleWidget {
public:
    TilesAccessible(QWidget* tiles, QuestionNavigator& navigator);
    ~TilesAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // "Soal 3, sudah dijawab, sedang dibuka"
    static QString tileName(int index, bool answered, bool current);

private:
    class Tile;
    QPointer<QuestionNavigator> _navigator;
    mutable std::vector<QAccessible::Id> _tiles;
};

} // namespace vexa
