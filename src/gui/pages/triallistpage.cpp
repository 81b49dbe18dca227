#include "gui/pages/triallistpage.h"
#include "core/base/globals.h"
#include "core/base/messagerouting.h"
#include "core/base/messages.h"
#include "core/net/netlimits.h"
#include "core/net/webaddress.h"
#include "core/platform/openurl.h"
#include "core/run/resultrows.h"
#include "core/run/trialrun.h"
#include "core/settings/settingsfile.h"
#include "core/settings/settingsstore.h"
#include "core/settings/settingskeys.h"
#include "gui/pages/runcontrols.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <tuple>
#include <utility>

namespace {
const char kPaused[] = "<font color='red' size=4><B>商品申请已经暂停</B></font>";
const char kApplying[] = "<font color='red' size=4><B>商品正在申请中</B></font>";
const char kAllDone[] = "<font size=4 color='red'><B>采集完所有商品,程序停止</B></font>";
const char kTimeCaption[] = "平均一件商品申请时长:";
const char kExportCsv[] = "导出CSV…";
constexpr int kIdRole = Qt::UserRole;
constexpr int kThumbnailRole = Qt::UserRole + 1;

QString stateText(const QString& words)
{
    return QStringLiteral("<font color='red' size=4><B>%1</B></font>").arg(words);
}
const char kRefusedRunning[] = "<font color='red' size=4><B>申请正在进行中，结束后才能重新开始</B></font>";
const char kRefusedPausing[] = "<font color='red' size=4><B>正在暂停，当前商品完成后才能重新开始</B></font>";

// The page remembers a choice at every change; a fault is said once, not at every
// keystroke, and the choice stays in the widgets.
void writeSetting(const char* key, const QVariant& value)
{
    auto settings = openSettingsFile();
    settings->setValue(QLatin1String(key), value);
    SettingsFile::commitSave(*settings, nullptr);
}

QTableWidgetItem* centred(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}
}

TrialListPage::TrialListPage(QWidget* parent)
    : QWidget(parent)
{
    ms_pauseRequested = false;
    setupUi();
}

