#pragma once

#include <QColor>
#include <QPushButton>

namespace vexa {

class Spinner;

// The theme's buttons: filled (raised, primary), outlined (primary border and text) and text.
// An optional Material icon sits before the label. While busy, a spinner takes the place of the
// icon or of the whole label, as the screen asks.
class AppButton : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { filled, outlined, text };
    enum class BusyShows { spinnerForIcon, spinnerForLabel };

    AppButton(const QString& text, Kind kind, char16_t iconGlyph = 0, QWidget* parent = nullptr);

    Kind kind() const { return _kind; }
    void setIconGlyph(char16_t glyph);
    char16_t iconGlyph() const { return _glyph; }

    // Busy does not disable the button; screens decide that.
    void setBusy(bool busy, BusyShows shows = BusyShows::spinnerForIcon);
    bool isBusy() const { return _busy; }
    // The label the button stands for, also while a spinner replaces it.
    QString label() const { return _label; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor foreground() const;
    void refresh();
    void placeSpinner();

    Kind _kind;
    char16_t _glyph;
    QString _label;
    bool _busy = false;
    BusyShows _busyShows = BusyShows::spinnerForIcon;
    Spinner* _spinner = nullptr;
};

} // namespace vexa
