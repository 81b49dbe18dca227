#pragma once
#include "gui/widgets/windowdrag.h"

#include <QDialog>

class Settings;

class QLabel;
class QPushButton;

// The program's title, slogan and version; moves with the mouse like the main window.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(Settings& settings, QWidget* parent = nullptr);

    // "程序版本:" and the title from its first "V", or the whole title without one.
    static QString versionText(const QString& title);

    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* sloganLabel() const { return m_sloganLabel; }
    QLabel* versionLabel() const { return m_versionLabel; }
    QLabel* iconLabel() const { return m_iconLabel; }
    QPushButton* okButton() const { return m_okButton; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    WindowDrag m_drag;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_sloganLabel = nullptr;
    QLabel* m_versionLabel = nullptr;
    QLabel* m_iconLabel = nullptr;
    QPushButton* m_okButton = nullptr;
};
