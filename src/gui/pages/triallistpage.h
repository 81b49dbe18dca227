#pragma once
#include "core/run/runpolicy.h"
#include "core/run/trialitem.h"

#include <QElapsedTimer>
#include <QList>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
struct LiveFilters;
struct RunChoices;

// The trial list page: the user's run choices, the results table and the run's labels.
class QNetworkAccessManager;

class TrialListPage : public QWidget
{
    Q_OBJECT
public:
    explicit TrialListPage(QWidget* parent = nullptr);

    void setupUi();
    void initResultTable();

    // The choices a run starts with, and the values it reads again before every item.
    RunChoices runChoices() const;
    LiveFilters liveFilters() const;
    // Appends the row of a listed item and shows the time it took.
    void listItem(const TrialItem& item, const QElapsedTimer& timer);
    static QString timeText(qint64 elapsedMs);

    QTableWidget* resultTable() const { return m_resultTable; }
    // The picture shown in a row (null until it has arrived).
    QPixmap thumbnailAt(int row) const;
    bool thumbnailsPending() const { return m_thumbBusy || !m_thumbQueue.isEmpty(); }
    // The listed rows in the fields of the headless program's CSV, and that CSV written to a
    // file as UTF-8 with a byte-order mark; false when the file could not be written.
    QList<QStringList> resultRows() const;
    bool exportCsv(const QString& fileName) const;

Q_SIGNALS:
    // A run ended or paused; summary is its counts as the window shows them.
    void runEnded(const QString& summary);
    // The same end with the run's counts and what the state box says about it.
    void runFinished(const RunSummary& summary, const QString& endState);
    // The last queued picture has arrived (or failed); none is waiting.
    void thumbnailsSettled();

public Q_SLOTS:
    void startRun();
    void pauseRun();
    void chooseCategory(int id);
    void chooseSortKind(int id);
    void chooseSortOrder(int index);
    void saveExcludeWords(const QString& text);
    void saveRequireWords(const QString& text);
    void autoDetectToggled(int state);
    void onlyNewestToggled(int state);
    void openLinkAt(const QModelIndex& index);
    void askExportCsv();

private:
    void runApplications();
    void addRow(const TrialItem& item, qint64 tookMs);
    void addPendingRows();
    // Pictures come after their rows, one at a time beside the run: with the run's own
    // request that is never more than two at the site.
    void queueThumbnail(const QPersistentModelIndex& cell, const QString& url);
    void nextThumbnail();
    void setState(const QString& text);
    void showResultMenu(const QPoint& pos);

    QLabel* m_timeLabel = nullptr;
    int m_minPrice = 0;
    int m_maxPrice = 0;
    QLineEdit* m_minPriceEdit = nullptr;
    QLineEdit* m_maxPriceEdit = nullptr;
    QString m_curUser;
    QCheckBox* m_autoDetectCheck = nullptr;
    QCheckBox* m_onlyNewestCheck = nullptr;
    QLabel* m_stateLabel = nullptr;
    QLabel* m_userLabel = nullptr;
    QLabel* m_pageCountLabel = nullptr;
    QLabel* m_curPageLabel = nullptr;
    QLabel* m_curNameLabel = nullptr;
    QLineEdit* m_excludeEdit = nullptr;
    QLineEdit* m_requireEdit = nullptr;
    QTableWidget* m_resultTable = nullptr;
    int m_categoryId = 0;
    int m_sortKind = 1;
    QString m_sortOrder = QStringLiteral("1");
    QComboBox* m_onlineCombo = nullptr;
    QComboBox* m_priceCombo = nullptr;
    QComboBox* m_popularCombo = nullptr;
    QComboBox* m_copiesCombo = nullptr;
    QCheckBox* m_onlyPagesCheck = nullptr;
    QLineEdit* m_onlyPagesEdit = nullptr;
    QCheckBox* m_keepCopiesCheck = nullptr;
    QLineEdit* m_keepCopiesEdit = nullptr;
    QCheckBox* m_keepPeopleCheck = nullptr;
    QLineEdit* m_keepPeopleEdit = nullptr;
    QLineEdit* m_delayEdit = nullptr;
    QLabel* m_summaryLabel = nullptr;
    QNetworkAccessManager* m_thumbManager = nullptr;
    QList<QPair<QPersistentModelIndex, QString>> m_thumbQueue;
    QByteArray m_thumbBody;
    bool m_thumbBusy = false;
    QList<QPair<TrialItem, qint64>> m_pendingRows;   // listed, not yet in the table

    friend class TestTrialListPage;
    friend class TestRun;
    friend class TestRunPolicies;
};
