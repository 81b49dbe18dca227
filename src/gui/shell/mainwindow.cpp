#include "gui/shell/mainwindow.h"
#include "core/base/apppaths.h"
#include "core/base/messagerouting.h"
#include "core/base/messages.h"
#include "core/base/processexit.h"
#include "core/net/netlimits.h"
#include "core/net/webnotifier.h"
#include "core/platform/desktopnotice.h"
#include "core/platform/stopsignals.h"
#include "core/run/phrases.h"
#include "core/run/runpolicy.h"
#include "core/run/runreport.h"
#include "core/run/trialrun.h"
#include "core/session/sessionslot.h"
#include "core/session/websession.h"
#include "core/settings/settings.h"
#include "core/settings/settingsfile.h"
#include "core/store/database.h"
#include "gui/pages/loginpanel.h"
#include "gui/pages/phrasepanel.h"
#include "gui/pages/runcontrols.h"
#include "gui/pages/resultstable.h"
#include "gui/pages/triallistpage.h"
#include "gui/shell/dialogregistry.h"
#include "gui/shell/scheduledruns.h"
#include "gui/shell/titlebar.h"
#include "gui/shell/toolstrip.h"
#include "gui/shell/trayavailability.h"
#include "gui/widgets/scrollcolumn.h"
#include "gui/widgets/widgetlook.h"

#include <QDialog>
#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSizeGrip>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

MainWindow::MainWindow(QWidget* parent)
    : FramelessDialog(parent)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
    WidgetLook::setBackground(this, 73, 165, 236);
    SettingsFile::checkAtStart();
    m_settings = std::make_unique<Settings>(AppPaths::settingsFile());
    m_phrases = std::make_unique<PhraseBook>();
    m_sessions = std::make_unique<SessionSlot>();
    SettingsFile::tellRefusedKey(*m_settings);
    SettingsFile::tellRemadeKey();
    m_settings->sealClearTexts();
    AppPaths::appFolderWritable();
    if (!Database::open()) {
        qDebug() << "数据文件缺少" << Database::lastFile() << Database::lastError();
        MessageRouting::showMessage(QStringLiteral("提示"),
                                  Messages::databaseFailed(Database::lastFile(), Database::lastReason(),
                                                           m_settings->text(SettingKey::SupportQq)),
                                  this);
        ProcessExit::endProcess(-1);
    }
    if (!Database::purgeResults())
        qDebug() << "earlier days' rows stay:" << Database::lastError();
    buildWidgets();
    createTrayIcon();
    // The session kept from the last start, before the user would type anything.
    m_loginPanel->resumeKeptSession();
    // In a dialog every push button would take Enter while it has the focus; here Enter
    // does nothing outside the login fields. Space still presses a focused button.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->window() == this)
            button->setAutoDefault(false);
    }

    // Larger when the pages need more (big fonts).
    setMinimumSize(kMinimumSize.expandedTo(layout()->minimumSize()));
    resize(kStartSize.expandedTo(minimumSize()));
    // A screen lower than the start size (a laptop at 125 %) gets a window that fits it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        resize(fitToScreen(QRect(QPoint(), size()), QRect(QPoint(), screen->availableGeometry().size()), minimumSize()).size());
    restoreSavedGeometry();
    m_saveGeometryTimer.setSingleShot(true);
    m_saveGeometryTimer.setInterval(1000);
    connect(&m_saveGeometryTimer, &QTimer::timeout, this, [this] { saveGeometryToSettings(); });

    // Shown once the window itself is on screen, so the window manager stacks it above.
    m_intro = DialogRegistry::create(DialogRegistry::Introduction, *m_settings, this);

    m_notifier = new WebNotifier(this);
    connect(m_notifier, &WebNotifier::done, this, [this](const QString& failed) {
        m_noticeNote = failed.isEmpty() ? QString() : QStringLiteral("通知没有发出：%1").arg(failureWords(failed));
        showNotes();
    });
    m_scheduled = new ScheduledRuns(*m_settings, *m_sessions, m_loginPanel, m_trialListPage, this);
    connect(m_scheduled, &ScheduledRuns::nextRunChanged, this, &MainWindow::setNextRunText);
    connect(m_scheduled, &ScheduledRuns::couldNotStart, this, [this](const QString& why, const QDateTime& nextTry) {
        Notice notice;
        notice.title = RunReport::title();
        QString what = QStringLiteral("今天的自动申请没有开始");
        if (nextTry.isValid())
            what += QStringLiteral("，%1 再试").arg(nextTry.time().toString(QStringLiteral("HH:mm")));
        // The reason first: it is what the person can act on.
        notice.text = RunReport::notStartedLine(why, QString(), what);
        notice.fields = {{QStringLiteral("end"), why}};
        if (nextTry.isValid())
            notice.fields.append({QStringLiteral("retry"), nextTry.toString(Qt::ISODate)});
        tellDesktop(notice.title, notice.text, true, QSystemTrayIcon::Information,
                    why.startsWith(RunReport::logInLead()) ? DesktopNotice::Urgency::Critical : DesktopNotice::Urgency::Normal);
        sendWebNotice(notice);
    });
    // Said where the user looks, never as a box that would hold the run up.
    connect(m_scheduled, &ScheduledRuns::saveRefused, this, [this](const QString& text) {
        m_saveNote = QTextDocumentFragment::fromHtml(text).toPlainText();
        showNotes();
        if (text.isEmpty())
            return;
        tellDesktop(m_settings->text(SettingKey::Title), QTextDocumentFragment::fromHtml(text).toPlainText(), false,
                    QSystemTrayIcon::Warning);
    });
    m_scheduled->scheduler()->start();

    // SIGTERM, SIGHUP (a logout, a shutdown, "systemctl --user stop") and Ctrl-C end the
    // program as "退出" does after its question: the run's request finishes first. A second
    // one ends it at once.
    auto* stop = new StopSignals::Relay(this);
    connect(stop, &StopSignals::Relay::signalled, this, [this] {
        if (!m_ending)
            endProgram();
        else if (m_endLater)
            m_endLater(-1);
        else
            ProcessExit::endProcess(-1);
    });
    stop->takePending();
}

