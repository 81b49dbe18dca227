/*
 * Builds a box with a start and a pause button and passes their clicks on as signals; the run
 * itself is driven by whoever connects to those. Both buttons begin disabled and are released by
 * slotShowShenQingState, which also looks at the shared ms_runActive flag.
 */
#include "harvest/shenqingpage.h"
#include "app/commonmiaolu.h"
#include "app/globals.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// Null until a page is constructed; a second page would repoint both. The group box owns the
// buttons through Qt parentage, so nothing here deletes them.
QPushButton* ms_startButton = nullptr;
QPushButton* ms_pauseButton = nullptr;

ShenQingPage::ShenQingPage(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("申请操作"), this);
    group->setStyleSheet(QStringLiteral("QGroupBox::title{color:white}"));
    layout->addWidget(group);
    auto* groupLayout = new QVBoxLayout(group);
    auto* row = new QHBoxLayout;
    groupLayout->addLayout(row);

    ms_startButton = new QPushButton(QStringLiteral("开始申请"), group);
    CommonMiaolu::setButtonStyle(ms_startButton, QSize(72, 25));
    connect(ms_startButton, &QPushButton::clicked, this, &ShenQingPage::slotStartShenQing);
    ms_startButton->setEnabled(false);

    ms_pauseButton = new QPushButton(QStringLiteral("暂停申请"), group);
    CommonMiaolu::setButtonStyle(ms_pauseButton, QSize(72, 25));
    connect(ms_pauseButton, &QPushButton::clicked, this, &ShenQingPage::slotPauseShenQing);
    ms_pauseButton->setEnabled(false);

    row->addWidget(ms_startButton, 0, Qt::AlignCenter);
    row->addWidget(ms_pauseButton, 0, Qt::AlignCenter);
}

void ShenQingPage::slotShowShenQingState()
{
    // Pause is enabled whether or not a run is active; only start depends on the flag.
    ms_pauseButton->setEnabled(true);
    // While a run is active a late login success must not offer a second start.
    if (!ms_runActive)
        ms_startButton->setEnabled(true);
}

void ShenQingPage::slotStartShenQing()
{
    Q_EMIT sigStartShenqing();
}

void ShenQingPage::slotPauseShenQing()
{
    Q_EMIT sigPauseShenqing();
}
