#pragma once
#include "core/run/runpolicy.h"
#include "core/run/runprogress.h"
#include "core/run/trialrun.h"
#include "core/run/trialitem.h"

#include <QDeadlineTimer>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>

class PhraseBook;
class QButtonGroup;
class SessionSlot;
class Settings;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class ResultsTable;
class TextLine;
class TrialRun;
struct LiveFilters;
struct RunChoices;

// The trial list page: the user's run choices, the results table and what the run shows
// while it goes (state, progress, counts, the time per application).
class TrialListPage : public QWidget
{
    Q_OBJECT
public:
    TrialListPage(Settings& settings, SessionSlot& sessions, PhraseBook& phrases, QWidget* parent = nullptr);
    ~TrialListPage() override;

    void setupUi();

    // The choices a run starts with, and the values it reads again before every item.
    RunChoices runChoices() const;
    // The waits after failures in a row, for a test that can't spend minutes on them.
    void setBackoffForTesting(int firstMs, int maxMs)
    {
        m_backoffFirstMs = firstMs;
        m_backoffMaxMs = maxMs;
    }
    LiveFilters liveFilters() const;
    // Appends the row of a listed item.
    void listItem(const TrialItem& item);
    // The caption with the mean time of an application (none yet: below 0).
    static QString timeText(qint64 averageMs);

    // Why startRun() would refuse the choices as they stand (a price range whose end is not
    // above its start); empty when a run can start from them.
    QString startRefusal() const;

    ResultsTable* resultTable() const { return m_resultTable; }
    // The run of the last start (null before the first); it stays after its end.
    TrialRun* run() const { return m_run.get(); }
    // A run began and has not ended (it may be paused).
    bool runActive() const;
    bool runPaused() const;
    // A run is under way: active and not paused.
    bool runWorking() const;
    // A pause was asked for and the run finishes its request first.
    bool pauseAsked() const;
    // The picture shown in a row (null until it has arrived).
    QPixmap thumbnailAt(int row) const;
    bool thumbnailsPending() const;

    // Where a message of the run goes first: returns true when it was said (the window,
    // hidden, says it in the notification area); otherwise it is a box.
    void setNotice(std::function<bool(const QString& text)> notice) { m_notice = std::move(notice); }

Q_SIGNALS:
    // A run ended or paused; summary is its counts as the window shows them.
    void runEnded(const QString& summary);
    // The same end with the run's counts and what the state box says about it.
    void runFinished(const RunSummary& summary, const QString& endState);
    // The last queued picture has arrived (or failed); none is waiting.
    void thumbnailsSettled();
    // The run's progress line; empty once no run is active.
    void progressChanged(const QString& line);
    // A run began, was asked to pause, paused, went on or ended: what is offered changes.
    void runActivityChanged();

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

private:
    // The price range as the two fields hold it.
    std::pair<int, int> enteredPriceRange() const;

    struct PendingRow
    {
        enum What { Listed, Dropped, Lost } what;
        TrialItem item;
        QString detail;   // the filter's reason, or why the page did not come
    };

    void runApplications();
    void showRunState(const RunState& state);
    // The request under way has been unanswered past the patience: its limit counts down.
    void showSiteSilent();
    void onRunEnded();
    void queueRow(PendingRow row);
    void addPendingRows();
    void setState(const QString& text);
    // The state box as high as its text's lines at its width, two at least.
    void fitState();
    bool eventFilter(QObject* watched, QEvent* event) override;
    static QString stateText(const QString& words);
    void tell(const QString& text);
    // A wait the state box counts down: before, the seconds left, after.
    void startCountdown(const QString& before, const QString& after, int waitMs);
    void tickCountdown();
    void endCountdown(bool applying = true);
    // The bar and the line follow the run once per pass of the event loop.
    void scheduleProgress();
    void refreshProgress();

    QLabel* m_timeLabel = nullptr;
    QLineEdit* m_minPriceEdit = nullptr;
    QLineEdit* m_maxPriceEdit = nullptr;
    QString m_curUser;
    QCheckBox* m_autoDetectCheck = nullptr;
    QCheckBox* m_onlyNewestCheck = nullptr;
    QLabel* m_stateLabel = nullptr;
    int m_stateLines = 0;           // the height of two lines of the state
    int m_fittedWidth = -1;         // the state's text and width its height was fitted to
    QString m_fittedText;
    QLabel* m_userLabel = nullptr;
    TextLine* m_pageCountLabel = nullptr;
    TextLine* m_curPageLabel = nullptr;
    TextLine* m_curNameLabel = nullptr;
    QString m_nameShownNext;   // the item the run is at, shown with the next progress refresh
    QLineEdit* m_excludeEdit = nullptr;
    QLineEdit* m_requireEdit = nullptr;
    ResultsTable* m_resultTable = nullptr;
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
    QProgressBar* m_progressBar = nullptr;
    TextLine* m_progressLine = nullptr;
    QCheckBox* m_showUnappliedCheck = nullptr;
    RunProgress m_progress;
    int m_backoffFirstMs = 0;   // 0: the run's own
    int m_backoffMaxMs = 0;
    QTimer m_progressRefresh;
    QElapsedTimer m_sinceProgressRefresh;
    QTimer m_countdown;
    QTimer m_answerPatience;       // a request of the run unanswered this long shows its wait
    QDeadlineTimer m_answerDeadline;
    QDeadlineTimer m_answerPatienceEnd;
    RunState m_shownState;         // the run's state as last shown
    QDeadlineTimer m_countdownEnd;
    QString m_countdownBefore;
    QString m_countdownAfter;
    int m_countdownShown = -1;
    QList<PendingRow> m_pendingRows;   // met by the run, not yet in the table
    std::function<bool(const QString&)> m_notice;
    Settings& m_settings;
    SessionSlot& m_sessions;
    PhraseBook& m_phrases;
    std::unique_ptr<TrialRun> m_run;
    bool m_questionOpen = false;   // the pause question waits for its answer

    friend class TestTrialListPage;
    friend class TestRun;
    friend class TestRunPolicies;
    friend class TestWindowRun;
};
