#include "gui/pages/triallistpage.h"
#include "core/run/savedchoices.h"
#include "core/base/clock.h"
#include "core/base/latercall.h"
#include "core/base/messagerouting.h"
#include "core/base/messages.h"
#include "core/net/netlimits.h"
#include "core/run/resultrows.h"
#include "core/run/phrases.h"
#include "core/run/trialrun.h"
#include "core/store/database.h"
#include "core/session/sessionslot.h"
#include "core/settings/settings.h"
#include "gui/pages/resultstable.h"
#include "gui/widgets/scrollcolumn.h"
#include "gui/widgets/textline.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <tuple>
#include <utility>

namespace {
const char kPaused[] = "<font color='red' size=4><B>商品申请已经暂停</B></font>";
// Until the item under way is done: the run still sends its application.
const char kPausing[] = "<font color='red' size=4><B>正在暂停，当前商品完成后暂停</B></font>";
const char kApplying[] = "<font color='red' size=4><B>商品正在申请中</B></font>";
// The pause question holds the run: nothing is sent until it is answered.
const char kAwaitingAnswer[] = "<font color='red' size=4><B>等待您回答是否暂停，回答前不再申请</B></font>";
const char kAllDone[] = "<font size=4 color='red'><B>采集完所有商品,程序停止</B></font>";
const char kTimeCaption[] = "平均一件商品申请时长:";
const char kNameCaption[] = "当前采集的名称";
constexpr int kProgressSteps = 1000;
// A person reads the bar and the line a few times a second; a refresh at every step of the
// run would only add painting beside its requests. The run's end refreshes at once.
constexpr int kProgressRefreshMs = 250;
const char kRefusedRunning[] = "<font color='red' size=4><B>申请正在进行中，结束后才能重新开始</B></font>";
const char kRefusedPausing[] = "<font color='red' size=4><B>正在暂停，当前商品完成后才能重新开始</B></font>";

using Key = SettingKey;

// The state box takes the lines its text needs at the width it is given (TrialListPage
// fits the label's minimum to them): as high as that, never asking the window's layout for a
// height for its width, which would set the window's height by the text.
class StateBox : public QGroupBox
{
public:
    using QGroupBox::QGroupBox;
    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override { return {QGroupBox::sizeHint().width(), minimumSizeHint().height()}; }
};

// What the site did that the run waits after: its words when they name the site, else why
// it could not be reached.
QString backOffWords(const QString& why)
{
    const QString words = failureWords(why);
    if (words.isEmpty())
        return QStringLiteral("网站出错");
    if (words.startsWith(QStringLiteral("网站")))
        return words.toHtmlEscaped();
    return QStringLiteral("网站无法访问（%1）").arg(words.toHtmlEscaped());
}
}

