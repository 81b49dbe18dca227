#pragma once
#include <QString>

class QWidget;

// The program's message box: the title, the rich text and one button "确定", shown modal.
// Whatever links the window's library gets it as the presenter of MessageRouting.
void showMessageBox(const QString& title, const QString& text, QWidget* parent);