MainWindow::~MainWindow()
{
    // The widgets and helpers go before the settings, sessions and phrases they were handed.
    QList<QPointer<QObject>> children;
    for (QObject* child : this->children())
        children.append(child);
    for (const QPointer<QObject>& child : std::as_const(children))
        delete child.data();
}

void MainWindow::buildWidgets()
{
    const QString title = m_settings->text(SettingKey::Title);
    setWindowTitle(title);
    auto* outer = new QVBoxLayout(this);

    m_titleBar = new TitleBar(this);
    // Both title buttons hide the window where a notification area holds the program.
    connect(m_titleBar, &TitleBar::minimiseClicked, this, &MainWindow::minimise);
    connect(m_titleBar, &TitleBar::closeClicked, this, &QWidget::close);
    connect(m_titleBar, &TitleBar::maximiseToggled, this, [this] { isMaximized() ? showNormal() : showMaximized(); });
    m_titleBar->setTitle(title);

    m_toolStrip = new ToolStrip(*m_settings, this);

    auto* body = new QHBoxLayout;

    m_tabWidget = new QTabWidget(this);
    m_trialListPage = new TrialListPage(*m_settings, *m_sessions, *m_phrases, m_tabWidget);
    m_tabWidget->addTab(m_trialListPage, QStringLiteral("妙鹿申请试用页面"));
    // One page: its tab is nothing to choose with the keyboard.
    m_tabWidget->tabBar()->setFocusPolicy(Qt::NoFocus);

    // The login, run and phrase panels; a login's reason may make the column higher than a
    // small window, and then it scrolls.
    auto* rightPane = new QWidget(this);
    auto* right = new QVBoxLayout(rightPane);
    m_loginPanel = new LoginPanel(*m_settings, *m_sessions, rightPane);
    m_loginPanel->setRunActive([this] { return m_trialListPage->runActive(); });
    // Said where the user looks, once per failing session.
    connect(m_loginPanel, &LoginPanel::keptSessionNotSaved, this, [this](const QString& why) {
        m_sessionNote = QStringLiteral("本次登录无法保存，下次启动需要重新登录：%1").arg(why);
        showNotes();
    });
    // 登录 with no site address: 功能设置 opens at its 网站地址.
    connect(m_loginPanel, &LoginPanel::siteMissing, this, [this] {
        DialogRegistry::ask(DialogRegistry::Settings, m_toolStrip->open(DialogRegistry::Settings), DialogRegistry::Ask::SiteAddress);
    });
    m_runControls = new RunControls(*m_sessions, rightPane);
    m_runControls->follow(m_trialListPage);
    connect(m_runControls, &RunControls::startRequested, m_trialListPage, &TrialListPage::startRun);
    connect(m_runControls, &RunControls::pauseRequested, m_trialListPage, &TrialListPage::pauseRun);
    connect(m_trialListPage, &TrialListPage::runFinished, this, &MainWindow::announceRunEnd);
    connect(m_trialListPage, &TrialListPage::progressChanged, this, [this](const QString& line) {
        m_progressLine = line;
        updateTrayToolTip();
    });
    // Hidden, the window says a run's stop in the notification area.
    m_trialListPage->setNotice([this](const QString& text) { return showRunNotice(text); });
    m_phrasePanel = new PhrasePanel(*m_settings, *m_phrases, rightPane);
    // The daily run's next start and how the last notification went: lines that take no
    // room while they have nothing to say.
    m_runNotes = new QWidget(rightPane);
    auto* notes = new QVBoxLayout(m_runNotes);
    notes->setContentsMargins(9, 0, 9, 0);
    m_nextRunLabel = new QLabel(m_runNotes);
    m_nextRunLabel->setStyleSheet(QStringLiteral("color:white"));
    m_nextRunLabel->setAlignment(Qt::AlignHCenter);
    m_noticeLabel = new QLabel(m_runNotes);
    m_noticeLabel->setWordWrap(true);
    notes->addWidget(m_nextRunLabel);
    notes->addWidget(m_noticeLabel);
    m_nextRunLabel->hide();
    m_noticeLabel->hide();
    m_runNotes->hide();
    right->addWidget(m_loginPanel, 0, Qt::AlignTop);
    right->addWidget(m_runControls, 0, Qt::AlignTop);
    right->addWidget(m_runNotes, 0, Qt::AlignTop);
    right->addWidget(m_phrasePanel, 0, Qt::AlignTop);
    right->addStretch();
    auto* rightColumn = new QVBoxLayout;
    rightColumn->addWidget(ScrollColumn::wrap(rightPane, this, ScrollColumn::Width::Minimum), 1);
    // A frameless window has no border to pull: the grip in the corner resizes it.
    m_sizeGrip = new QSizeGrip(this);
    rightColumn->addWidget(m_sizeGrip, 0, Qt::AlignBottom | Qt::AlignRight);

    // On the tab bar alone: set on the tab widget, it would restyle the whole page in it.
    m_tabWidget->tabBar()->setStyleSheet(QStringLiteral(
        "QTabBar::tab{min-width:40ex; min-height:10ex;}QTabBar::tab:hover{background:rgb(255, 255, 255, 100);}"
        "QTabBar::tab:selected{border-color: white;background:white;color:red;}"));

    body->addWidget(m_tabWidget, 11);
    body->addLayout(rightColumn, 2);
    body->setContentsMargins(0, 0, 0, 0);
    right->setContentsMargins(0, 0, 0, 0);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(0);

    outer->addWidget(m_titleBar);
    outer->addWidget(m_toolStrip);
    outer->addLayout(body);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    // The window opens with the focus on the results, where Space presses nothing; Tab from
    // there walks on, Shift+Tab goes back to the tool strip.
    m_trialListPage->resultTable()->setFocus();
}

