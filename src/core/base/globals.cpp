#include "core/base/globals.h"
#include "core/base/defaults.h"

bool ms_dbgviewEnabled = false;
bool ms_debugLogEnabled = false;
// Guards installLogHandler: a second installation would get logMessageHandler back as its own
// previous handler, which would then call itself while it holds the log mutex.
bool ms_msgHandlerInstalled = false;
QtMessageHandler ms_prevMsgHandler = nullptr;
int ms_logLineCount = 0;
QString ms_logFileName;

QString ms_databaseFileName = QStringLiteral("mlaumiaolu.dll");
QString ms_settingsFileName = QStringLiteral("miaoluuto.xdv");

WebSession* ms_webSession = nullptr;
bool ms_pauseRequested = false;
bool ms_runActive = false;

int ms_showPasswd = 0;
int ms_showMoreOptions = 0;
int ms_excludeFilterOn = 0;
int ms_requireFilterOn = 0;
int ms_priceFilterOn = 0;
QString ms_excludeWords;
QString ms_requireWords;
QString ms_supportQq;
QString ms_title;
QString ms_mailAddress;
QString ms_mailPassword;
int ms_mailSave = 0;
int ms_mailClickNum = 0;
QDate ms_mailClickDate;
QString ms_loginUrl;
QString ms_listUrl;
QString ms_rootUrl;
int ms_showApplyView = 0;
int ms_showIntroduction = 1;
int ms_autoLogin = 0;
QString ms_loginUser;
QString ms_taobaoUser;
QString ms_loginPassword;
QString ms_geometry;
int ms_runDelayMs = 0;
int ms_runDailyMax = 0;
int ms_scheduleOn = 0;
QString ms_scheduleTime;
QString ms_scheduleDays;
QDate ms_scheduleLastRun;
QString ms_notifyUrl;
QString ms_accountRefusalWords = QString::fromUtf8(Defaults::kAccountRefusalWords);
QString ms_slowDownWords = QString::fromUtf8(Defaults::kSlowDownWords);

QStringList g_phrases;
