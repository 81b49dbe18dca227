/*
 * Builds the start and pause buttons and works out when each may be pressed from the shared run
 * flags and the web session. The buttons sit in global pointers, so code outside the panel can
 * reach them, while clicks leave the panel as signals. Code that changes a run flag calls
 * syncButtons afterwards, because nothing here watches the flags.
 */
#include "gui/pages/runcontrols.h"
#include "core/base/globals.h"
#include "core/session/websession.h"
#include "gui/widgets/widgetlook.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

QPushButton* ms_startButton = nullptr;
QPushButton* ms_pauseButton = nullptr;

RunControls::RunControls(QWidget* parent)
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
    WidgetLook::setButtonStyle(ms_startButton, QSize(72, 25));
    ms_startButton->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
    ms_startButton->setToolTip(QStringLiteral("开始申请 (Alt+S)"));
    connect(ms_startButton, &QPushButton::clicked, this, &RunControls::onStartClicked);
    // Neither button is usable until syncButtons finds that startAllowed or pauseAllowed holds.
    ms_startButton->setEnabled(false);

    ms_pauseButton = new QPushButton(QStringLiteral("暂停申请"), group);
    WidgetLook::setButtonStyle(ms_pauseButton, QSize(72, 25));
    ms_pauseButton->setShortcut(QKeySequence(Qt::ALT | Qt::Key_P));
    ms_pauseButton->setToolTip(QStringLiteral("暂停申请 (Alt+P)"));
    connect(ms_pauseButton, &QPushButton::clicked, this, &RunControls::onPauseClicked);
    ms_pauseButton->setEnabled(false);

    row->addWidget(ms_startButton, 0, Qt::AlignCenter);
    row->addWidget(ms_pauseButton, 0, Qt::AlignCenter);
    // A session released later must not reach buttons that are gone.
    connect(ms_startButton, &QObject::destroyed, [button = ms_startButton] {
        // The captured pointer is compared first, so the end of an old panel's button does not
        // clear the pointer a newer panel has set.
        if (ms_startButton == button)
            ms_startButton = nullptr;
    });
    connect(ms_pauseButton, &QObject::destroyed, [button = ms_pauseButton] {
        if (ms_pauseButton == button)
            ms_pauseButton = nullptr;
    });
}

bool RunControls::startAllowed()
{
    return !ms_runActive && ms_webSession && ms_webSession->isLoggedIn();
}

bool RunControls::pauseAllowed()
{
    // After a confirmed pause ms_runActive stays true until the run returns, so in between neither
    // button is enabled.
    return ms_runActive && !ms_pauseRequested;
}

void RunControls::syncButtons()
{
    // A pointer is null before the panel is built and after its button is destroyed, so each is
    // tested by itself.
    if (ms_startButton)
        ms_startButton->setEnabled(startAllowed());
    if (ms_pauseButton)
        ms_pauseButton->setEnabled(pauseAllowed());
}

void RunControls::enableForSession()
{
    // While a run is active a late login success must not offer a second start.
    syncButtons();
}

void RunControls::onStartClicked()
{
    Q_EMIT startRequested();
}

void RunControls::onPauseClicked()
{
    Q_EMIT pauseRequested();
}