void MainWindow::createTrayIcon()
{
    m_trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/logo.ico")), this);
    m_showAction = new QAction(QStringLiteral("显示主窗口"), this);
    connect(m_showAction, &QAction::triggered, this, &MainWindow::bringToFront);
    // Queued: a run is a long nested loop, not to be started inside the menu's own handling.
    m_startAction = new QAction(QStringLiteral("开始申请"), this);
    connect(m_startAction, &QAction::triggered, m_runControls, &RunControls::onStartClicked, Qt::QueuedConnection);
    m_pauseAction = new QAction(QStringLiteral("暂停申请"), this);
    connect(m_pauseAction, &QAction::triggered, m_runControls, &RunControls::onPauseClicked, Qt::QueuedConnection);
    m_quitAction = new QAction(QStringLiteral("退出"), this);
    connect(m_quitAction, &QAction::triggered, this, &MainWindow::quitProgram);
    m_trayMenu = new QMenu(this);
    m_trayMenu->addAction(m_showAction);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_startAction);
    m_trayMenu->addAction(m_pauseAction);
    m_trayMenu->addSeparator();
    m_logoutAction = new QAction(QStringLiteral("退出登录"), this);
    connect(m_logoutAction, &QAction::triggered, m_loginPanel, &LoginPanel::logout);
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] { m_logoutAction->setEnabled(m_sessions->current() != nullptr); });
    m_trayMenu->addAction(m_logoutAction);
    m_trayMenu->addAction(m_quitAction);
    m_trayIcon->setContextMenu(m_trayMenu);
    for (QPushButton* button : {m_runControls->startButton(), m_runControls->pauseButton()})
        button->installEventFilter(this);
    connect(m_trayMenu, &QMenu::aboutToShow, this, &MainWindow::syncTrayActions);
    syncTrayActions();
    updateTrayToolTip();
    if (trayAvailable())
        m_trayIcon->show();
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);
}

