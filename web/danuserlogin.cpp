#include "web/danuserlogin.h"

// Filled in with the web session.
DanUserLogin::DanUserLogin(QWidget* parent) : QWidget(parent) {}
void DanUserLogin::slotLogin() {}
void DanUserLogin::slotLoginSucess() {}
void DanUserLogin::slotLoginFail() {}
