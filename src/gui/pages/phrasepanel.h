#pragma once
#include <QStringList>
#include <QWidget>

class PhraseBook;
class QComboBox;
class Settings;

// Leave-message phrase panel at the bottom of the right-hand column.
class PhrasePanel : public QWidget
{
    Q_OBJECT
public:
    PhrasePanel(Settings& settings, PhraseBook& phrases, QWidget* parent = nullptr);

public Q_SLOTS:
    void openEditor();
    void setPhrases(QStringList wordlist);

private:
    Settings& m_settings;
    PhraseBook& m_phrases;
    QComboBox* m_phraseCombo = nullptr;
};