void MainWindow::announceRunEnd(const RunSummary& summary, const QString& endState)
{
    // A stop leads with what the person needs, in the words the headless program uses too;
    // a run that simply ended keeps the state box's words.
    const TrialRun* run = m_trialListPage->run();
    if (run && m_scheduled->saysEndItself(run->end()))
        return;
    const RunReport::Stop stop = RunReport::stopOf(run ? run->end() : RunEnd::None, summary, run ? run->endWords() : QString());
    const QString end = stop.lead.isEmpty() ? QTextDocumentFragment::fromHtml(endState).toPlainText().remove(QLatin1Char('\n'))
                                            : stop.words;
    const Notice notice = RunReport::notice(summary, end, stop.lead);
    sendWebNotice(notice);
    // A stop told while hidden is this line's reason: said again once, with the counts.
    const bool stopTold = !std::exchange(m_runNotice, QString()).isEmpty();
    const bool onScreen = isVisible() && !isMinimized();
    if (onScreen && !m_scheduled->runIsScheduled())
        return;   // the state box says it
    tellDesktop(m_settings->text(SettingKey::Title), notice.text, m_scheduled->runIsScheduled(),
                stopTold || !stop.lead.isEmpty() ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
                stop.lead == RunReport::logInLead() ? DesktopNotice::Urgency::Critical : DesktopNotice::Urgency::Normal);
}

void MainWindow::tellDesktop(const QString& title, const QString& text, bool evenIfShown,
                             QSystemTrayIcon::MessageIcon icon, DesktopNotice::Urgency urgency)
{
    // Without a notification area, minimised, the task bar shows the window's end state:
    // only the daily run's notices go further.
    if (!trayAvailable() && !evenIfShown && !isMinimized())
        return;
    m_lastBalloon.clear();
    m_lastDesktopNotice.clear();
    // The desktop's notification service first (a desktop without an XEmbed tray never
    // shows a balloon), started by the bus where it runs on demand; the balloon where no
    // service answers. Never waited for.
    auto* notice = new DesktopNotice(this);
    ++m_noticesUnderWay;
    connect(notice, &DesktopNotice::done, this, [this, notice, title, text, icon](bool shown, const QString& detail) {
        notice->deleteLater();
        --m_noticesUnderWay;
        if (shown) {
            m_lastDesktopNotice = text;
            return;
        }
        qDebug().noquote() << "desktop notification not shown:" << detail;
        if (trayAvailable()) {
            m_lastBalloon = text;
            m_trayIcon->showMessage(title, text, icon);
        }
    });
    notice->send(title, text, urgency);
}

void MainWindow::sendWebNotice(const Notice& notice)
{
    const QString url = m_settings->text(SettingKey::NotifyUrl).trimmed();
    if (url.isEmpty())
        return;
    // Never waited for: a service that stalls holds up nothing of the window or the next run.
    m_noticeNote.clear();
    showNotes();
    m_notifier->send(url, notice);
}

void MainWindow::showNotes()
{
    QStringList lines;
    for (const QString& note : {m_saveNote, m_sessionNote, m_noticeNote})
        if (!note.isEmpty())
            lines << note.toHtmlEscaped();
    m_noticeLabel->setText(lines.isEmpty() ? QString()
                                           : QStringLiteral("<font color='yellow'>%1</font>").arg(lines.join(QStringLiteral("<br>"))));
    syncRunNotes();
}

