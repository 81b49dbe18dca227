#pragma once
#include <QDialog>
#include <QString>

class CToolButton;
class QCheckBox;
class QLabel;
class QLineEdit;

// "有奖参与": the user's mail settings and one counted participation per local day.
class CJiangX : public QDialog
{
    Q_OBJECT
public:
    explicit CJiangX(QWidget* parent = nullptr);

    // True when the address ends with one of the accepted mail domains, ignoring case.
    static bool acceptedAddress(const QString& address);

    QLineEdit* addressEdit() const { return m_addressEdit; }
    QLineEdit* passwdEdit() const { return m_passwdEdit; }
    QCheckBox* saveCheck() const { return m_saveCheck; }
    QLabel* numLabel() const { return m_numLabel; }
    CToolButton* laughButton() const { return m_laughButton; }
    CToolButton* sadButton() const { return m_sadButton; }

public Q_SLOTS:
    void slotSaveMailCheck(int state);
    void slotTurnPage(const QString& mood);
    void slotMailUse();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLineEdit* m_addressEdit = nullptr;
    QLineEdit* m_passwdEdit = nullptr;
    QCheckBox* m_saveCheck = nullptr;
    QLabel* m_numLabel = nullptr;
    CToolButton* m_laughButton = nullptr;
    CToolButton* m_sadButton = nullptr;
};
