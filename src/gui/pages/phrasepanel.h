#pragma once
#include <QDialog>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QTextEdit;

// Leave-message phrase panel at the bottom of the right-hand column.
class PhrasePanel : public QWidget
{
    Q_OBJECT
public:
    explicit PhrasePanel(QWidget* parent = nullptr);

public Q_SLOTS:
    void openEditor();
    void setPhrases(QStringList wordlist);

private:
    QComboBox* m_phraseCombo = nullptr;
};

// Editor of the phrase list, opened from the panel.
class PhraseEditor : public QDialog
{
    Q_OBJECT
public:
    explicit PhraseEditor(QWidget* parent = nullptr);

Q_SIGNALS:
    void phrasesSaved(QStringList wordlist);

public Q_SLOTS:
    void save();

private:
    QTextEdit* m_phraseEdit = nullptr;
};
