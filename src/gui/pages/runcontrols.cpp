#include "gui/pages/runcontrols.h"
#include "core/session/sessionslot.h"
#include "core/session/websession.h"
#include "gui/pages/triallistpage.h"
#include "gui/widgets/widgetlook.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

RunControls::RunControls(SessionSlot& sessions, QWidget* parent)
    : QWidget(parent)
    , m_sessions(sessions)
{
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("申请操作"), this);
    group->setStyleSheet(QStringLiteral("QGroupBox::title{color:white}"));
    layout->addWidget(group);
    auto* groupLayout = new QVBoxLayout(group);
    auto* row = new QHBoxLayout;
    groupLayout->addLayout(row);

    m_startButton = new QPushButton(QStringLiteral("开始申请"), group);
    WidgetLook::setButtonStyle(m_startButton, QSize(72, 25));
    m_startButton->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
    m_startButton->setToolTip(QStringLiteral("开始申请 (Alt+S)"));
    connect(m_startButton, &QPushButton::clicked, this, &RunControls::onStartClicked);
    m_startButton->setEnabled(false);

    m_pauseButton = new QPushButton(QStringLiteral("暂停申请"), group);
    WidgetLook::setButtonStyle(m_pauseButton, QSize(72, 25));
    m_pauseButton->setShortcut(QKeySequence(Qt::ALT | Qt::Key_P));
    m_pauseButton->setToolTip(QStringLiteral("暂停申请 (Alt+P)"));
    connect(m_pauseButton, &QPushButton::clicked, this, &RunControls::onPauseClicked);
    m_pauseButton->setEnabled(false);

    row->addWidget(m_startButton, 0, Qt::AlignCenter);
    row->addWidget(m_pauseButton, 0, Qt::AlignCenter);

    connect(&m_sessions, &SessionSlot::changed, this, &RunControls::syncButtons);
}

void RunControls::follow(TrialListPage* page)
{
    if (m_page)
        disconnect(m_page, nullptr, this, nullptr);
    m_page = page;
    if (page)
        connect(page, &TrialListPage::runActivityChanged, this, &RunControls::syncButtons);
    syncButtons();
}

bool RunControls::startAllowed() const
{
    const bool working = m_page && m_page->runWorking();
    return !working && m_sessions.loggedIn();
}

bool RunControls::pauseAllowed() const
{
    return m_page && m_page->runWorking() && !m_page->pauseAsked();
}

void RunControls::syncButtons()
{
    m_startButton->setEnabled(startAllowed());
    m_pauseButton->setEnabled(pauseAllowed());
}

void RunControls::onStartClicked()
{
    Q_EMIT startRequested();
}

void RunControls::onPauseClicked()
{
    Q_EMIT pauseRequested();
}
