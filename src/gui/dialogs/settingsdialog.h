#pragma once
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

// "功能设置": the saved site account, the display options and clearing the success table.
class CSoftSetDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CSoftSetDlg(QWidget* parent = nullptr);
    ~CSoftSetDlg() override;

    QCheckBox* showPasswdBox() const { return m_showPasswdBox; }
    QCheckBox* showShenQingBox() const { return m_showShenQingBox; }
    QCheckBox* clearCacheBox() const { return m_clearCacheBox; }
    QLineEdit* passwdEdit() const { return m_passwdEdit; }
    QLineEdit* userEdit() const { return m_userEdit; }
    QLineEdit* tbUserEdit() const { return m_tbUserEdit; }
    QCheckBox* saveInfoBox() const { return m_saveInfoBox; }
    QPushButton* sureButton() const { return m_sureButton; }

public Q_SLOTS:
    void slotSureClick();
    void slotShowPasswd(int value);

private:
    QCheckBox* m_showPasswdBox = nullptr;
    QCheckBox* m_showShenQingBox = nullptr;
    QCheckBox* m_clearCacheBox = nullptr;
    QLineEdit* m_passwdEdit = nullptr;
    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_tbUserEdit = nullptr;
    QCheckBox* m_saveInfoBox = nullptr;
    QPushButton* m_sureButton = nullptr;
};
