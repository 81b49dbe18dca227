#pragma once
#include <QWidget>

// The trial list page: the user's run choices, the results table and the run's labels.
class MiaoluPage : public QWidget
{
    Q_OBJECT
public:
    explicit MiaoluPage(QWidget* parent = nullptr);

public Q_SLOTS:
    void slotStartShenQing();
    void slotPauseShenQing();
};