void TrialListPage::setupUi()
{
    m_resultTable = new QTableWidget(this);
    initResultTable();
    connect(m_resultTable, &QTableWidget::doubleClicked, this, &TrialListPage::openLinkAt);
    m_resultTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_resultTable, &QWidget::customContextMenuRequested, this, &TrialListPage::showResultMenu);

    auto* pageLayout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    pageLayout->addLayout(columns);

    // Left column: advanced settings above the results table.
    auto* left = new QVBoxLayout;
    auto* advanced = new QGroupBox(QStringLiteral("申请高级设置"), this);
    advanced->setEnabled(true);
    auto* advancedLayout = new QVBoxLayout(advanced);
    auto* excludeRow = new QHBoxLayout;
    auto* requireRow = new QHBoxLayout;
    auto* priceRow = new QHBoxLayout;
    auto* optionsRow = new QHBoxLayout;
    auto* progressRow = new QHBoxLayout;
    if (ms_excludeFilterOn == 1) {
        excludeRow->addWidget(new QLabel(QStringLiteral("申请时排除的关键字:"), advanced));
        m_excludeEdit = new QLineEdit(advanced);
        m_excludeEdit->setText(ms_excludeWords);
        excludeRow->addWidget(m_excludeEdit);
        excludeRow->addWidget(new QLabel(QStringLiteral("<font color='red'>多个关键字以*隔开"), advanced));
        excludeRow->addStretch();
        connect(m_excludeEdit, &QLineEdit::textChanged, this, &TrialListPage::saveExcludeWords);
    }
    if (ms_requireFilterOn == 1) {
        requireRow->addWidget(new QLabel(QStringLiteral("只申请关键字的商品:"), advanced));
        m_requireEdit = new QLineEdit(advanced);
        m_requireEdit->setText(ms_requireWords);
        requireRow->addWidget(m_requireEdit);
        requireRow->addWidget(new QLabel(QStringLiteral("<font color='red'>多个关键字以*隔开，如为空则申请所有"), advanced));
        requireRow->addStretch();
        connect(m_requireEdit, &QLineEdit::textChanged, this, &TrialListPage::saveRequireWords);
    }
    if (ms_priceFilterOn == 1) {
        priceRow->addWidget(new QLabel(QStringLiteral("只申请价格区段的商品:"), advanced));
        m_minPriceEdit = new QLineEdit(advanced);
        m_minPriceEdit->setValidator(new QIntValidator(0, 100000, m_minPriceEdit));
        m_minPriceEdit->setText(QStringLiteral("0"));
        priceRow->addWidget(m_minPriceEdit);
        priceRow->addWidget(new QLabel(QStringLiteral("到"), advanced));
        m_maxPriceEdit = new QLineEdit(advanced);
        m_maxPriceEdit->setValidator(new QIntValidator(1, 100000, m_maxPriceEdit));
        m_maxPriceEdit->setText(QStringLiteral("10000"));
        priceRow->addWidget(m_maxPriceEdit);
        priceRow->addStretch();
    }
    if (ms_showMoreOptions == 1) {
        m_autoDetectCheck = new QCheckBox(QStringLiteral("申请所有商品后自动检测最新商品"), advanced);
        m_onlyNewestCheck = new QCheckBox(QStringLiteral("只检测最新商品"), advanced);
        for (QCheckBox* box : {m_autoDetectCheck, m_onlyNewestCheck}) {
            box->setStyleSheet(QStringLiteral("QCheckBox{color:blue;font-weight:bold}"));
            optionsRow->addWidget(box, 1);
        }
        connect(m_autoDetectCheck, &QCheckBox::stateChanged, this, &TrialListPage::autoDetectToggled);
        connect(m_onlyNewestCheck, &QCheckBox::stateChanged, this, &TrialListPage::onlyNewestToggled);
    }
    m_pageCountLabel = new QLabel(QStringLiteral("一共采集到%1页").arg(0), advanced);
    m_curPageLabel = new QLabel(QStringLiteral("当前采集第%1页").arg(0), advanced);
    m_curNameLabel = new QLabel(QStringLiteral("当前采集的名称"), advanced);
    m_summaryLabel = new QLabel(RunSummary().text(), advanced);
    progressRow->addWidget(m_pageCountLabel, 1);
    progressRow->addWidget(m_curPageLabel, 1);
    progressRow->addWidget(m_curNameLabel, 3);
    progressRow->addWidget(m_summaryLabel, 3);
    for (QHBoxLayout* row : {excludeRow, requireRow, priceRow, optionsRow, progressRow})
        advancedLayout->addLayout(row);
    left->addWidget(advanced);
    left->addWidget(m_resultTable, 16);

    // Right column: state, filters, categories, sort order. It scrolls when the window is
    // lower than the column, so the window keeps its size on small screens.
    auto* rightScroll = new QScrollArea(this);
    rightScroll->setFrameShape(QFrame::NoFrame);
    rightScroll->setWidgetResizable(true);
    rightScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rightPane = new QWidget(rightScroll);
    auto* right = new QVBoxLayout(rightPane);
    right->setContentsMargins(0, 0, 0, 0);
    auto* stateGroup = new QGroupBox(QStringLiteral("当前申请状态"), this);
    auto* stateLayout = new QVBoxLayout(stateGroup);
    m_userLabel = new QLabel(QStringLiteral("<font color='red' size=4><B></B></font>"), stateGroup);
    m_stateLabel = new QLabel(QStringLiteral("<font color='red' size=4><B>目前未申请任何商品</B></font>"), stateGroup);
    // A stop shows the site's own words, which may be longer than the column is wide.
    m_stateLabel->setWordWrap(true);
    m_stateLabel->setAlignment(Qt::AlignCenter);
    stateLayout->addWidget(m_userLabel, 0, Qt::AlignHCenter);
    stateLayout->addWidget(m_stateLabel);
    right->addWidget(stateGroup);

    auto* filterGroup = new QGroupBox(QStringLiteral("过滤申请"), this);
    auto* filterLayout = new QVBoxLayout(filterGroup);
    auto filterRow = [&](const QString& check, QCheckBox*& box, QLineEdit*& edit, const QString& tail) {
        auto* row = new QHBoxLayout;
        box = new QCheckBox(check, filterGroup);
        edit = new QLineEdit(QStringLiteral("1000"), filterGroup);
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
        row->addWidget(box);
        row->addWidget(edit);
        row->addWidget(new QLabel(tail, filterGroup));
        filterLayout->addLayout(row);
    };
    filterRow(QStringLiteral("只采集前"), m_onlyPagesCheck, m_onlyPagesEdit, QStringLiteral("页商品"));
    filterRow(QStringLiteral("只保留份数"), m_keepCopiesCheck, m_keepCopiesEdit, QStringLiteral("以上商品"));
    filterRow(QStringLiteral("只保留人数"), m_keepPeopleCheck, m_keepPeopleEdit, QStringLiteral("以下商品"));
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("申请间隔(毫秒)"), filterGroup));
        m_delayEdit = new QLineEdit(QString::number(qMax(0, ms_runDelayMs)), filterGroup);
        m_delayEdit->setValidator(new QIntValidator(0, 3600000, m_delayEdit));
        m_delayEdit->setFixedWidth(m_delayEdit->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
        row->addWidget(m_delayEdit);
        row->addStretch();
        filterLayout->addLayout(row);
        connect(m_delayEdit, &QLineEdit::textChanged, this, [](const QString& text) {
            ms_runDelayMs = qMax(0, text.trimmed().toInt());
            writeSetting(Keys::RunDelayMs, ms_runDelayMs);
        });
    }
    right->addWidget(filterGroup);

    auto* categoryGroup = new QGroupBox(QStringLiteral("分类"), this);
    auto* grid = new QGridLayout(categoryGroup);
    auto* categories = new QButtonGroup(this);
    const QStringList names = {QStringLiteral("全部宝贝"), QStringLiteral("服装鞋包"), QStringLiteral("手机数码"),
                               QStringLiteral("家用电器"), QStringLiteral("美妆饰品"), QStringLiteral("母婴用品"),
                               QStringLiteral("百货建材"), QStringLiteral("美食特产"), QStringLiteral("运动户外"),
                               QStringLiteral("文化误乐"), QStringLiteral("日用家居")};
    for (int id = 0; id < names.size(); ++id) {
        auto* radio = new QRadioButton(names.at(id), categoryGroup);
        grid->addWidget(radio, id / 2, id % 2);
        categories->addButton(radio, id);
    }
    categories->button(0)->setChecked(true);
    connect(categories, &QButtonGroup::idClicked, this, &TrialListPage::chooseCategory);
    right->addWidget(categoryGroup);

    auto* sortGroup = new QGroupBox(QStringLiteral("排序方式"), this);
    auto* sortLayout = new QVBoxLayout(sortGroup);
    auto* sorts = new QButtonGroup(this);
    struct SortRow { QComboBox** combo; const char* desc; const char* asc; };
    const SortRow rows[] = {{&m_onlineCombo, "最新上线", "最早上线"},
                            {&m_priceCombo, "价格从高到低", "价格从低到高"},
                            {&m_copiesCombo, "份数从多到少", "份数从少到多"},
                            {&m_popularCombo, "人气从高到低", "人气从低到高"}};
    for (int id = 0; id < 4; ++id) {
        auto* row = new QHBoxLayout;
        auto* radio = new QRadioButton(sortGroup);
        auto* combo = new QComboBox(sortGroup);
        *rows[id].combo = combo;
        connect(combo, &QComboBox::currentIndexChanged, this, &TrialListPage::chooseSortOrder);
        combo->addItem(QString::fromUtf8(rows[id].desc));
        combo->addItem(QString::fromUtf8(rows[id].asc));
        combo->setEnabled(id == 0);
        sorts->addButton(radio, id);
        row->addWidget(radio, 1);
        row->addWidget(combo, 12);
        sortLayout->addLayout(row);
    }
    sorts->button(0)->setChecked(true);
    connect(sorts, &QButtonGroup::idClicked, this, &TrialListPage::chooseSortKind);
    right->addWidget(sortGroup);

    right->addStretch();
    rightScroll->setWidget(rightPane);
    rightScroll->setMinimumWidth(rightPane->sizeHint().width() + rightScroll->verticalScrollBar()->sizeHint().width());
    columns->addLayout(left, 11);
    columns->addWidget(rightScroll, 2);

    auto* statusBar = new QStatusBar(this);
    statusBar->setFixedHeight(20);
    statusBar->setSizeGripEnabled(false);
    statusBar->setStyleSheet(QStringLiteral("QStatusBar::item{border: 0px}"));
    m_timeLabel = new QLabel(QStringLiteral("<font color='black'><b>%1</b></font>").arg(QString::fromUtf8(kTimeCaption)), statusBar);
    m_timeLabel->setAlignment(Qt::AlignHCenter);
    m_timeLabel->setMinimumSize(m_timeLabel->sizeHint());
    statusBar->addWidget(m_timeLabel);
    pageLayout->addWidget(statusBar);
}

