#include "core/run/phrases.h"
#include "core/base/defaults.h"

#include <QRandomGenerator>

QString drawPhrase(QStringList& list)
{
    // Filled first, since at() needs an element to pick.
    if (list.isEmpty())
        list.append(QString::fromUtf8(Defaults::kDefaultPhrase));
    return list.at(QRandomGenerator::global()->bounded(qint64(list.size())));
}

void PhraseBook::setPhrases(QStringList phrases)
{
    m_phrases = std::move(phrases);
    m_chosen.clear();
}

QString PhraseBook::next()
{
    return m_chosen.isEmpty() ? drawPhrase(m_phrases) : m_chosen;
}
