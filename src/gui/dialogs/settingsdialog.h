#pragma once
#include <QDialog>

#include <QString>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
struct DailySchedule;
class Settings;
class ShownSettings;
class WebNotifier;

// "功能设置": the saved site account, the display options, clearing the success table, the
// daily run and where a run's end is announced.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(Settings& settings, QWidget* parent = nullptr);
    ~SettingsDialog() override;

    QCheckBox* showPasswdBox() const { return m_showPasswdBox; }
    QCheckBox* showApplyViewBox() const { return m_showApplyViewBox; }
    QCheckBox* clearCacheBox() const { return m_clearCacheBox; }
    QLineEdit* passwdEdit() const { return m_passwdEdit; }
    QLineEdit* userEdit() const { return m_userEdit; }
    QLineEdit* taobaoUserEdit() const { return m_taobaoUserEdit; }
    QCheckBox* saveInfoBox() const { return m_saveInfoBox; }
    QPushButton* okButton() const { return m_okButton; }
    QCheckBox* scheduleBox() const { return m_scheduleBox; }
    QTimeEdit* scheduleTimeEdit() const { return m_scheduleTime; }
    // Monday first.
    QCheckBox* dayBox(int dayOfWeek) const { return m_dayBoxes.at(dayOfWeek - 1); }
    // 网站地址: the site's root; the line under it says why it can't be saved, or why the
    // dialog was opened at it.
    QLineEdit* siteEdit() const { return m_siteEdit; }
    QLabel* siteNote() const { return m_siteNote; }
    QLineEdit* notifyUrlEdit() const { return m_notifyUrlEdit; }
    QPushButton* testNotifyButton() const { return m_testNotifyButton; }
    QLabel* testNotifyLabel() const { return m_testNotifyLabel; }
    // Why the daily run can't be saved as it stands (next to the account or the days).
    QLabel* userRefusalLabel() const { return m_userRefusal; }
    QLabel* dayRefusalLabel() const { return m_dayRefusal; }
    // When the daily run as the fields hold it starts next.
    QLabel* scheduleNote() const { return m_scheduleNote; }

public Q_SLOTS:
    void save();
    void showPasswordToggled(int value);
    // Sends a test notice to the address in the field, saved or not.
    void sendTestNotice();
    // 登录 found no site address: the focus goes to 网站地址, and a line says why.
    void askForSite();

private:
    // Refuses a daily run that could not begin: no day ticked, or no account to log in with.
    bool scheduleRefused();
    DailySchedule shownSchedule() const;
    void showNextRun();

    Settings& m_settings;
    ShownSettings* m_shown = nullptr;
    QLabel* m_userRefusal = nullptr;
    QLabel* m_dayRefusal = nullptr;
    QLabel* m_scheduleNote = nullptr;
    QLineEdit* m_siteEdit = nullptr;
    QLabel* m_siteNote = nullptr;
    QCheckBox* m_showPasswdBox = nullptr;
    QCheckBox* m_showApplyViewBox = nullptr;
    QCheckBox* m_clearCacheBox = nullptr;
    QLineEdit* m_passwdEdit = nullptr;
    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_taobaoUserEdit = nullptr;
    QCheckBox* m_saveInfoBox = nullptr;
    QPushButton* m_okButton = nullptr;
    QCheckBox* m_scheduleBox = nullptr;
    QTimeEdit* m_scheduleTime = nullptr;
    std::array<QCheckBox*, 7> m_dayBoxes{};
    QLineEdit* m_notifyUrlEdit = nullptr;
    QPushButton* m_testNotifyButton = nullptr;
    QLabel* m_testNotifyLabel = nullptr;
    WebNotifier* m_notifier = nullptr;
    QString m_testedUrl;   // the address of the test notice under way
};