void TrialListPage::initResultTable()
{
    m_resultTable->setFocusPolicy(Qt::NoFocus);
    m_resultTable->setColumnCount(9);
    m_resultTable->setHorizontalHeaderLabels({QStringLiteral("商品名称"), QStringLiteral("缩略图"), QStringLiteral("商品价值"),
                                              QStringLiteral("返还金额"), QStringLiteral("试用份数"), QStringLiteral("申请人数"),
                                              QStringLiteral("申请状态"), QStringLiteral("用户"), QStringLiteral("商品链接")});
    QHeaderView* header = m_resultTable->horizontalHeader();
    header->setSectionsClickable(false);
    header->setFixedHeight(25);
    header->setStretchLastSection(true);  // the links take the width a larger window gives
    header->setStyleSheet(QStringLiteral("QHeaderView::section {background-color:rgb(169,208,241);color: black;font-weight:bold;color:rgb(40,40,40);}"));
    const int widths[] = {140, 60, 58, 58, 58, 58, 65, 65};
    for (int c = 0; c < 8; ++c)
        m_resultTable->setColumnWidth(c, widths[c]);
    m_resultTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_resultTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_resultTable->setWordWrap(false);  // links stay on one line
}

RunChoices TrialListPage::runChoices() const
{
    RunChoices c;
    c.listTemplate = ms_listUrl;
    c.rootUrl = ms_rootUrl;
    c.categoryId = m_categoryId;
    c.sortKind = m_sortKind;
    c.sortOrder = m_sortOrder;
    c.pageLimit = m_onlyPagesCheck && m_onlyPagesCheck->isChecked();
    c.pageLimitText = m_onlyPagesEdit ? m_onlyPagesEdit->text() : QString();
    c.priceFilter = ms_priceFilterOn == 1;
    c.minPrice = m_minPrice;
    c.maxPrice = m_maxPrice;
    c.excludeFilter = ms_excludeFilterOn == 1;
    c.requireFilter = ms_requireFilterOn == 1;
    c.refusalWords = RefusalWords{RefusalWords::split(ms_accountRefusalWords), RefusalWords::split(ms_slowDownWords)};
    c.delayMs = m_delayEdit ? qMax(0, m_delayEdit->text().trimmed().toInt()) : 0;
    c.dailyMax = qMax(0, ms_runDailyMax);
    return c;
}