TrialListPage::TrialListPage(Settings& settings, SessionSlot& sessions, PhraseBook& phrases, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_sessions(sessions)
    , m_phrases(phrases)
{
    setupUi();
    // What another part of the window saves shows here at once.
    connect(&m_settings, &Settings::changed, this, [this](SettingKey key) {
        auto follow = [this, key](SettingKey k, QLineEdit* edit) {
            if (key == k && edit && edit->text() != m_settings.text(k))
                edit->setText(m_settings.text(k));
        };
        follow(Key::ExcludeWords, m_excludeEdit);
        follow(Key::RequireWords, m_requireEdit);
        if (key == Key::RunDelayMs && m_delayEdit && m_delayEdit->text().trimmed().toInt() != m_settings.integer(key))
            m_delayEdit->setText(QString::number(qMax(0, m_settings.integer(key))));
    });
}

TrialListPage::~TrialListPage() = default;

bool TrialListPage::runActive() const
{
    return m_run && m_run->isActive();
}

bool TrialListPage::runWorking() const
{
    return runActive() && !runPaused();
}

bool TrialListPage::pauseAsked() const
{
    return m_run && m_run->pauseAsked() && !runPaused();
}

bool TrialListPage::runPaused() const
{
    // Held while the pause question is open: paused only once it was answered yes.
    return m_run && m_run->state().phase == RunState::Phase::Paused && !m_questionOpen;
}

void TrialListPage::setupUi()
{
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
    if (m_settings.isOn(Key::ExcludeFilterOn)) {
        excludeRow->addWidget(new QLabel(QStringLiteral("申请时排除的关键字:"), advanced));
        m_excludeEdit = new QLineEdit(advanced);
        m_excludeEdit->setText(m_settings.text(Key::ExcludeWords));
        excludeRow->addWidget(m_excludeEdit);
        excludeRow->addWidget(new QLabel(QStringLiteral("<font color='red'>多个关键字以*隔开"), advanced));
        excludeRow->addStretch();
        connect(m_excludeEdit, &QLineEdit::textChanged, this, &TrialListPage::saveExcludeWords);
    }
    if (m_settings.isOn(Key::RequireFilterOn)) {
        requireRow->addWidget(new QLabel(QStringLiteral("只申请关键字的商品:"), advanced));
        m_requireEdit = new QLineEdit(advanced);
        m_requireEdit->setText(m_settings.text(Key::RequireWords));
        requireRow->addWidget(m_requireEdit);
        requireRow->addWidget(new QLabel(QStringLiteral("<font color='red'>多个关键字以*隔开，如为空则申请所有"), advanced));
        requireRow->addStretch();
        connect(m_requireEdit, &QLineEdit::textChanged, this, &TrialListPage::saveRequireWords);
    }
    if (m_settings.isOn(Key::PriceFilterOn)) {
        priceRow->addWidget(new QLabel(QStringLiteral("只申请价格区段的商品:"), advanced));
        m_minPriceEdit = new QLineEdit(advanced);
        m_minPriceEdit->setValidator(new QIntValidator(0, 100000, m_minPriceEdit));
        m_minPriceEdit->setText(m_settings.text(Key::MinPrice));
        priceRow->addWidget(m_minPriceEdit);
        priceRow->addWidget(new QLabel(QStringLiteral("到"), advanced));
        m_maxPriceEdit = new QLineEdit(advanced);
        m_maxPriceEdit->setValidator(new QIntValidator(1, 100000, m_maxPriceEdit));
        m_maxPriceEdit->setText(m_settings.text(Key::MaxPrice));
        priceRow->addWidget(m_maxPriceEdit);
        priceRow->addStretch();
        connect(m_minPriceEdit, &QLineEdit::textChanged, this, [this](const QString& text) { m_settings.set(Key::MinPrice, text); });
        connect(m_maxPriceEdit, &QLineEdit::textChanged, this, [this](const QString& text) { m_settings.set(Key::MaxPrice, text); });
    }
    if (m_settings.isOn(Key::ShowMoreOptions)) {
        m_autoDetectCheck = new QCheckBox(QStringLiteral("申请所有商品后自动检测最新商品"), advanced);
        m_onlyNewestCheck = new QCheckBox(QStringLiteral("只检测最新商品"), advanced);
        for (QCheckBox* box : {m_autoDetectCheck, m_onlyNewestCheck}) {
            box->setStyleSheet(QStringLiteral("QCheckBox{color:blue;font-weight:bold}"));
            optionsRow->addWidget(box, 1);
        }
        connect(m_autoDetectCheck, &QCheckBox::stateChanged, this, &TrialListPage::autoDetectToggled);
        connect(m_onlyNewestCheck, &QCheckBox::stateChanged, this, &TrialListPage::onlyNewestToggled);
    }
    m_pageCountLabel = new TextLine(QStringLiteral("一共采集到%1页").arg(0), advanced);
    m_curPageLabel = new TextLine(QStringLiteral("当前采集第%1页").arg(0), advanced);
    m_curNameLabel = new TextLine(QString::fromUtf8(kNameCaption), advanced);
    // The counts keep their width; the item's name takes the rest.
    for (TextLine* line : {m_pageCountLabel, m_curPageLabel}) {
        line->setMinimumWidth(line->fontMetrics().horizontalAdvance(QStringLiteral("当前采集第0000页")) + 8);
        line->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    progressRow->addWidget(m_pageCountLabel);
    progressRow->addWidget(m_curPageLabel);
    progressRow->addWidget(m_curNameLabel, 1);
    for (QHBoxLayout* row : {excludeRow, requireRow, priceRow, optionsRow, progressRow})
        advancedLayout->addLayout(row);
    left->addWidget(advanced);
    // Made after the settings above it: Tab follows the order widgets are made in.
    m_resultTable = new ResultsTable(this);
    connect(m_resultTable, &ResultsTable::thumbnailsSettled, this, &TrialListPage::thumbnailsSettled);
    left->addWidget(m_resultTable, 16);

    // Under the table: how far the run has come, and whether items it did not apply for show.
    auto* barRow = new QHBoxLayout;
    m_progressBar = new QProgressBar(this);
    m_progressBar->setRange(0, kProgressSteps);
    m_progressBar->setValue(0);
    m_progressBar->setMaximumHeight(m_progressBar->fontMetrics().height() + 6);
    m_showUnappliedCheck = new QCheckBox(QStringLiteral("显示未申请的商品"), this);
    m_showUnappliedCheck->setChecked(true);
    connect(m_showUnappliedCheck, &QCheckBox::toggled, m_resultTable, &ResultsTable::setShowUnapplied);
    barRow->addWidget(m_progressBar, 1);
    barRow->addWidget(m_showUnappliedCheck);
    left->addLayout(barRow);
    m_progressLine = new TextLine(QString(), this);
    left->addWidget(m_progressLine);
    m_progressRefresh.setSingleShot(true);
    m_progressRefresh.setInterval(0);
    connect(&m_progressRefresh, &QTimer::timeout, this, &TrialListPage::refreshProgress);
    m_countdown.setInterval(250);
    connect(&m_countdown, &QTimer::timeout, this, &TrialListPage::tickCountdown);
    m_answerPatience.setSingleShot(true);
    connect(&m_answerPatience, &QTimer::timeout, this, [this] {
        // A pause asked for says so until the item is done; the wait is part of it. While the
        // pause question is open, the person is what the run waits for.
        if (!m_run || m_run->pauseAsked() || m_questionOpen)
            return;
        showSiteSilent();
    });

    // Right column: the state, then filters, categories and sort order, which scroll when the
    // window is lower than the column, so the window keeps its size on small screens.
    auto* rightPane = new QWidget(this);
    auto* right = new QVBoxLayout(rightPane);
    right->setContentsMargins(0, 0, 0, 0);
    auto* stateGroup = new StateBox(QStringLiteral("当前申请状态"), this);
    auto* stateLayout = new QVBoxLayout(stateGroup);
    m_userLabel = new QLabel(QStringLiteral("<font color='red' size=4><B></B></font>"), stateGroup);
    m_stateLabel = new QLabel(QStringLiteral("<font color='red' size=4><B>目前未申请任何商品</B></font>"), stateGroup);
    // A stop shows the site's own words, which may be longer than the column is wide.
    m_stateLabel->setWordWrap(true);
    m_stateLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Room for a stop's two lines (its reason under "申请已停止："), so the box does not jump.
    QFont large = m_stateLabel->font();
    large.setPointSizeF(large.pointSizeF() * 1.2);
    large.setBold(true);
    m_stateLines = 2 * QFontMetrics(large).lineSpacing() + 6;
    m_stateLabel->setMinimumHeight(m_stateLines);
    m_stateLabel->setAlignment(Qt::AlignCenter);
    // Taller when a long reason wraps to more lines at the column's width.
    m_stateLabel->installEventFilter(this);
    stateLayout->addWidget(m_userLabel, 0, Qt::AlignHCenter);
    stateLayout->addWidget(m_stateLabel);

    auto* filterGroup = new QGroupBox(QStringLiteral("过滤申请"), this);
    auto* filterLayout = new QVBoxLayout(filterGroup);
    // Each filter's switch and number come back as the user left them; numbers only.
    auto filterRow = [&](const QString& check, QCheckBox*& box, QLineEdit*& edit, const QString& tail, SettingKey on,
                         SettingKey number) {
        auto* row = new QHBoxLayout;
        box = new QCheckBox(check, filterGroup);
        box->setChecked(m_settings.isOn(on));
        edit = new QLineEdit(m_settings.text(number), filterGroup);
        edit->setValidator(new QIntValidator(0, 999999, edit));
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
        row->addWidget(box);
        row->addWidget(edit);
        row->addWidget(new QLabel(tail, filterGroup));
        filterLayout->addLayout(row);
        connect(box, &QCheckBox::toggled, this, [this, on](bool checked) { m_settings.set(on, checked ? 1 : 0); });
        connect(edit, &QLineEdit::textChanged, this, [this, number](const QString& text) { m_settings.set(number, text); });
    };
    filterRow(QStringLiteral("只采集前"), m_onlyPagesCheck, m_onlyPagesEdit, QStringLiteral("页商品"), Key::PagesOn, Key::Pages);
    filterRow(QStringLiteral("只保留份数"), m_keepCopiesCheck, m_keepCopiesEdit, QStringLiteral("以上商品"), Key::CopiesOn, Key::Copies);
    filterRow(QStringLiteral("只保留人数"), m_keepPeopleCheck, m_keepPeopleEdit, QStringLiteral("以下商品"), Key::PeopleOn, Key::People);
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("申请间隔(毫秒)"), filterGroup));
        m_delayEdit = new QLineEdit(QString::number(qMax(0, m_settings.integer(Key::RunDelayMs))), filterGroup);
        m_delayEdit->setValidator(new QIntValidator(0, 3600000, m_delayEdit));
        m_delayEdit->setFixedWidth(m_delayEdit->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
        row->addWidget(m_delayEdit);
        row->addStretch();
        filterLayout->addLayout(row);
        connect(m_delayEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
            m_settings.set(Key::RunDelayMs, qMax(0, text.trimmed().toInt()));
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
    const RunChoices saved = savedRunChoices(m_settings);
    categories->button(saved.categoryId)->setChecked(true);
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
        combo->addItem(QString::fromUtf8(rows[id].desc));
        combo->addItem(QString::fromUtf8(rows[id].asc));
        combo->setEnabled(id == saved.sortKind - 1);
        if (id == saved.sortKind - 1)
            combo->setCurrentIndex(saved.sortOrder == QLatin1String("2") ? 1 : 0);
        // Only the user's choices from here on: filling the box chooses nothing, and the box
        // of a row not chosen holds its direction until its row is.
        connect(combo, &QComboBox::currentIndexChanged, this, [this, id](int index) {
            if (qBound(1, m_settings.integer(Key::SortKind), 4) == id + 1)
                chooseSortOrder(index);
        });
        sorts->addButton(radio, id);
        row->addWidget(radio, 1);
        row->addWidget(combo, 12);
        sortLayout->addLayout(row);
    }
    sorts->button(saved.sortKind - 1)->setChecked(true);
    connect(sorts, &QButtonGroup::idClicked, this, &TrialListPage::chooseSortKind);
    right->addWidget(sortGroup);

    right->addStretch();
    QScrollArea* rightScroll = ScrollColumn::wrap(rightPane, this);
    // The run's state stays in sight above the part that scrolls.
    auto* rightColumn = new QVBoxLayout;
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->addWidget(stateGroup);
    rightColumn->addWidget(rightScroll, 1);
    columns->addLayout(left, 11);
    columns->addLayout(rightColumn, 2);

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

RunChoices TrialListPage::runChoices() const
{
    // Every field saves as it changes: what the page shows is what the settings hold.
    RunChoices choices = savedRunChoices(m_settings);
    if (m_backoffFirstMs > 0) {
        choices.backoffFirstMs = m_backoffFirstMs;
        choices.backoffMaxMs = m_backoffMaxMs;
    }
    return choices;
}

LiveFilters TrialListPage::liveFilters() const
{
    return savedLiveFilters(m_settings);
}

void TrialListPage::startRun()
{
    // A paused run goes on where it stopped, with its counts and rows.
    if (runPaused()) {
        setState(QString::fromUtf8(kApplying));
        m_progress.paused(false);
        m_run->resume();
        Q_EMIT runActivityChanged();
        return;
    }
    // One run at a time. The button is off while a run is active, so this is a press
    // that slipped through; a confirmed pause still lets the current item finish.
    if (runActive()) {
        setState(QString::fromUtf8(m_run->pauseAsked() ? kRefusedPausing : kRefusedRunning));
        return;
    }
    if (!startRefusal().isEmpty()) {
        MessageRouting::showMessage(QStringLiteral("提示"), Messages::priceRange(), this);
        return;
    }
    runApplications();
}

// A missing, empty or unreadable field counts as 0.
std::pair<int, int> TrialListPage::enteredPriceRange() const
{
    return {m_minPriceEdit ? m_minPriceEdit->text().trimmed().toInt() : 0,
            m_maxPriceEdit ? m_maxPriceEdit->text().trimmed().toInt() : 0};
}

QString TrialListPage::startRefusal() const
{
    if (!m_settings.isOn(Key::PriceFilterOn))
        return QString();
    const auto [min, max] = enteredPriceRange();
    return min >= max ? Messages::priceRangeText() : QString();
}

void TrialListPage::tell(const QString& text)
{
    // Hidden in the notification area, the window says it there rather than in a box
    // behind the desktop.
    if (m_notice && m_notice(text))
        return;
    MessageRouting::showMessage(QStringLiteral("提示"), text, this);
}

void TrialListPage::runApplications()
{
    RunParameters p;
    p.choices = runChoices();
    p.loginUrl = m_settings.loginUrl();
    p.history = Database::forRun();
    p.lockWaitMs = Database::lockWaitMs();
    p.phrase = [this] { return m_phrases.next(); };
    p.live = [this] { return liveFilters(); };
    // The run of the session logged in last; it keeps it to its end.
    m_run = std::make_unique<TrialRun>(m_sessions.current(), std::move(p));
    TrialRun* run = m_run.get();
    connect(run, &TrialRun::runStarted, this, [this](const QString& user) {
        // The run's account is its session's: rows say it, whatever the fields say later.
        m_curUser = user;
        m_userLabel->setText(QStringLiteral("<font size=4 color='red'><B>当前用户:%1</B></font>").arg(user.toHtmlEscaped()));
        // Nothing of the previous run stays: a start that fails must not show its numbers.
        m_pageCountLabel->setText(QStringLiteral("一共采集到%1页").arg(0));
        m_curPageLabel->setText(QStringLiteral("当前采集第%1页").arg(0));
        m_curNameLabel->setText(QString::fromUtf8(kNameCaption));
        m_nameShownNext.clear();
        // Earlier runs' rows stay; this run's come under a line of their own.
        m_resultTable->beginRun(AppClock::now());
        m_progress.start();
        m_timeLabel->setText(timeText(-1));
        setState(QString::fromUtf8(kApplying));
        scheduleProgress();
    });
    connect(run, &TrialRun::stateChanged, this, &TrialListPage::showRunState);
    connect(run, &TrialRun::pageCountKnown, this, [this](int count) {
        m_progress.setPageCount(count);
        scheduleProgress();
    });
    connect(run, &TrialRun::pageStarted, this, [this](int page) {
        m_progress.pageStarted(page);
        scheduleProgress();
    });
    connect(run, &TrialRun::itemStarted, this, [this](int index, int count) {
        m_progress.itemStarted(index, count);
        scheduleProgress();
    });
    connect(run, &TrialRun::itemRead, this, [this](const TrialItem& item) {
        m_nameShownNext = QString::fromUtf8(kNameCaption) + QStringLiteral("：")
            + ResultRows::withoutControls(item.name.isEmpty() ? item.id : item.name);
        scheduleProgress();
    });
    // Rows are added once the run's next request is on its way: the site never waits for
    // the table.
    connect(run, &TrialRun::itemListed, this, [this](const TrialItem& item) {
        m_progress.itemListed();
        queueRow({PendingRow::Listed, item, QString()});
    });
    connect(run, &TrialRun::itemDropped, this, [this](const TrialItem& item, const QString& reason) {
        queueRow({PendingRow::Dropped, item, reason});
    });
    connect(run, &TrialRun::itemLost, this, [this](const TrialItem& item, const QString& why) {
        queueRow({PendingRow::Lost, item, why});
    });
    connect(run, &TrialRun::summaryChanged, this, [this](const RunSummary& s) {
        m_progress.setSummary(s);
        scheduleProgress();
    });
    connect(run, &TrialRun::itemSkipped, this, [this](const TrialItem& item, TrialRun::Skip why) {
        m_progress.itemSkipped();
        const QString text = why == TrialRun::Skip::MetBefore        ? QStringLiteral("本次已处理，跳过 %1")
                             : why == TrialRun::Skip::SentByAnotherRun ? QStringLiteral("其他程序正在申请，跳过 %1")
                                                                       : QStringLiteral("已申请过，跳过 %1");
        m_nameShownNext = text.arg(item.id);
        scheduleProgress();
    });
    connect(run, &TrialRun::ended, this, &TrialListPage::onRunEnded);
    run->start();
    // Start stays off from the press until the run has ended or paused, however it ends.
    Q_EMIT runActivityChanged();
}

void TrialListPage::showRunState(const RunState& state)
{
    using Phase = RunState::Phase;
    using Wait = RunState::Wait;
    // A request that a pause held and that goes on is the same request, with its own limit.
    const bool sameRequest = state.phase == Phase::Pausing
        || (m_shownState.phase == Phase::Pausing && state.phase == m_shownState.finishing);
    m_shownState = state;
    // A quick answer shows nothing; a slow one counts down to the request's limit.
    bool overdue = false;
    if (state.awaitsSite() && state.phase != Phase::LoggingInAgain && !sameRequest) {
        m_answerDeadline = QDeadlineTimer(state.ms);
        m_answerPatienceEnd = QDeadlineTimer(qMin(state.ms, NetLimits::current().answerPatienceMs));
        m_answerPatience.start(int(m_answerPatienceEnd.remainingTime()));
    } else if (state.awaitsSite() && state.phase != Phase::Pausing && state.phase != Phase::LoggingInAgain) {
        // Held by the question past its patience: the count starts as soon as it goes on.
        overdue = m_answerPatienceEnd.hasExpired();
        if (!overdue)
            m_answerPatience.start(int(m_answerPatienceEnd.remainingTime()));
    } else if (!state.awaitsSite()) {
        m_answerPatience.stop();
    }
    // Until the pause question is answered, the state box says that the answer is awaited.
    if (m_questionOpen && state.phase != Phase::Ended) {
        if (state.phase == Phase::Paused)
            addPendingRows();
        return;
    }
    switch (state.phase) {
    case Phase::Idle:
    case Phase::Ended:
        return;
    case Phase::Starting:
    case Phase::ReadingList:
    case Phase::ReadingItem:
    case Phase::Applying:
    case Phase::CheckingSession:
        endCountdown(false);
        setState(QString::fromUtf8(kApplying));
        if (overdue)
            showSiteSilent();
        return;
    case Phase::LoggingInAgain:
        startCountdown(QStringLiteral("登录已失效，正在重新登录，最多再等"), QStringLiteral("秒"), state.ms);
        return;
    case Phase::Waiting:
        switch (state.wait) {
        case Wait::Delay:
            // A short delay is no wait a person needs to see.
            if (state.ms >= 1000)
                startCountdown(QStringLiteral("申请间隔："), QStringLiteral("秒后申请下一件"), state.ms);
            else
                endCountdown();
            return;
        case Wait::BackOff:
            startCountdown(backOffWords(state.words) + QStringLiteral("，"), QStringLiteral("秒后重试"), state.ms);
            return;
        case Wait::SlowDown:
            startCountdown(QStringLiteral("网站：") + state.words.toHtmlEscaped() + QStringLiteral("，"), QStringLiteral("秒后继续"), state.ms);
            return;
        case Wait::Database:
            endCountdown(false);
            setState(stateText(QStringLiteral("申请记录正被另一个程序使用，请稍候")));
            return;
        case Wait::None:
            return;
        }
        return;
    case Phase::Pausing:
        endCountdown(false);
        setState(QString::fromUtf8(kPausing));
        return;
    case Phase::Paused:
        endCountdown(false);
        addPendingRows();
        m_progress.paused(true);
        setState(QString::fromUtf8(kPaused));
        // Nothing is under way: start goes on with this run, pause has nothing to do.
        Q_EMIT runActivityChanged();
        refreshProgress();
        Q_EMIT runEnded(m_run->summary().text());
        return;
    }
}

void TrialListPage::showSiteSilent()
{
    startCountdown(QStringLiteral("网站还没有回应，最多再等"), QStringLiteral("秒"), int(m_answerDeadline.remainingTime()));
}

void TrialListPage::onRunEnded()
{
    TrialRun* run = m_run.get();
    const RunSummary& s = run->summary();
    const QString words = run->endWords();
    endCountdown(false);
    m_answerPatience.stop();
    // The state box keeps the reason until the next run.
    switch (run->end()) {
    case RunEnd::Walked:
        m_progress.finish();
        setState(QString::fromUtf8(kAllDone));
        break;
    case RunEnd::PagesLost:
        m_progress.finish();
        setState(Messages::pagesLost(s.lostPages, s.lostItems));
        break;
    case RunEnd::NoPageCount:
        setState(stateText(QStringLiteral("获取商品页数失败，申请没有开始")));
        tell(Messages::noPageCount());
        break;
    case RunEnd::DailyLimit:
        setState(Messages::dailyLimitReached());
        break;
    case RunEnd::SessionLost:
        setState(stateText(QStringLiteral("申请已停止：<br>登录已失效，重新登录失败")));
        tell(Messages::sessionLost());
        break;
    case RunEnd::PersonNeeded:
        setState(stateText(QStringLiteral("申请已停止：<br>网站要求人工验证，请重新登录")));
        tell(Messages::personNeededRun());
        break;
    case RunEnd::PagesChanged:
        setState(stateText(QStringLiteral("申请已停止：<br>无法读取网站的商品信息，网站页面可能已改版")));
        tell(Messages::pagesChanged());
        break;
    case RunEnd::SiteFailing:
        setState(stateText(QStringLiteral("网站无法访问，申请已停止：<br>%1").arg(failureWords(words).toHtmlEscaped())));
        tell(Messages::siteFailing(failureWords(words)));
        break;
    case RunEnd::SlowedDown:
        setState(stateText(QStringLiteral("申请已停止：<br>网站要求放慢：%1").arg(words.toHtmlEscaped())));
        tell(Messages::slowedDown(words));
        break;
    case RunEnd::AccountRefused:
        // The site's own words: a quota for the day, a ban, ...
        setState(stateText(QStringLiteral("申请已停止：<br>%1").arg(words.toHtmlEscaped())));
        tell(Messages::accountRefused(words));
        break;
    case RunEnd::StoreFailed:
        setState(stateText(QStringLiteral("申请已停止：<br>申请记录无法写入")));
        tell(Messages::historyNotWritten(words));
        break;
    case RunEnd::Abandoned:
    case RunEnd::None:
        break;
    }
    addPendingRows();
    Q_EMIT runActivityChanged();
    m_progress.setSummary(s);
    m_progress.end();
    refreshProgress();
    Q_EMIT runEnded(s.text());
    Q_EMIT runFinished(s, m_stateLabel->text());
}

void TrialListPage::setState(const QString& text)
{
    // The same state again (every request of a run says it applies) costs no layout.
    if (m_stateLabel->text() == text)
        return;
    m_stateLabel->setText(text);
    fitState();
}

void TrialListPage::fitState()
{
    if (m_fittedWidth == m_stateLabel->width() && m_fittedText == m_stateLabel->text())
        return;
    m_fittedWidth = m_stateLabel->width();
    m_fittedText = m_stateLabel->text();
    // A label's height for a width is never below its minimum: measured without it.
    m_stateLabel->setMinimumHeight(0);
    m_stateLabel->setMinimumHeight(qMax(m_stateLines, m_stateLabel->heightForWidth(m_stateLabel->width())));
}

bool TrialListPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_stateLabel && event->type() == QEvent::Resize)
        fitState();
    return QWidget::eventFilter(watched, event);
}

