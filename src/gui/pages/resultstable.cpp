#include "gui/pages/resultstable.h"
#include "core/base/latercall.h"
#include "core/base/messagerouting.h"
#include "core/net/netlimits.h"
#include "core/net/webaddress.h"
#include "core/platform/openurl.h"
#include "core/run/resultrows.h"
#include "core/run/runpolicy.h"
#include "core/run/trialrun.h"
#include "gui/widgets/linkopener.h"

#include <QAbstractProxyModel>
#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QRegularExpression>
#include <QUrl>
#include <vector>

namespace {
// The row numbers, as wide as the largest needs: the rows are numbered in the order the run
// met them, so the largest has as many digits as the count of all rows, whatever is sorted or
// hidden. Qt's own measure reads up to two hundred sections again each time a row comes, which
// a long run pays for at every item.
class RowNumberHeader final : public QHeaderView
{
public:
    explicit RowNumberHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}

    QSize sizeHint() const override
    {
        // The view's model is the filter, whose own count leaves out hidden rows, so the count is
        // taken from the model behind it.
        const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model());
        const int all = proxy && proxy->sourceModel() ? proxy->sourceModel()->rowCount() : count();
        if (all == 0)
            return QHeaderView::sizeHint();
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.section = 0;
        // A string of zeros stands for the widest number: 1234 rows give "0000", and the width
        // changes only when the count gains a digit.
        option.text = QString(QString::number(all).size(), QLatin1Char('0'));
        // Measured bold, as Qt measures a section (a selected row's number is bold).
        QFont bold = font();
        bold.setBold(true);
        option.fontMetrics = QFontMetrics(bold);
        const QSize section = style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
        return QSize(section.width(), defaultSectionSize());
    }
};

// Sorting has a role of its own so that number columns compare as numbers: 9 comes before 10,
// which the displayed texts would put the other way round.
constexpr int kSortRole = Qt::UserRole;

const char* const kHeaders[] = {"商品名称", "缩略图", "商品价值", "返还金额", "试用份数", "申请人数", "申请状态", "用户", "商品链接"};
// The least each column gets; a header needs room for its text and the sort mark besides.
// The status takes what is left: the site's words are what a person reads there.
const int kWidths[] = {140, 60, 58, 58, 58, 58, 160, 65, 120};

struct Row
{
    TrialItem item;       // texts without control characters; a run line's caption is its name
    QString user;
    ResultsTable::Kind kind;
    QString status;       // as the status column says it
    QString link;         // a web address, or empty
    QPixmap picture;
    int run = 1;          // the run that met it, from 1
    int number = 0;       // its place in its run, from 1 (0: a run line)
};

bool isRunLine(const Row& r)
{
    return r.kind == ResultsTable::Kind::Separator;
}

// A sum of money as the table shows it: two decimals (".40" is 0.40, "920" is 920.00); a text
// that is no plain number stays as the site wrote it.
QString money(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral("^\\s*(\\d*)(?:\\.(\\d*))?\\s*$"));
    const QRegularExpressionMatch m = plain.match(text);
    if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()))
        return text;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? QString::number(value, 'f', 2) : text;
}

// A number the site wrote ("12.50", "300份"): its leading digits, for sorting.
double leadingNumber(const QString& text)
{
    qsizetype end = 0;
    while (end < text.size() && (text.at(end).isDigit() || text.at(end) == QLatin1Char('.')))
        ++end;
    // "12.50" gives 12.5 and "300份" gives 300. A text that does not start with a digit gives 0, as
    // does one that is no valid number, such as "1.2.3".
    return text.left(end).toDouble();
}

// The link column elides in the middle, so both the site and the item's number stay visible.
class LinkDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base class fills in the text, font and colours first; after that the elide mode
        // alone is changed for this column.
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
    }
};
}

class ResultsModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // A valid parent is a cell, and cells of a flat table have no children, hence 0.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(ResultsTable::ColumnCount);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ResultsTable::ColumnCount)
            return QString::fromUtf8(kHeaders[section]);
        // Each run's rows are numbered from 1, in the order it met them.
        if (orientation == Qt::Vertical && role == Qt::DisplayRole && section >= 0 && section < int(rows.size())) {
            const Row& r = rows[size_t(section)];
            return isRunLine(r) ? QString() : QString::number(r.number);
        }
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    // The text of a cell, shared by display, tooltip and sorting. An item without a name is shown
    // by its id, and the thumbnail column has no text.
    QString cell(const Row& r, int column) const
    {
        switch (column) {
        case ResultsTable::Name: return r.item.name.isEmpty() ? r.item.id : r.item.name;
        case ResultsTable::Value: return r.item.value;
        case ResultsTable::Refund: return r.item.refund;
        case ResultsTable::Copies: return r.item.copies;
        case ResultsTable::Applicants: return r.item.applicants;
        case ResultsTable::Status: return r.status;
        case ResultsTable::User: return r.user;
        case ResultsTable::Link: return r.link;
        default: return QString();
        }
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(rows.size()))
            return QVariant();
        const Row& r = rows[size_t(index.row())];
        const int column = index.column();
        if (isRunLine(r)) {
            switch (role) {
            case Qt::DisplayRole:
            case Qt::ToolTipRole:
                return column == ResultsTable::Name ? r.item.name : QVariant();
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
            case Qt::ForegroundRole:
                return QColor(30, 100, 180);
            case Qt::BackgroundRole:
                return QColor(232, 242, 252);
            default:
                return QVariant();
            }
        }
        switch (role) {
        case Qt::DisplayRole:
            if (column == ResultsTable::Value || column == ResultsTable::Refund)
                return money(cell(r, column));
            return cell(r, column);
        case Qt::ToolTipRole:
            // The sums as the site wrote them; the export keeps them so too.
            if (column == ResultsTable::Name || column == ResultsTable::Status || column == ResultsTable::Link
                || column == ResultsTable::Value || column == ResultsTable::Refund)
                return cell(r, column);
            return QVariant();
        case Qt::DecorationRole:
            if (column == ResultsTable::Thumbnail && !r.picture.isNull())
                return r.picture;
            return QVariant();
        case Qt::TextAlignmentRole:
            // Sums line up on their decimal point.
            if (column == ResultsTable::Value || column == ResultsTable::Refund)
                return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        case Qt::ForegroundRole:
            if (!ResultsTable::applied(r.kind))
                return QColor(150, 150, 150);   // not applied for: greyed
            if (column != ResultsTable::Status)
                return QVariant();
            if (r.kind == ResultsTable::Kind::Failed)
                return QColor(200, 30, 30);
            if (r.kind == ResultsTable::Kind::Refused)
                return QColor(190, 100, 0);
            return QColor(0, 0, 255);
        case kSortRole:
            switch (column) {
            case ResultsTable::Thumbnail: return index.row();
            case ResultsTable::Value:
            case ResultsTable::Refund:
            case ResultsTable::Copies:
            case ResultsTable::Applicants: return leadingNumber(cell(r, column));
            default: return cell(r, column);
            }
        default:
            return QVariant();
        }
    }

    void append(Row row)
    {
        // The new row's index is the count before the insertion. The vector may grow only between
        // beginInsertRows() and endInsertRows(); otherwise the filter's mapping would no longer
        // fit the rows.
        const int r = int(rows.size());
        beginInsertRows(QModelIndex(), r, r);
        rows.push_back(std::move(row));
        endInsertRows();
    }
    // Takes a model row, not a shown one. Reporting the decoration role alone tells listeners that
    // the texts of the cell are unchanged.
    void pictureCame(int row, const QPixmap& picture)
    {
        rows[size_t(row)].picture = picture;
        const QModelIndex cell = index(row, ResultsTable::Thumbnail);
        Q_EMIT dataChanged(cell, cell, {Qt::DecorationRole});
    }

    std::vector<Row> rows;
};