LiveFilters TrialListPage::liveFilters() const
{
    LiveFilters f;
    f.keepCopies = m_keepCopiesCheck && m_keepCopiesCheck->isChecked();
    f.keepCopiesText = m_keepCopiesEdit ? m_keepCopiesEdit->text() : QString();
    f.keepPeople = m_keepPeopleCheck && m_keepPeopleCheck->isChecked();
    f.keepPeopleText = m_keepPeopleEdit ? m_keepPeopleEdit->text() : QString();
    f.exclude = m_excludeEdit ? m_excludeEdit->text() : QString();
    f.require = m_requireEdit ? m_requireEdit->text() : QString();
    return f;
}

void TrialListPage::startRun()
{
    // One run at a time. The button is off while a run is active, so this is a press
    // that slipped through; a confirmed pause still lets the current item finish.
    if (ms_runActive) {
        setState(QString::fromUtf8(ms_pauseRequested ? kRefusedPausing : kRefusedRunning));
        return;
    }
    if (ms_priceFilterOn == 1) {
        m_minPrice = m_minPriceEdit ? m_minPriceEdit->text().trimmed().toInt() : 0;
        m_maxPrice = m_maxPriceEdit ? m_maxPriceEdit->text().trimmed().toInt() : 0;
        if (m_minPrice >= m_maxPrice) {
            MessageRouting::showMessage(QStringLiteral("提示"),
                                      Messages::priceRange(),
                                      this);
            return;
        }
    }
    runApplications();
}

