#pragma once
// The run's choices as the settings hold them: the list page's category, sort and filters as
// the user left them, the pause, the daily limit and the refusal words. The window's page
// starts from them, the daily run uses them, and miaolu-cli takes them where no option says
// otherwise: one rule for the three.
#include "core/run/trialrun.h"

class Settings;

RunChoices savedRunChoices(const Settings& settings);
LiveFilters savedLiveFilters(const Settings& settings);