QString TrialListPage::stateText(const QString& words)
{
    // words is inserted as markup, so callers may use <br> but must escape text that comes from
    // the site.
    return QStringLiteral("<font color='red' size=4><B>%1</B></font>").arg(words);
}

// Shows a wait as a number of seconds between two texts, replacing any countdown in progress. Both
// texts end up in stateText, so they must already be fit for rich text.
void TrialListPage::startCountdown(const QString& before, const QString& after, int waitMs)
{
    m_countdownBefore = before;
    m_countdownAfter = after;
    m_countdownEnd = QDeadlineTimer(waitMs);
    // No real second is negative, so the tick that follows writes the text at once and does not
    // wait 250 ms.
    m_countdownShown = -1;
    tickCountdown();
    // Started after the first tick, so a wait of 0 ms, for which that tick shows no number, is
    // still closed by the next one.
    m_countdown.start();
}

void TrialListPage::tickCountdown()
{
    // Time is read from the deadline and not counted in ticks, so late or missed ticks do not
    // stretch the countdown.
    const qint64 left = m_countdownEnd.remainingTime();
    const int seconds = RunProgress::secondsLeft(left);
    if (left <= 0) {
        endCountdown();
        return;
    }
    if (seconds != m_countdownShown) {
        m_countdownShown = seconds;
        setState(stateText(m_countdownBefore + QString::number(seconds) + m_countdownAfter));
    }
}

