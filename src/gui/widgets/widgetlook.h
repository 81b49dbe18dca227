#pragma once
#include <QSize>

class QPushButton;
class QWidget;

// The program's look for its plain buttons and panels.
namespace WidgetLook {
// A fixed-size button with the style sheet's "okButton" look and a pointing hand.
void setButtonStyle(QPushButton* button, QSize size);
// Fills the widget's window colour.
void setBackground(QWidget* widget, int red, int green, int blue);
}
