#pragma once
#include <QString>
#include <QStringList>

// Picks the leave-message phrase for one application. An empty list first receives
// the default phrase, which then stays in it for the rest of the run.
QString drawPhrase(QStringList& list);

// The phrase the user chose in the window: every application uses it until the choice or
// the list changes; empty, the phrase is drawn from the list.
void choosePhrase(const QString& phrase);
QString chosenPhrase();
// The phrase of the next application: the chosen one, else one drawn from the list.
QString nextPhrase(QStringList& list);
