#pragma once
// The dialogs the tool strip and the start-up open, by page. Each dialog registers how
// it is made, so the shell opens them without depending on the dialogs' folder.
class QDialog;
class QWidget;
class Settings;

namespace DialogRegistry {
enum Page { Introduction = 0, Agency, Settings, Reward, About, Count };

using Factory = QDialog* (*)(::Settings& settings, QWidget* parent);

// Called once per dialog at library load; returns true so it can initialise a constant.
bool registerPage(Page page, Factory factory);
// A new dialog owned by parent over the program's settings, or nullptr for a page nobody
// registered.
QDialog* create(Page page, ::Settings& settings, QWidget* parent);

// Why a dialog is opened besides the user's press: it goes to the field concerned and says why.
enum class Ask { SiteAddress };
using Asker = void (*)(QDialog* dialog, Ask what);
bool registerAsker(Page page, Asker asker);
// Does nothing for a page that registered no asker.
void ask(Page page, QDialog* dialog, Ask what);
}
