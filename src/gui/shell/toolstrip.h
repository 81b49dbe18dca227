#pragma once
#include <QList>
#include <QWidget>

class CToolButton;
class QLabel;

// The strip under the title bar: one icon button per dialog and the support contact.
class ToolWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ToolWidget(QWidget* parent = nullptr);

    const QList<CToolButton*>& toolButtons() const { return m_buttons; }
    QLabel* supportLabel() const { return m_supportLabel; }
    QLabel* chatLabel() const { return m_chatLabel; }

    // The messenger's chat request for a support number.
    static QUrl chatUrl(const QString& supportNumber);

public Q_SLOTS:
    void slotTurnPage(const QString& key);

private:
    QList<CToolButton*> m_buttons;
    QLabel* m_supportLabel = nullptr;
    QLabel* m_chatLabel = nullptr;
};
