#pragma once
// The site's fixed demo accounts and its catalogue, made the same for the same seed.
#include "site/trialsite.h"

namespace SiteCatalogue {

QList<TrialSite::Account> demoAccounts();

// The first items are landmarks with fixed names and values (edge values of the
// program's filters, every category once); the rest are drawn from the seed.
QList<TrialSite::Item> generate(quint64 seed, int count);

QString categoryName(int category);   // 1..10; empty otherwise
double valueNumber(const QString& value);
qint64 countNumber(const QString& count);   // empty or not a number: 0

}
