#pragma once
#include <QDialog>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QTextEdit;

// Leave-message phrase panel at the bottom of the right-hand column.
class CSendWord : public QWidget
{
    Q_OBJECT
public:
    explicit CSendWord(QWidget* parent = nullptr);

public Q_SLOTS:
    void sltDaoRun();
    void sltSendWord(QStringList wordlist);

private:
    QComboBox* m_wordCombo = nullptr;
};

// Editor of the phrase list, opened from the panel.
class CSendWordDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CSendWordDlg(QWidget* parent = nullptr);

Q_SIGNALS:
    void sigSendWord(QStringList wordlist);

public Q_SLOTS:
    void sltSureWord();

private:
    QTextEdit* m_wordEdit = nullptr;
};
