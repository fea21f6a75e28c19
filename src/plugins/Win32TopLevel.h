#pragma once

#include <QWidget>
#include <windows.h>

namespace vexa {

// The host's top-level window that holds the engine's view (the view's own window when it stands
// alone).
inline HWND win32TopLevel(const QWidget* view)
{
    if (!view)
        return nullptr;
    const auto child = reinterpret_cast<HWND>(view->winId());
    HWND root = GetAncestor(child, GA_ROOT);
    return root ? root : child;
}

} // namespace vexa