void TrialListPage::runApplications()
{
    TrialRun run(runChoices(), [this] { return liveFilters(); });
    connect(&run, &TrialRun::runStarted, this, [this](const QString& user) {
        // The run's account is its session's: rows say it, whatever the fields say later.
        m_curUser = user;
        m_userLabel->setText(QStringLiteral("<font size=4 color='red'><B>当前用户:%1</B></font>").arg(user.toHtmlEscaped()));
        // Nothing of the previous run stays: a start that fails must not show its numbers.
        m_pageCountLabel->setText(QStringLiteral("一共采集到%1页").arg(0));
        m_curPageLabel->setText(QStringLiteral("当前采集第%1页").arg(0));
        m_curNameLabel->setText(QStringLiteral("当前采集的名称"));
        m_summaryLabel->setText(RunSummary().text());
        ms_pauseButton->setEnabled(true);
        RunControls::syncStartButton();
    });
    connect(&run, &TrialRun::noPageCount, this, [this] {
        MessageRouting::showMessage(QStringLiteral("提示"),
                                  Messages::noPageCount(),
                                  this);
    });
    connect(&run, &TrialRun::pageCountKnown, this, [this](int count) {
        m_pageCountLabel->setText(QStringLiteral("一共采集到%1页").arg(count));
    });
    connect(&run, &TrialRun::pageStarted, this, [this](int page) {
        m_curPageLabel->setText(QStringLiteral("当前采集第%1页").arg(page));
        setState(QString::fromUtf8(kApplying));
    });
    // A row is added once the run's next request is on its way: the site never waits for
    // the table.
    connect(&run, &TrialRun::itemListed, this, [this](const TrialItem& item, const QElapsedTimer& timer) {
        m_pendingRows.append({item, timer.elapsed()});
        if (m_pendingRows.size() == 1)
            QMetaObject::invokeMethod(this, &TrialListPage::addPendingRows, Qt::QueuedConnection);
    });
    connect(&run, &TrialRun::paused, this, [this] {
        setState(QString::fromUtf8(kPaused));
        ms_pauseButton->setEnabled(false);
    });
    connect(&run, &TrialRun::finished, this, [this, &run] {
        const RunSummary& s = run.summary();
        setState(s.lostSome() ? Messages::pagesLost(s.lostPages, s.lostItems) : QString::fromUtf8(kAllDone));
    });
    connect(&run, &TrialRun::summaryChanged, this, [this](const RunSummary& s) { m_summaryLabel->setText(s.text()); });
    connect(&run, &TrialRun::itemSkipped, this, [this](const TrialItem& item, bool inThisRun) {
        m_curNameLabel->setText((inThisRun ? QStringLiteral("本次已处理，跳过 %1") : QStringLiteral("已申请过，跳过 %1")).arg(item.id));
    });
    connect(&run, &TrialRun::loggingInAgain, this, [this] { setState(stateText(QStringLiteral("登录已失效，正在重新登录"))); });
    // What the run waited for is over: the state says it applies again.
    connect(&run, &TrialRun::resumed, this, [this] { setState(QString::fromUtf8(kApplying)); });
    connect(&run, &TrialRun::backingOff, this, [this](int failures, int waitMs) {
        setState(stateText(QStringLiteral("网站连续%1次没有回应，等待%2秒").arg(failures).arg(waitMs / 1000.0)));
    });
    connect(&run, &TrialRun::slowingDown, this, [this](const QString& message, int waitMs) {
        setState(stateText(QStringLiteral("网站：%1，等待%2秒").arg(message.toHtmlEscaped()).arg(waitMs / 1000.0)));
    });
    connect(&run, &TrialRun::stopped, this, [this, &run](RunStop why) {
        ms_pauseButton->setEnabled(false);
        switch (why) {
        case RunStop::DailyLimit:
            setState(Messages::dailyLimitReached());
            break;
        case RunStop::SessionLost:
            setState(stateText(QStringLiteral("申请已停止")));
            MessageRouting::showMessage(QStringLiteral("提示"), Messages::sessionLost(), this);
            break;
        case RunStop::PagesChanged:
            setState(stateText(QStringLiteral("申请已停止")));
            MessageRouting::showMessage(QStringLiteral("提示"), Messages::pagesChanged(), this);
            break;
        case RunStop::SiteFailing:
            setState(stateText(QStringLiteral("申请已停止")));
            MessageRouting::showMessage(QStringLiteral("提示"), Messages::siteFailing(), this);
            break;
        case RunStop::AccountRefused:
            // The site's own words: a quota for the day, a ban, ...
            setState(stateText(QStringLiteral("申请已停止：%1").arg(run.stopMessage().toHtmlEscaped())));
            MessageRouting::showMessage(QStringLiteral("提示"), Messages::accountRefused(run.stopMessage()), this);
            break;
        case RunStop::StoreFailed:
            setState(stateText(QStringLiteral("申请已停止：申请记录无法写入")));
            MessageRouting::showMessage(QStringLiteral("提示"), Messages::historyNotWritten(run.stopMessage()), this);
            break;
        case RunStop::None:
            break;
        }
    });
    // Start stays off from the press until the run has returned, however it ends.
    ms_runActive = true;
    RunControls::syncStartButton();
    run.run();
    addPendingRows();
    ms_runActive = false;
    RunControls::syncStartButton();
    m_summaryLabel->setText(run.summary().text());
    Q_EMIT runEnded(run.summary().text());
    Q_EMIT runFinished(run.summary(), m_stateLabel->text());
}

