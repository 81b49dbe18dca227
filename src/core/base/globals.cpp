#include "core/base/globals.h"

bool ms_dbgviewEnabled = false;
bool ms_debugLogEnabled = false;
bool ms_msgHandlerInstalled = false;
QtMessageHandler ms_prevMsgHandler = nullptr;
int ms_logLineCount = 0;
QString ms_logFileName;

QString ms_dbFileName = QStringLiteral("mlaumiaolu.dll");
QString ms_iniFileName = QStringLiteral("miaoluuto.xdv");

CPostWeb* ms_postWeb = nullptr;
bool ms_pauseRequested = false;
bool ms_runActive = false;

int ms_showPasswd = 0;
int ms_enumAll = 0;
int ms_keywordPai = 0;
int ms_keywordZhi = 0;
int ms_keywordPrice = 0;
QString ms_keywordPaiStr;
QString ms_keywordZhiStr;
QString ms_qq;
QString ms_title;
QString ms_mailAddress;
QString ms_mailPasswd;
int ms_mailSave = 0;
int ms_mailClickNum = 0;
QDate ms_mailClickDate;
QString ms_loginUrl;
QString ms_zuixinUrl;
QString ms_rootUrl;
int ms_showShenQing = 0;
int ms_autoLogin = 0;
QString ms_lgUser;
QString ms_tbUser;
QString ms_lgPasswd;
QString ms_geometry;
int ms_runDelayMs = 0;
int ms_runDailyMax = 0;

QSqlDatabase ms_db;
QStringList g_daorun_huayu_list;