// Filtered, unreadable and lost rows only while "显示未申请的商品" is ticked.
class ResultsFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setShowUnapplied(bool show)
    {
        // Filtering again visits the rows of the whole model, so an unchanged setting returns
        // early.
        if (show == showUnapplied)
            return;
        showUnapplied = show;
        invalidateFilter();
    }

    bool showUnapplied = true;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex&) const override
    {
        if (showUnapplied)
            return true;
        const Row& r = static_cast<const ResultsModel*>(sourceModel())->rows[size_t(sourceRow)];
        return isRunLine(r) || ResultsTable::applied(r.kind);
    }
    // A header sorts within each run: the runs keep their order, each under its line.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        const auto* model = static_cast<const ResultsModel*>(sourceModel());
        const Row& a = model->rows[size_t(left.row())];
        const Row& b = model->rows[size_t(right.row())];
        // Descending, Qt asks lessThan(right, left): these answers keep runs ascending.
        const bool ascending = sortOrder() == Qt::AscendingOrder;
        if (a.run != b.run)
            return ascending ? a.run < b.run : a.run > b.run;
        if (isRunLine(a) != isRunLine(b))
            return ascending ? isRunLine(a) : isRunLine(b);
        return QSortFilterProxyModel::lessThan(left, right);
    }
};

ResultsTable::ResultsTable(QWidget* parent)
    : QTableView(parent)
{
    m_model = new ResultsModel(this);
    m_filter = new ResultsFilter(this);
    m_filter->setSourceModel(m_model);
    m_filter->setSortRole(kSortRole);
    m_filter->setSortLocaleAware(true);
    setModel(m_filter);
    setItemDelegateForColumn(Link, new LinkDelegate(this));

    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A narrow window scrolls to the user and link columns.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrap(false);
    // Tab reaches the table; the keys move through its rows and Ctrl+C copies them.
    setFocusPolicy(Qt::StrongFocus);
    setTabKeyNavigation(false);

    QHeaderView* header = horizontalHeader();
    header->setFixedHeight(25);
    header->setStyleSheet(QStringLiteral(
        "QHeaderView::section {background-color:rgb(169,208,241);color: black;font-weight:bold;color:rgb(40,40,40);}"));
    header->ensurePolished();
    header->setSortIndicatorShown(true);
    for (int c = 0; c < int(std::size(kWidths)); ++c)
        setColumnWidth(c, qMax(kWidths[c], headerWidth(c)));
    // The link elides in its middle; the status column takes the room the others leave, and
    // never less than its own (the table scrolls sideways then).
    header->setStretchLastSection(false);
    connect(header, &QHeaderView::sectionResized, this, [this](int section) {
        if (section != Status)
            fitStatusColumn();
    });
    // Rows keep the order the run met them until a header is clicked; a third click brings
    // that order back.
    header->setSortIndicatorClearable(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(true);
    // A fixed row height: no row is measured when it comes, and the pictures fit it.
    setVerticalHeader(new RowNumberHeader(this));
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeight());

    connect(this, &QAbstractItemView::doubleClicked, this, &ResultsTable::openLinkAt);
    connect(m_filter, &QAbstractItemModel::layoutChanged, this, &ResultsTable::spanRunLines);
    connect(m_filter, &QAbstractItemModel::modelReset, this, &ResultsTable::spanRunLines);
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first) {
        // Rows that come at the end move no run line.
        if (m_runs > 1 && (m_filter->sortColumn() >= 0 || first < m_filter->rowCount() - 1
                           || isRunLine(m_model->rows[size_t(sourceRow(first))])))
            spanRunLines();
    });
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (m_runs > 1)
            spanRunLines();
    });
}

void ResultsTable::spanRunLines()
{
    clearSpans();
    for (int shown = 0; shown < m_filter->rowCount(); ++shown)
        if (isRunLine(m_model->rows[size_t(sourceRow(shown))]))
            setSpan(shown, 0, 1, ColumnCount);
}

void ResultsTable::beginRun(const QDateTime& at)
{
    ++m_runs;
    m_runItems = 0;
    m_runStart = at;
}

ResultsTable::~ResultsTable() = default;