void TrialListPage::setState(const QString& text)
{
    m_stateLabel->setText(text);
}

void TrialListPage::queueThumbnail(const QPersistentModelIndex& cell, const QString& url)
{
    m_thumbQueue.append({cell, url});
    nextThumbnail();
}

void TrialListPage::nextThumbnail()
{
    QPersistentModelIndex cell;
    QString url;
    while (!cell.isValid()) {   // skips pictures whose rows are gone
        if (m_thumbBusy || m_thumbQueue.isEmpty())
            return;
        std::tie(cell, url) = m_thumbQueue.takeFirst();
    }
    if (!m_thumbManager)
        m_thumbManager = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_thumbManager->get(request);
    m_thumbBusy = true;
    m_thumbBody.clear();
    const NetLimits::Limits& limits = NetLimits::current();
    NetLimits::bound(reply, limits.pixmapFetchMs, limits.pixmapMaxBytes, &m_thumbBody);
    connect(reply, &QNetworkReply::finished, this, [this, reply, cell] {
        reply->deleteLater();
        QPixmap picture;
        if (!NetLimits::wasCut(reply))
            picture.loadFromData(m_thumbBody);
        if (cell.isValid() && !picture.isNull())
            m_resultTable->model()->setData(cell, picture.scaled(200, 30, Qt::KeepAspectRatio, Qt::FastTransformation),
                                            Qt::DecorationRole);
        m_thumbBody.clear();
        m_thumbBusy = false;
        nextThumbnail();
        if (!thumbnailsPending())
            Q_EMIT thumbnailsSettled();
    });
}

