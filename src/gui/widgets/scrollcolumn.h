#pragma once

class QScrollArea;
class QWidget;

// A column of panels that scrolls up and down when the window is lower than the column:
// it keeps the width its panels want (nothing hides under the scroll bar), shows the
// window's own background, is no Tab stop of its own, and scrolls to the control the
// keyboard focus comes to. Its combo and spin boxes take the wheel only while they have the
// focus; else the wheel scrolls the column.
namespace ScrollColumn {
// Preferred: the panels' preferred width; Minimum: their smallest, and the layout the column
// is in shares out the rest.
enum class Width { Preferred, Minimum };
QScrollArea* wrap(QWidget* pane, QWidget* parent, Width width = Width::Preferred);
}
