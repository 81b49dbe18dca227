#pragma once
#include "core/run/trialitem.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTableView>

class QNetworkAccessManager;
class ResultsModel;
class ResultsFilter;

// The results table of the trial list page: one row for every item a run met and what became
// of it, its picture fetched beside the run, sortable by a click on a header, following the
// end only while the user is there; a menu opens, copies and exports the rows.
class ResultsTable : public QTableView
{
    Q_OBJECT
public:
    enum Column { Name, Thumbnail, Value, Refund, Copies, Applicants, Status, User, Link, ColumnCount };
    // What became of a row's item. Rows after Applied..Failed were not applied for. A
    // Separator opens the rows of a later run.
    enum class Kind { Applied, Already, Refused, Failed, Listed, Filtered, Unreadable, Lost, Separator };

    explicit ResultsTable(QWidget* parent = nullptr);
    ~ResultsTable() override;

    // A new run begins: its rows come under a line of their own ("第2次申请 · 14:05开始"),
    // once it has one and when rows of earlier runs are there. Earlier rows stay.
    void beginRun(const QDateTime& at);
    // An item the run listed, with the site's answer; user is the run's account.
    void addListed(const TrialItem& item, const QString& user);
    // An item a filter dropped (reason as TrialRun::dropReason gives it), or one whose page
    // lacked its details.
    void addDropped(const TrialItem& item, const QString& user, const QString& reason);
    // An item whose page did not come (why as pageFailure gives it).
    void addLost(const TrialItem& item, const QString& user, const QString& why);

    // Rows as shown, in the order shown (run lines too).
    int shownRows() const;
    int totalRows() const;
    QString text(int row, int column) const;
    Kind kindAt(int row) const;
    QPixmap thumbnailAt(int row) const;
    // The link of a shown row, when it is a web address.
    QString linkAt(int row) const;

    // "显示未申请的商品": filtered, unreadable and lost rows are shown.
    void setShowUnapplied(bool show);
    bool showsUnapplied() const;

    bool thumbnailsPending() const { return m_thumbBusy || !m_thumbQueue.isEmpty(); }

    // The shown rows in the fields of the headless program's CSV (the status as the table
    // says it), and that CSV written as UTF-8 with a byte-order mark; false when the file
    // could not be written.
    QList<QStringList> csvRows() const;
    bool exportCsv(const QString& fileName) const;
    // "妙鹿申请-<date>.csv" in the user's documents folder.
    static QString suggestedExportFile(const QDate& day);
    // A name typed without ".csv" gets it.
    static QString withCsvSuffix(const QString& fileName);
    // The selected rows as lines of tab-separated cells, for the clipboard.
    QString selectionText() const;

    static QString statusText(Kind kind, const QString& detail);
    int rowHeight() const;
    // The width a header needs: its text, bold, and the sort mark.
    int headerWidth(int column) const;
    // The status column takes the width the others leave, at least its own.
    void fitStatusColumn();
    static bool applied(Kind kind) { return kind <= Kind::Listed; }

Q_SIGNALS:
    // The last queued picture has arrived (or failed); none is waiting.
    void thumbnailsSettled();

public Q_SLOTS:
    void openLinkAt(const QModelIndex& index);
    void copySelection();
    // Asks for a file (documents folder, today's name) and exports the shown rows there.
    void askExportCsv();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void addRow(const TrialItem& item, const QString& user, Kind kind, const QString& detail);
    // The run lines span the table wherever sorting and filtering put them.
    void spanRunLines();
    // Pictures come after their rows, one at a time beside the run: with the run's own
    // request that is never more than two at the site.
    void queueThumbnail(int sourceRow, const QString& url);
    void nextThumbnail();
    int sourceRow(int shownRow) const;

    ResultsModel* m_model = nullptr;
    ResultsFilter* m_filter = nullptr;
    QNetworkAccessManager* m_thumbManager = nullptr;
    QList<QPair<int, QString>> m_thumbQueue;
    QByteArray m_thumbBody;
    bool m_thumbBusy = false;
    int m_runs = 0;               // runs begun
    int m_runItems = 0;           // rows of the current run
    QDateTime m_runStart;
};
