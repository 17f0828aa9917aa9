#pragma once

// CenterForm is declared in MyUtils.h; this header holds what the window layer adds for it.

#include "utils/MyUtils.h"

class QWidget;

namespace kestrum {

// The window CenterForm centres on when it is given no owner (the application's main window).
void SetMainForm(QWidget* MainForm);
QWidget* MainForm();

}  // namespace kestrum