void TrialListPage::endCountdown(bool applying)
{
    if (!m_countdown.isActive() && m_countdownShown < 0)
        return;
    m_countdown.stop();
    m_countdownShown = -1;
    // The run goes on, unless it ended meanwhile and said why.
    if (applying && runActive() && !m_run->pauseAsked())
        setState(QString::fromUtf8(kApplying));
}

// Gathers many changes into one refresh: while a refresh is pending, further calls return at once,
// and the pending one will draw the newest values.
void TrialListPage::scheduleProgress()
{
    if (m_progressRefresh.isActive())
        return;
    // Before the first refresh a full interval counts as passed, so that one comes without delay.
    // Later, a refresh 30 ms ago gives a delay of 70 ms, and one 250 ms ago gives -150, which is
    // raised to 0.
    const qint64 since = m_sinceProgressRefresh.isValid() ? m_sinceProgressRefresh.elapsed() : kProgressRefreshMs;
    m_progressRefresh.start(int(qBound<qint64>(0, qint64(kProgressRefreshMs) - since, qint64(kProgressRefreshMs))));
}

void TrialListPage::refreshProgress()
{
    m_progressRefresh.stop();
    m_sinceProgressRefresh.start();
    // QProgressBar paints at once when its text changes; here it paints with the rest.
    m_progressBar->setUpdatesEnabled(false);
    m_progressBar->setValue(int(m_progress.fraction() * kProgressSteps));
    m_progressBar->setUpdatesEnabled(true);
    // Everything that says how far the run is changes together.
    m_pageCountLabel->setText(QStringLiteral("一共采集到%1页").arg(m_progress.pageCount()));
    m_curPageLabel->setText(QStringLiteral("当前采集第%1页").arg(m_progress.page()));
    const QString line = m_progress.line();
    m_progressLine->setText(line);
    if (!m_nameShownNext.isEmpty())
        m_curNameLabel->setText(std::exchange(m_nameShownNext, QString()));
    // A label of rich text: set only when its figure changed, it lays out the status bar again.
    const std::optional<qint64> average = m_progress.averageApplicationMs();
    const QString time = timeText(average ? *average : -1);
    if (m_timeLabel->text() != time)
        m_timeLabel->setText(time);
    Q_EMIT progressChanged(runWorking() ? line : QString());
}

