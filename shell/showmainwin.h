#pragma once
#include "shell/dropshadowwidget.h"

// The program's main window. Its constructor runs the start-up steps that need a window.
class CShowMainWin : public DropShadowWidget
{
    Q_OBJECT
public:
    explicit CShowMainWin(QWidget* parent = nullptr);

private:
    void buildWidgets();
};
