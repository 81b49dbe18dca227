#pragma once
#include <QDialog>
#include <QString>

class ToolButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class Settings;
class ShownSettings;

// "有奖参与": the user's mail settings and one counted participation per local day.
class RewardDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RewardDialog(Settings& settings, QWidget* parent = nullptr);

    // True when the address ends with one of the accepted mail domains, ignoring case.
    static bool acceptedAddress(const QString& address);

    QLineEdit* addressEdit() const { return m_addressEdit; }
    QLineEdit* passwdEdit() const { return m_passwdEdit; }
    QCheckBox* saveCheck() const { return m_saveCheck; }
    QLabel* numLabel() const { return m_numLabel; }
    ToolButton* laughButton() const { return m_laughButton; }
    ToolButton* sadButton() const { return m_sadButton; }

public Q_SLOTS:
    void saveMailToggled(int state);
    void participate(const QString& mood);
    void openMailHelp();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Settings& m_settings;
    ShownSettings* m_shown = nullptr;
    QLineEdit* m_addressEdit = nullptr;
    QLineEdit* m_passwdEdit = nullptr;
    QCheckBox* m_saveCheck = nullptr;
    QLabel* m_numLabel = nullptr;
    ToolButton* m_laughButton = nullptr;
    ToolButton* m_sadButton = nullptr;
};