void TrialListPage::queueRow(PendingRow row)
{
    m_pendingRows.append(std::move(row));
    if (m_pendingRows.size() == 1)
        LaterCall::afterPending(this, [this] { addPendingRows(); });
}

void TrialListPage::addPendingRows()
{
    const QList<PendingRow> rows = std::exchange(m_pendingRows, {});
    for (const PendingRow& row : rows) {
        switch (row.what) {
        case PendingRow::Listed:
            m_resultTable->addListed(row.item, m_curUser);
            break;
        case PendingRow::Dropped:
            m_resultTable->addDropped(row.item, m_curUser, row.detail);
            break;
        case PendingRow::Lost:
            m_resultTable->addLost(row.item, m_curUser, row.detail);
            break;
        }
    }
}

// Puts a row into the table at once, past the queue and without counting it in m_progress.
void TrialListPage::listItem(const TrialItem& item)
{
    m_resultTable->addListed(item, m_curUser);
}

// Below 0 there is no value and the caption stands alone. Times up to 1000 are given in
// milliseconds and longer ones in seconds with two decimals: 1000 gives 1000毫秒, 1500 gives 1.50秒.
QString TrialListPage::timeText(qint64 t)
{
    if (t < 0)
        return QStringLiteral("<font color='black'><b>%1</b></font>").arg(QString::fromUtf8(kTimeCaption));
    if (t > 1000)
        qDebug() << "usersec" << t / 1000.0;
    qDebug() << "used_msec" << t;
    const QString value = t > 1000 ? QString::number(t / 1000.0, 'f', 2) : QString::number(t);
    const QString unit = t > 1000 ? QStringLiteral("秒") : QStringLiteral("毫秒");
    return QStringLiteral("<font color='black'><b>%1</b></font>").arg(QString::fromUtf8(kTimeCaption))
        + QStringLiteral("<font color='green'><b>%1%2</b></font>").arg(value, unit);
}