void ResultsTable::fitStatusColumn()
{
    int others = 0;
    for (int c = 0; c < ColumnCount; ++c)
        if (c != Status)
            others += columnWidth(c);
    const int width = qMax(qMax(kWidths[Status], headerWidth(Status)), viewport()->width() - others);
    if (columnWidth(Status) != width)
        setColumnWidth(Status, width);
}

void ResultsTable::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    fitStatusColumn();
}

int ResultsTable::headerWidth(int column) const
{
    // As the header's style measures a section, bold, with the sort mark shown.
    QHeaderView* header = horizontalHeader();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.orientation = Qt::Horizontal;
    option.section = column;
    option.text = QString::fromUtf8(kHeaders[column]);
    option.sortIndicator = QStyleOptionHeader::SortDown;
    QFont bold = header->font();
    bold.setBold(true);
    option.fontMetrics = QFontMetrics(bold);
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
}

int ResultsTable::rowHeight() const
{
    // Low enough for eight rows in a window on a small screen, high enough for a picture.
    return qMax(24, fontMetrics().height() + 8);
}

QString ResultsTable::statusText(Kind kind, const QString& detail)
{
    switch (kind) {
    case Kind::Applied:
    case Kind::Already:
    case Kind::Refused:
    case Kind::Listed:
        return detail;
    case Kind::Failed:
        return detail.isEmpty() ? QStringLiteral("失败") : QStringLiteral("失败：") + failureWords(detail);
    case Kind::Filtered:
    case Kind::Unreadable:
        return TrialRun::dropText(detail);
    case Kind::Lost:
        return QStringLiteral("未读取：") + failureWords(detail);
    case Kind::Separator:
        break;
    }
    return detail;
}

void ResultsTable::addListed(const TrialItem& item, const QString& user)
{
    // The defaults serve an item for which nothing was sent: it stays Listed with its own status
    // text. A failed one swaps that text for the failure reason, which statusText() then words.
    Kind kind = Kind::Listed;
    QString detail = item.status;
    switch (item.answer) {
    case TrialItem::Answer::Applied: kind = Kind::Applied; break;
    case TrialItem::Answer::Already: kind = Kind::Already; break;
    case TrialItem::Answer::Refused: kind = Kind::Refused; break;
    case TrialItem::Answer::Failed:
        kind = Kind::Failed;
        detail = item.failure;
        break;
    case TrialItem::Answer::NotSent: break;
    }
    addRow(item, user, kind, detail);
}

void ResultsTable::addDropped(const TrialItem& item, const QString& user, const QString& reason)
{
    // The reason is compared as an exact key, so its spelling must stay equal to what the caller
    // passes. Other reasons count as filtered.
    addRow(item, user, reason == QLatin1String("shangpin_info_has_empty_soquit") ? Kind::Unreadable : Kind::Filtered, reason);
}

void ResultsTable::addLost(const TrialItem& item, const QString& user, const QString& why)
{
    addRow(item, user, Kind::Lost, why);
}

void ResultsTable::addRow(const TrialItem& item, const QString& user, Kind kind, const QString& detail)
{
    Row row;
    row.item = item;
    for (QString* field : {&row.item.id, &row.item.name, &row.item.value, &row.item.refund, &row.item.copies,
                           &row.item.applicants, &row.item.status})
        *field = ResultRows::withoutControls(*field);
    row.user = ResultRows::withoutControls(user);
    row.kind = kind;
    row.status = ResultRows::withoutControls(statusText(kind, detail));
    // Links come from the site: only web addresses are shown and opened.
    row.link = webAddress(item.link);
    // The user follows the newest row only while looking at the end, and only in the order
    // the run met the rows.
    const QScrollBar* bar = verticalScrollBar();
    const bool follow = m_filter->sortColumn() < 0 && bar->value() >= bar->maximum();

    // A later run's first row comes under its line.
    const int run = qMax(1, m_runs);
    if (m_runItems == 0 && !m_model->rows.empty()) {
        Row line;
        line.kind = Kind::Separator;
        line.run = run;
        line.item.name = QStringLiteral("第%1次申请 · %2开始").arg(run).arg(m_runStart.time().toString(QStringLiteral("HH:mm")));
        m_model->append(std::move(line));
    }
    row.run = run;
    row.number = ++m_runItems;
    const int r = int(m_model->rows.size());
    qDebug() << "all_rows" << r;
    m_model->append(std::move(row));
    const QString thumbnail = webAddress(item.thumbnail);
    if (!thumbnail.isEmpty() && applied(kind))
        queueThumbnail(r, thumbnail);
    if (follow)
        scrollToBottom();
}

