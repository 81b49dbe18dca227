#pragma once
#include "gui/shell/dialogregistry.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

class ToolButton;
class QLabel;
class Settings;

// The strip under the title bar: one icon button per dialog and the support contact.
class ToolStrip : public QWidget
{
    Q_OBJECT
public:
    explicit ToolStrip(Settings& settings, QWidget* parent = nullptr);

    const QList<ToolButton*>& toolButtons() const { return m_buttons; }
    QLabel* supportLabel() const { return m_supportLabel; }
    QLabel* chatLabel() const { return m_chatLabel; }

    // The messenger's chat request for a support number.
    static QUrl chatUrl(const QString& supportNumber);

    // The dialog of a page while it is open (null otherwise).
    QDialog* openDialog(int page) const;
    // Opens the page's dialog as its button does, and gives it.
    QDialog* open(DialogRegistry::Page page);

public Q_SLOTS:
    // Opens the page's dialog once: a second press while it is open raises it; a closed
    // one is made afresh, so it shows the values saved meanwhile.
    void openPage(const QString& key);

private:
    Settings& m_settings;
    QPointer<QDialog> m_dialogs[DialogRegistry::Count];
    QList<ToolButton*> m_buttons;
    QLabel* m_supportLabel = nullptr;
    QLabel* m_chatLabel = nullptr;
};
