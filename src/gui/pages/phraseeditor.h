#pragma once
#include <QDialog>
#include <QStringList>

class QTextEdit;

// Editor of the phrase list, opened from the panel.
class PhraseEditor : public QDialog
{
    Q_OBJECT
public:
    // Opens with the phrases in use.
    explicit PhraseEditor(const QStringList& phrases, QWidget* parent = nullptr);

Q_SIGNALS:
    void phrasesSaved(QStringList wordlist);

public Q_SLOTS:
    void save();

private:
    QTextEdit* m_phraseEdit = nullptr;
};