void MainWindow::syncRunNotes()
{
    m_nextRunLabel->setVisible(!m_nextRunLabel->text().isEmpty());
    m_noticeLabel->setVisible(!m_noticeLabel->text().isEmpty());
    m_runNotes->setVisible(m_nextRunLabel->isVisibleTo(m_runNotes) || m_noticeLabel->isVisibleTo(m_runNotes));
}

void MainWindow::setNextRunText(const QString& text)
{
    m_nextRunLabel->setText(text);
    syncRunNotes();
    updateTrayToolTip();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && (watched == m_runControls->startButton() || watched == m_runControls->pauseButton()))
        syncTrayActions();
    return FramelessDialog::eventFilter(watched, event);
}

void MainWindow::syncTrayActions()
{
    m_startAction->setEnabled(m_runControls->startButton()->isEnabled());
    m_pauseAction->setEnabled(m_runControls->pauseButton()->isEnabled());
}

QStringList MainWindow::trayToolTipLines() const
{
    // The program's own name first, whatever title the settings give the window.
    QStringList lines{QStringLiteral("妙鹿自动申请软件")};
    if (!m_progressLine.isEmpty())
        lines << m_progressLine;
    if (m_nextRunLabel && !m_nextRunLabel->text().isEmpty())
        lines << m_nextRunLabel->text();
    return lines;
}

void MainWindow::updateTrayToolTip()
{
    m_trayIcon->setToolTip(trayToolTipLines().join(QLatin1Char('\n')));
}

bool MainWindow::showRunNotice(const QString& text)
{
    if (isVisible() && !isMinimized())
        return false;
    // The run's messages are rich text for a box; a notification shows plain text.
    const QString plain = QTextDocumentFragment::fromHtml(text).toPlainText();
    m_runNotice = plain;   // said again with the counts when the run has returned
    const bool personNeeded = text == Messages::personNeededRun() || text == Messages::sessionLost();
    tellDesktop(m_settings->text(SettingKey::Title), plain, false, QSystemTrayIcon::Warning,
                personNeeded ? DesktopNotice::Urgency::Critical : DesktopNotice::Urgency::Normal);
    // Without a notification area the box still waits for the person's return.
    return trayAvailable();
}

void MainWindow::bringToFront()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    bringToFront();
}

