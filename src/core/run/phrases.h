#pragma once
#include <QString>
#include <QStringList>

// Picks the leave-message phrase for one application. An empty list first receives
// the default phrase, which then stays in it for the rest of the run.
QString drawPhrase(QStringList& list);
