#include "gui/widgets/messagebox.h"
#include "core/base/messagerouting.h"

#include <QMessageBox>
#include <QPushButton>

void showMessageBox(const QString& title, const QString& text, QWidget* parent)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setStyleSheet(QStringLiteral("background-color:white"));
    box.setText(text);
    QPushButton* ok = box.addButton(QStringLiteral("确定"), QMessageBox::ActionRole);
    box.setEscapeButton(ok);
    box.exec();
}

namespace {
// Whatever links the window's library shows messages as boxes, as the program always did.
[[maybe_unused]] const bool kPresenterInstalled = [] {
    MessageRouting::setMessagePresenter(showMessageBox);
    return true;
}();
}