QPixmap TrialListPage::thumbnailAt(int row) const
{
    const QTableWidgetItem* cell = m_resultTable->item(row, 1);
    return cell ? cell->data(Qt::DecorationRole).value<QPixmap>() : QPixmap();
}

void TrialListPage::addPendingRows()
{
    const QList<QPair<TrialItem, qint64>> rows = std::exchange(m_pendingRows, {});
    for (const auto& [item, tookMs] : rows)
        addRow(item, tookMs);
}

void TrialListPage::listItem(const TrialItem& item, const QElapsedTimer& timer)
{
    addRow(item, timer.elapsed());
}

void TrialListPage::addRow(const TrialItem& item, qint64 tookMs)
{
    const int r = m_resultTable->rowCount();
    qDebug() << "all_rows" << r;
    m_resultTable->insertRow(r);
    QTableWidgetItem* name = centred(item.name);
    // The export's fields the table does not show as text.
    name->setData(kIdRole, item.id);
    name->setData(kThumbnailRole, item.thumbnail);
    m_resultTable->setItem(r, 0, name);
    const QString thumbnail = webAddress(item.thumbnail);
    // The picture is drawn by the table itself: a widget per row would be moved and
    // repainted with every row added.
    auto* thumb = new QTableWidgetItem;
    m_resultTable->setItem(r, 1, thumb);
    if (!thumbnail.isEmpty())
        queueThumbnail(QPersistentModelIndex(m_resultTable->indexFromItem(thumb)), thumbnail);
    m_resultTable->setItem(r, 2, centred(item.value));
    m_resultTable->setItem(r, 3, centred(item.refund));
    m_resultTable->setItem(r, 4, centred(item.copies));
    m_resultTable->setItem(r, 5, centred(item.applicants));
    QTableWidgetItem* state = centred(item.status);
    state->setForeground(QColor(0, 0, 255));
    m_resultTable->setItem(r, 6, state);
    m_resultTable->setItem(r, 7, centred(m_curUser));
    m_resultTable->setItem(r, 8, centred(webAddress(item.link)));
    m_resultTable->scrollToBottom();

    const qint64 t = tookMs;
    if (t > 1000)
        qDebug() << "usersec" << t / 1000.0;
    qDebug() << "used_msec" << t;
    m_timeLabel->setText(timeText(t));
}

QString TrialListPage::timeText(qint64 t)
{
    const QString value = t > 1000 ? QString::number(t / 1000.0, 'f', 2) : QString::number(t);
    const QString unit = t > 1000 ? QStringLiteral("秒") : QStringLiteral("毫秒");
    return QStringLiteral("<font color='black'><b>%1</b></font>").arg(QString::fromUtf8(kTimeCaption))
        + QStringLiteral("<font color='green'><b>%1%2</b></font>").arg(value, unit);
}