int ResultsTable::shownRows() const
{
    return m_filter->rowCount();
}

int ResultsTable::totalRows() const
{
    return int(m_model->rows.size());
}

// A shown row out of range gives an invalid index, which maps to row -1. The getters below test
// for that before they touch the vector.
int ResultsTable::sourceRow(int shownRow) const
{
    return m_filter->mapToSource(m_filter->index(shownRow, 0)).row();
}

QString ResultsTable::text(int row, int column) const
{
    return m_filter->index(row, column).data(Qt::DisplayRole).toString();
}

ResultsTable::Kind ResultsTable::kindAt(int row) const
{
    const int r = sourceRow(row);
    // Lost is the answer for a row that does not exist, so callers that need to tell the two apart
    // must check the range themselves.
    return r < 0 ? Kind::Lost : m_model->rows[size_t(r)].kind;
}

QPixmap ResultsTable::thumbnailAt(int row) const
{
    const int r = sourceRow(row);
    return r < 0 ? QPixmap() : m_model->rows[size_t(r)].picture;
}

QString ResultsTable::linkAt(int row) const
{
    const int r = sourceRow(row);
    return r < 0 ? QString() : m_model->rows[size_t(r)].link;
}

void ResultsTable::setShowUnapplied(bool show)
{
    m_filter->setShowUnapplied(show);
}

bool ResultsTable::showsUnapplied() const
{
    return m_filter->showUnapplied;
}

void ResultsTable::queueThumbnail(int sourceRow, const QString& url)
{
    // The model row is stored because sorting or filtering can move the shown row while the
    // picture is still waiting.
    m_thumbQueue.append({sourceRow, url});
    nextThumbnail();
}

void ResultsTable::nextThumbnail()
{
    if (m_thumbBusy || m_thumbQueue.isEmpty())
        return;
    const auto [row, url] = m_thumbQueue.takeFirst();
    if (!m_thumbManager)
        m_thumbManager = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_thumbManager->get(request);
    m_thumbBusy = true;
    m_thumbBody.clear();
    const NetLimits::Limits& limits = NetLimits::current();
    NetLimits::bound(reply, limits.pixmapFetchMs, limits.pixmapMaxBytes, &m_thumbBody);
    connect(reply, &QNetworkReply::finished, this, [this, reply, row = row] {
        reply->deleteLater();
        const QByteArray body = NetLimits::wasCut(reply) ? QByteArray() : std::exchange(m_thumbBody, {});
        m_thumbBody.clear();
        // A picture comes back with the run's next page: that page is read first.
        LaterCall::afterPending(this, [this, row, body] {
            QPixmap picture;
            if (!body.isEmpty())
                picture.loadFromData(body);
            if (!picture.isNull())
                m_model->pictureCame(row, picture.scaled(200, rowHeight() - 4, Qt::KeepAspectRatio, Qt::FastTransformation));
            m_thumbBusy = false;
            nextThumbnail();
            if (!thumbnailsPending())
                Q_EMIT thumbnailsSettled();
        });
    });
}

void ResultsTable::openLinkAt(const QModelIndex& index)
{
    if (!index.isValid() || index.column() != Link)
        return;
    const QString link = linkAt(index.row());
    if (!link.isEmpty())
        LinkOpener::open(QUrl(link), window(), ExternalUrl::kWebSchemes);
}

