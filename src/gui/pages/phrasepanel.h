#pragma once
#include <QStringList>
#include <QWidget>

class QComboBox;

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
