// Test seams of the dialog layer: the Qt widget behind a handle (tests click,
// type and grab pictures through Qt), and the number of live windows.
#pragma once

#include "platform/win32/Types.h"

class QWidget;

namespace qdlg {

// Null for a handle that is not (or no longer) a window.
QWidget* WidgetForTesting(HWND window);
HWND HandleForTesting(const QWidget* widget);
int LiveWindowCount();

} // namespace qdlg
