#pragma once
#include <QString>
#include <QStringList>

// Picks the leave-message phrase for one application. An empty list first receives the
// default phrase, which then stays in it for the rest of the run.
QString drawPhrase(QStringList& list);

// The leave-message phrases and the one the user chose: every application uses that one
// until the choice or the list changes; without a choice the phrase is drawn from the list.
class PhraseBook
{
public:
    explicit PhraseBook(QStringList phrases = {}) : m_phrases(std::move(phrases)) {}
    QStringList phrases() const { return m_phrases; }
    // A new list is a new choice: applications draw from it again.
    void setPhrases(QStringList phrases);
    void choose(const QString& phrase) { m_chosen = phrase.trimmed(); }
    QString chosen() const { return m_chosen; }
    // The phrase of the next application.
    QString next();

private:
    QStringList m_phrases;
    QString m_chosen;
};