void MainWindow::quitProgram()
{
    if (m_trialListPage->runActive()) {
        // The question's parent is the window only while it is in view: a hidden parent
        // would keep the box out of sight.
        QWidget* parent = isVisible() && !isMinimized() ? this : nullptr;
        const auto answer = QMessageBox::question(parent, m_settings->text(SettingKey::Title),
                                                  QStringLiteral("申请正在进行中，确定要退出吗？"),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    endProgram();
}

void MainWindow::endProgram()
{
    if (m_ending)
        return;
    m_ending = true;
    qDebug() << "ddddddddddd";
    // The end (退出, a logout's signal) waits for no box.
    saveGeometryToSettings(true);
    TrialListPage* page = m_trialListPage;
    if (!page->runWorking()) {
        ProcessExit::endProcess(-1);
        return;
    }
    // Nothing more is sent; the request under way finishes (its own limit bounds it) and is
    // recorded, then the program ends, from the event loop.
    auto end = [this] {
        if (m_endLater)
            m_endLater(-1);
        else
            ProcessExit::endProcess(-1);
    };
    connect(page, &TrialListPage::runActivityChanged, this, [page, end] {
        if (!page->runWorking())
            end();
    });
    const NetLimits::Limits& limits = NetLimits::current();
    const int longest = qMax(qMax(limits.applyReplyMs, limits.itemPageLoadMs), qMax(limits.pageFetchMs, limits.loginMs));
    m_endLimit.setSingleShot(true);
    connect(&m_endLimit, &QTimer::timeout, this, end);
    m_endLimit.start(longest + 1000);
    page->run()->requestPause();
}

void MainWindow::minimise()
{
    if (trayAvailable())
        close();
    else
        showMinimized();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (trayAvailable()) {
        m_trayIcon->show();
        FramelessDialog::closeEvent(event);
        // The first time, the user learns where the program went.
        if (!m_toldWhereItWent) {
            m_toldWhereItWent = true;
            m_lastBalloon = QStringLiteral("程序仍在通知区域运行，单击图标可打开主窗口，右键菜单中选择\"退出\"结束程序。");
            m_trayIcon->showMessage(m_settings->text(SettingKey::Title), m_lastBalloon, QSystemTrayIcon::Information);
        }
        return;
    }
    event->ignore();
    quitProgram();
}

void MainWindow::reject()
{
    // Escape: the tray's hiding where there is one, the task bar's otherwise.
    if (trayAvailable())
        FramelessDialog::reject();
    else
        showMinimized();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    FramelessDialog::keyPressEvent(event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    FramelessDialog::showEvent(event);
    if (event->spontaneous())
        return;
    // Left alone, a window manager's reparenting moves the hidden frameless window by its
    // frame offsets; the client geometry it had is given back before it is mapped again.
    if (m_hiddenGeometry.isValid()) {
        setGeometry(m_hiddenGeometry);
        m_hiddenGeometry = QRect();
    }
    if (!m_introShown && m_settings->integer(SettingKey::ShowIntroduction) != 0) {
        m_introShown = true;
        // Queued: the window is mapped after this event, and the introduction must follow it.
        QTimer::singleShot(0, this, &MainWindow::showIntroduction);
    }
}

void MainWindow::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous() && !isMinimized()) {
        m_hiddenGeometry = geometry();
        saveGeometryToSettings();
    }
    FramelessDialog::hideEvent(event);
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    FramelessDialog::moveEvent(event);
    if (isVisible())
        m_saveGeometryTimer.start();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    FramelessDialog::resizeEvent(event);
    if (isVisible())
        m_saveGeometryTimer.start();
}

void MainWindow::changeEvent(QEvent* event)
{
    FramelessDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        m_titleBar->setMaximised(isMaximized());
}

void MainWindow::showIntroduction()
{
    if (!m_intro)
        return;
    m_intro->show();
    m_intro->raise();
    m_intro->activateWindow();
}

QRect MainWindow::fitToScreen(const QRect& wanted, const QRect& available, const QSize& minimum)
{
    QSize size = wanted.size().expandedTo(minimum);
    if (available.isEmpty())
        return QRect(wanted.topLeft(), size);
    size = size.boundedTo(available.size()).expandedTo(minimum);
    QRect fitted(wanted.topLeft(), size);
    if (fitted.right() > available.right())
        fitted.moveRight(available.right());
    if (fitted.bottom() > available.bottom())
        fitted.moveBottom(available.bottom());
    if (fitted.left() < available.left())
        fitted.moveLeft(available.left());
    if (fitted.top() < available.top())
        fitted.moveTop(available.top());
    return fitted;
}

QString MainWindow::geometryText(const QRect& geometry)
{
    return QStringLiteral("%1 %2 %3 %4").arg(geometry.x()).arg(geometry.y()).arg(geometry.width()).arg(geometry.height());
}

QRect MainWindow::geometryFromText(const QString& text)
{
    const QStringList parts = text.simplified().split(QLatin1Char(' '));
    if (parts.size() != 4)
        return QRect();
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return QRect();
    }
    const QRect rect(values[0], values[1], values[2], values[3]);
    return rect.width() > 0 && rect.height() > 0 ? rect : QRect();
}

void MainWindow::restoreSavedGeometry()
{
    const QRect saved = geometryFromText(m_settings->text(SettingKey::Geometry));
    if (!saved.isValid())
        return;
    const QScreen* screen = QGuiApplication::screenAt(saved.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    setGeometry(fitToScreen(saved, screen ? screen->availableGeometry() : QRect(), minimumSize()));
}

void MainWindow::saveGeometryToSettings(bool quietly)
{
    m_saveGeometryTimer.stop();
    const QString text = geometryText(normalGeometry().isValid() ? normalGeometry() : geometry());
    if (text == m_settings->text(SettingKey::Geometry))
        return;
    if (!quietly) {
        m_settings->set(SettingKey::Geometry, text, this);
        return;
    }
    if (const QString refused = m_settings->setQuietly({{SettingKey::Geometry, text}}); !refused.isEmpty())
        qDebug() << "window place not saved:" << refused;
}
