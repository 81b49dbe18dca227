/*
 * Constructors that only hand the parent to the Qt base class, and slots with empty bodies.
 */
#include "harvest/sendword.h"

// Filled in with the phrases.
CSendWord::CSendWord(QWidget* parent) : QWidget(parent) {}
void CSendWord::sltDaoRun() {}
void CSendWord::sltSendWord(QStringList) {}
CSendWordDlg::CSendWordDlg(QWidget* parent) : QDialog(parent) {}
void CSendWordDlg::sltSureWord() {}
