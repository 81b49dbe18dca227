#pragma once
// Application globals: settings loaded at start-up and the few pointers and flags
// that link the pages of the main window. GUI thread only.
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class CPostWeb;

// Diagnostic log state.
extern bool ms_dbgviewEnabled;
extern bool ms_debugLogEnabled;
extern bool ms_msgHandlerInstalled;
extern QtMessageHandler ms_prevMsgHandler;
extern int ms_logLineCount;
extern QString ms_logFileName;

// File names.
extern QString ms_dbFileName;
extern QString ms_iniFileName;

// The web session of the last login and the pause request (the run buttons live with
// the window: harvest/shenqingpage.h).
extern CPostWeb* ms_postWeb;
extern bool ms_pauseRequested;
extern bool ms_runActive;  // an application run is in progress; only one at a time

// Loaded settings, in the order loadConfig reads them.
extern int ms_showPasswd;
extern int ms_enumAll;
extern int ms_keywordPai;
extern int ms_keywordZhi;
extern int ms_keywordPrice;
extern QString ms_keywordPaiStr;
extern QString ms_keywordZhiStr;
extern QString ms_qq;
extern QString ms_title;
extern QString ms_mailAddress;
extern QString ms_mailPasswd;
extern int ms_mailSave;
extern int ms_mailClickNum;
extern QDate ms_mailClickDate;
extern QString ms_loginUrl;
extern QString ms_zuixinUrl;
extern QString ms_rootUrl;
extern int ms_showShenQing;
extern int ms_autoLogin;
extern QString ms_lgUser;
extern QString ms_tbUser;
extern QString ms_lgPasswd;
extern QString ms_geometry;  // the main window's place and size, "x y w h"
extern int ms_runDelayMs;    // pause between two applications
extern int ms_runDailyMax;   // applications per account and day; 0 = no limit

extern QSqlDatabase ms_db;
extern QStringList g_daorun_huayu_list;
