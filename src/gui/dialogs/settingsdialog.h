#pragma once
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

// "功能设置": the saved site account, the display options and clearing the success table.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    ~SettingsDialog() override;

    QCheckBox* showPasswdBox() const { return m_showPasswdBox; }
    QCheckBox* showApplyViewBox() const { return m_showApplyViewBox; }
    QCheckBox* clearCacheBox() const { return m_clearCacheBox; }
    QLineEdit* passwdEdit() const { return m_passwdEdit; }
    QLineEdit* userEdit() const { return m_userEdit; }
    QLineEdit* taobaoUserEdit() const { return m_taobaoUserEdit; }
    QCheckBox* saveInfoBox() const { return m_saveInfoBox; }
    QPushButton* okButton() const { return m_okButton; }

public Q_SLOTS:
    void save();
    void showPasswordToggled(int value);

private:
    QCheckBox* m_showPasswdBox = nullptr;
    QCheckBox* m_showApplyViewBox = nullptr;
    QCheckBox* m_clearCacheBox = nullptr;
    QLineEdit* m_passwdEdit = nullptr;
    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_taobaoUserEdit = nullptr;
    QCheckBox* m_saveInfoBox = nullptr;
    QPushButton* m_okButton = nullptr;
};
