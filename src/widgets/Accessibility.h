#pragma once

#include <QAccessible>
#include <QString>

class QAccessibleInterface;
class QObject;
class QWidget;

namespace vexa {

// What screen readers are told beyond Qt's defaults. Qt 6.4 has no announcement event, and its
// AT-SPI bridge drops QAccessible::Alert; what a screen reader does read out unasked is an element
// with the notification or alert role that appears ("showing" turns on), so messages that change
// without the focus moving use those roles (see docs/accessibility.md).
namespace a11y {

// Gives `widget` this role instead of the one of its class. Call it first in the constructor:
// Qt keeps the first interface it made for a widget.
void setRole(QWidget* widget, QAccessible::Role role);

// Drops the interface Qt may have made for `widget` before its role or provider was in place, so
// that the next one asked for is ours.
void renew(QWidget* widget);

// A widget that describes itself to screen readers (children Qt cannot see, such as painted
// tiles) derives from this as well as from QWidget.
class Provider {
public:
    Provider();
    virtual ~Provider() = default;
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    virtual QAccessibleInterface* makeAccessible() = 0;
};

// "59:59" as a person says it: "59 menit 59 detik"; hours when there are any.
QString spokenDuration(long long totalSeconds);

// The letter of a choice by its place: A, B, ..., Z, then AA, AB, ...
QString choiceLetter(int index);

} // namespace a11y
} // namespace vexa
