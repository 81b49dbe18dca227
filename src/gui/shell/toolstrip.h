#pragma once
#include <QList>
#include <QWidget>

class ToolButton;
class QLabel;

// The strip under the title bar: one icon button per dialog and the support contact.
class ToolStrip : public QWidget
{
    Q_OBJECT
public:
    explicit ToolStrip(QWidget* parent = nullptr);

    const QList<ToolButton*>& toolButtons() const { return m_buttons; }
    QLabel* supportLabel() const { return m_supportLabel; }
    QLabel* chatLabel() const { return m_chatLabel; }

    // The messenger's chat request for a support number.
    static QUrl chatUrl(const QString& supportNumber);

public Q_SLOTS:
    void openPage(const QString& key);

private:
    QList<ToolButton*> m_buttons;
    QLabel* m_supportLabel = nullptr;
    QLabel* m_chatLabel = nullptr;
};
