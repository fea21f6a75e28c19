#pragma once

#include <QScrollArea>
#include <vector>

namespace vexa {

class ExamSessionProvider;

// The question tiles of a running exam: one 36-pixel square per question, wrapped into rows and
// scrolled vertically; the current question purple, answered ones green. Painted as one grid, so
// 200 tiles cost one widget and a tick that changes nothing repaints nothing.
class QuestionNavigator : public QScrollArea {
    Q_OBJECT
public:
    enum class Tile { idle, answered, current };
    static constexpr int kTile = 36;
    static constexpr int kGap = 8;

    explicit QuestionNavigator(ExamSessionProvider& engine, QWidget* parent = nullptr);

    // Reads the engine again; repaints only when a tile changed.
    void sync();

    int tileCount() const { return static_cast<int>(_tiles.size()); }
    Tile tile(int index) const { return _tiles.at(static_cast<size_t>(index)); }
    // Where tile `index` sits, in the navigator's own coordinates (tests click there).
    QRect tileRect(int index) const;
    // A tile's side: kTile at 100 % text size, growing with it.
    int tileSize() const;
    // The widget that takes the keyboard (arrows move, Enter or Space opens the question).
    QWidget* tiles() const;
    bool isAnswered(int index) const { return _answered.at(static_cast<size_t>(index)); }
    // The tile under the keyboard ring, or -1.
    int cursorTile() const;
    void openTile(int index);

Q_SIGNALS:
    void tileSizeChanged();

private:
    class Grid;

    ExamSessionProvider& _engine;
    Grid* _grid;
    std::vector<Tile> _tiles;
    std::vector<bool> _answered;
};

} // namespace vexa