void TrialListPage::pauseRun()
{
    const auto answer = QMessageBox::question(nullptr, QStringLiteral("提示"),
                                              QStringLiteral("<font size=5 color=red><B>是否暂停软件申请操作？</B></font>"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return;
    ms_pauseRequested = true;
    ms_pauseButton->setEnabled(false);
    // A run still finishes its current item: Start comes back when it has returned.
    RunControls::syncStartButton();
    setState(QString::fromUtf8(kPaused));
}

void TrialListPage::chooseCategory(int id)
{
    qDebug() << "clickid" << id;
    writeSetting(Keys::CategoryId, id);
    m_categoryId = id;
}

void TrialListPage::chooseSortKind(int id)
{
    m_sortKind = id + 1;
    QComboBox* const combos[] = {m_onlineCombo, m_priceCombo, m_copiesCombo, m_popularCombo};
    for (int i = 0; i < 4; ++i)
        combos[i]->setEnabled(i == id);
}

void TrialListPage::chooseSortOrder(int index)
{
    if (index == 0)
        m_sortOrder = QStringLiteral("1");
    else if (index == 1)
        m_sortOrder = QStringLiteral("2");
}

void TrialListPage::saveExcludeWords(const QString& text)
{
    writeSetting(Keys::ExcludeWords, text);
}

void TrialListPage::saveRequireWords(const QString& text)
{
    writeSetting(Keys::RequireWords, text);
}

void TrialListPage::autoDetectToggled(int state)
{
    if (state == Qt::Checked)
        m_onlyNewestCheck->setChecked(false);
}

void TrialListPage::onlyNewestToggled(int state)
{
    if (state == Qt::Checked)
        m_autoDetectCheck->setChecked(false);
}

void TrialListPage::openLinkAt(const QModelIndex& index)
{
    const QTableWidgetItem* item = m_resultTable->currentItem();
    if (!item || index.column() != 8)
        return;
    // Links come from the site: only web addresses are handed to the browser.
    openExternalUrl(QUrl(item->text()), ExternalUrl::kWebSchemes);
}

void TrialListPage::showResultMenu(const QPoint& pos)
{
    QMenu menu(this);
    QAction* exportAction = menu.addAction(QString::fromUtf8(kExportCsv));
    exportAction->setEnabled(m_resultTable->rowCount() > 0);
    if (menu.exec(m_resultTable->viewport()->mapToGlobal(pos)) == exportAction)
        askExportCsv();
}

void TrialListPage::askExportCsv()
{
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("导出CSV"), QString(),
                                                      QStringLiteral("CSV (*.csv)"));
    if (file.isEmpty())
        return;
    if (!exportCsv(file))
        MessageRouting::showMessage(QStringLiteral("提示"),
                                  stateText(QStringLiteral("无法写入文件 %1").arg(file.toHtmlEscaped())), this);
}

QList<QStringList> TrialListPage::resultRows() const
{
    QList<QStringList> rows;
    auto text = [this](int r, int c) {
        const QTableWidgetItem* item = m_resultTable->item(r, c);
        return item ? item->text() : QString();
    };
    for (int r = 0; r < m_resultTable->rowCount(); ++r) {
        TrialItem item;
        const QTableWidgetItem* name = m_resultTable->item(r, 0);
        item.id = name ? name->data(kIdRole).toString() : QString();
        item.thumbnail = name ? name->data(kThumbnailRole).toString() : QString();
        item.name = text(r, 0);
        item.value = text(r, 2);
        item.refund = text(r, 3);
        item.copies = text(r, 4);
        item.applicants = text(r, 5);
        item.status = text(r, 6);
        item.link = text(r, 8);
        rows << ResultRows::fieldsOf(item, text(r, 7));
    }
    return rows;
}

bool TrialListPage::exportCsv(const QString& fileName) const
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The byte-order mark makes spreadsheet programs read the file as UTF-8.
    const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + ResultRows::csv(resultRows()).toUtf8();
    return file.write(bytes) == bytes.size() && file.commit();
}