// row counts the rows as shown, so sorting or filtering the table changes which item it means.
QPixmap TrialListPage::thumbnailAt(int row) const
{
    return m_resultTable->thumbnailAt(row);
}

bool TrialListPage::thumbnailsPending() const
{
    return m_resultTable->thumbnailsPending();
}

void TrialListPage::pauseRun()
{
    // Outside a run there is nothing to pause.
    if (!runActive() || m_run->pauseAsked() || runPaused())
        return;
    m_progress.questionOpen(true);
    m_questionOpen = true;
    // Nothing more is sent while the person decides: the request under way finishes, a wait
    // is held. The state says that the run waits for the answer, not for the site.
    m_run->requestPause();
    endCountdown(false);
    setState(QString::fromUtf8(kAwaitingAnswer));
    Q_EMIT runActivityChanged();
    const auto answer = QMessageBox::question(nullptr, QStringLiteral("提示"),
                                              QStringLiteral("<font size=5 color=red><B>是否暂停软件申请操作？</B></font>"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    m_questionOpen = false;
    m_progress.questionOpen(false);
    // The run may have ended while the question was open; its end is shown already.
    if (!runActive())
        return;
    // Going on, the run tells its state; paused or still finishing its request, it is shown.
    if (answer != QMessageBox::Yes)
        m_run->resume();
    else
        showRunState(m_run->state());
    Q_EMIT runActivityChanged();
}

void TrialListPage::chooseCategory(int id)
{
    qDebug() << "clickid" << id;
    m_settings.set(Key::CategoryId, id);
}

void TrialListPage::chooseSortKind(int id)
{
    QComboBox* const combos[] = {m_onlineCombo, m_priceCombo, m_copiesCombo, m_popularCombo};
    for (int i = 0; i < 4; ++i)
        combos[i]->setEnabled(i == id);
    // The order is the chosen kind's own box.
    const QString order = combos[id]->currentIndex() == 1 ? QStringLiteral("2") : QStringLiteral("1");
    m_settings.set({{Key::SortKind, id + 1}, {Key::SortOrder, order}});
}

void TrialListPage::chooseSortOrder(int index)
{
    if (index != 0 && index != 1)
        return;
    m_settings.set(Key::SortOrder, index == 1 ? QStringLiteral("2") : QStringLiteral("1"));
}

void TrialListPage::saveExcludeWords(const QString& text)
{
    m_settings.set(Key::ExcludeWords, text);
}

void TrialListPage::saveRequireWords(const QString& text)
{
    m_settings.set(Key::RequireWords, text);
}

// Clearing the other box calls its slot with Unchecked, which fails the test there, so the two
// slots do not call each other endlessly.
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
