#pragma once

#include <QFont>
#include <QWidget>

namespace kestrum::tool {

// The bold captions of the tabs' main buttons and check boxes.
inline void MakeBold(QWidget* Widget)
{
    QFont font = Widget->font();
    font.setBold(true);
    Widget->setFont(font);
}

}  // namespace kestrum::tool
