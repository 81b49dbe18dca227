/*
 * Holds one chosen phrase for the whole process, with a random draw behind it; a choice of blanks
 * trims to empty and so clears it.
 */
#include "core/run/phrases.h"
#include "core/base/defaults.h"

#include <QRandomGenerator>

namespace {
QString g_chosen;
}

void choosePhrase(const QString& phrase)
{
    g_chosen = phrase.trimmed();
}

QString chosenPhrase()
{
    return g_chosen;
}

QString nextPhrase(QStringList& list)
{
    return g_chosen.isEmpty() ? drawPhrase(list) : g_chosen;
}

QString drawPhrase(QStringList& list)
{
    // Filled first, since at() needs an element to pick.
    if (list.isEmpty())
        list.append(QString::fromUtf8(Defaults::kDefaultPhrase));
    return list.at(QRandomGenerator::global()->bounded(qint64(list.size())));
}