QString ResultsTable::selectionText() const
{
    QList<int> shown;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        shown << index.row();
    std::sort(shown.begin(), shown.end());
    QStringList lines;
    for (int row : shown) {
        if (kindAt(row) == Kind::Separator)
            continue;
        QStringList cells;
        for (int c = 0; c < ColumnCount; ++c) {
            if (c != Thumbnail)
                cells << text(row, c);
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

void ResultsTable::copySelection()
{
    const QString text = selectionText();
    // With nothing selected the clipboard keeps what it had.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void ResultsTable::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex at = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (at.isValid() && !selectionModel()->isRowSelected(at.row(), QModelIndex()))
        selectRow(at.row());
    QMenu menu(this);
    QAction* open = menu.addAction(QStringLiteral("打开链接"));
    const QString link = at.isValid() ? linkAt(at.row()) : QString();
    open->setEnabled(!link.isEmpty());
    QAction* copy = menu.addAction(QStringLiteral("复制"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(selectionModel()->hasSelection());
    menu.addSeparator();
    QAction* exportAction = menu.addAction(QStringLiteral("导出CSV…"));
    exportAction->setEnabled(shownRows() > 0);
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == open)
        LinkOpener::open(QUrl(link), window(), ExternalUrl::kWebSchemes);
    else if (chosen == copy)
        copySelection();
    else if (chosen == exportAction)
        askExportCsv();
}

void ResultsTable::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        const QString link = linkAt(currentIndex().row());
        if (!link.isEmpty())
            LinkOpener::open(QUrl(link), window(), ExternalUrl::kWebSchemes);
        return;
    }
    QTableView::keyPressEvent(event);
}

QString ResultsTable::suggestedExportFile(const QDate& day)
{
    // The desktop's documents folder; where it does not exist (a desktop without one), the
    // home folder, never the folder the program runs in.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("妙鹿申请-%1.csv").arg(day.toString(Qt::ISODate)));
}

// "list" becomes "list.csv" and "list.txt" becomes "list.txt.csv", while "list.CSV" stays as it is
// because case is ignored. An empty name stays empty instead of turning into ".csv".
QString ResultsTable::withCsvSuffix(const QString& fileName)
{
    if (fileName.isEmpty() || QFileInfo(fileName).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
        return fileName;
    return fileName + QStringLiteral(".csv");
}

void ResultsTable::askExportCsv()
{
    QFileDialog dialog(this, QStringLiteral("导出CSV"), suggestedExportFile(QDate::currentDate()),
                       QStringLiteral("CSV (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Qt's own dialog adds the suffix while the user types; the name is checked again below.
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString file = withCsvSuffix(dialog.selectedFiles().constFirst());
    if (!exportCsv(file)) {
        MessageRouting::showMessage(QStringLiteral("提示"),
                                    QStringLiteral("<font color='red' size=4><B>无法写入文件 %1</B></font>").arg(file.toHtmlEscaped()),
                                    this);
        return;
    }
    MessageRouting::showMessage(QStringLiteral("提示"),
                                QStringLiteral("<font size=4><B>已导出%1行到 %2</B></font>")
                                    .arg(csvRows().size())
                                    .arg(QDir::toNativeSeparators(file).toHtmlEscaped()),
                                this);
}

QList<QStringList> ResultsTable::csvRows() const
{
    QList<QStringList> rows;
    for (int shown = 0; shown < shownRows(); ++shown) {
        const Row& r = m_model->rows[size_t(sourceRow(shown))];
        if (isRunLine(r))
            continue;
        TrialItem item = r.item;
        item.status = r.status;
        rows << ResultRows::fieldsOf(item, r.user);
    }
    return rows;
}

bool ResultsTable::exportCsv(const QString& fileName) const
{
    // QSaveFile writes to a temporary file and puts it in place of the target on commit(). After a
    // short write commit() is not reached, so a file already there keeps its old content.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The byte-order mark makes spreadsheet programs read the file as UTF-8.
    const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + ResultRows::csv(csvRows()).toUtf8();
    return file.write(bytes) == bytes.size() && file.commit();
}
