#include "harvest/miaolupage.h"

// Filled in with the application run.
MiaoluPage::MiaoluPage(QWidget* parent) : QWidget(parent) {}
void MiaoluPage::slotStartShenQing() {}
void MiaoluPage::slotPauseShenQing() {}
