#pragma once
// Application globals: settings loaded at start-up and the few pointers and flags
// that link the pages of the main window. GUI thread only.
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class WebSession;

// Diagnostic log state.
extern bool ms_dbgviewEnabled;
extern bool ms_debugLogEnabled;
extern bool ms_msgHandlerInstalled;
extern QtMessageHandler ms_prevMsgHandler;
extern int ms_logLineCount;
extern QString ms_logFileName;

// File names.
extern QString ms_databaseFileName;
extern QString ms_settingsFileName;

// The web session of the last login and the pause request (the run buttons live with
// the window: gui/pages/runcontrols.h).
extern WebSession* ms_webSession;
extern bool ms_pauseRequested;
extern bool ms_runActive;  // an application run is in progress; only one at a time

// Loaded settings, in the order load reads them.
extern int ms_showPasswd;
extern int ms_showMoreOptions;
extern int ms_excludeFilterOn;
extern int ms_requireFilterOn;
extern int ms_priceFilterOn;
extern QString ms_excludeWords;
extern QString ms_requireWords;
extern QString ms_supportQq;
extern QString ms_title;
extern QString ms_mailAddress;
extern QString ms_mailPassword;
extern int ms_mailSave;
extern int ms_mailClickNum;
extern QDate ms_mailClickDate;
extern QString ms_loginUrl;
extern QString ms_listUrl;
extern QString ms_rootUrl;
extern int ms_showApplyView;
extern int ms_showIntroduction;   // the introduction at every start, until "下次不再显示"
extern int ms_autoLogin;
extern QString ms_loginUser;
extern QString ms_taobaoUser;
extern QString ms_loginPassword;
extern QString ms_geometry;  // the main window's place and size, "x y w h"
extern int ms_runDelayMs;    // pause between two applications
extern int ms_runDailyMax;   // applications per account and day; 0 = no limit
extern int ms_scheduleOn;          // the window starts a run every chosen day
extern QString ms_scheduleTime;    // "HH:mm"
extern QString ms_scheduleDays;    // Qt's days of the week, "1" Monday to "7" Sunday
extern QDate ms_scheduleLastRun;   // the day the last scheduled run started
extern QString ms_notifyUrl;       // a web address called at the end of every run
extern QString ms_accountRefusalWords;   // "*" between words: a refusal of the account stops the run
extern QString ms_slowDownWords;         // "*" between words: the site asks the run to wait

extern QStringList g_phrases;
