#pragma once
// Shared static operations: message box, button look, background colour, text
// between markers, synchronous fetches, and the start-up steps of the main window.
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <functional>

class QPushButton;
class QWidget;

class CommonMiaolu : public QObject
{
    Q_OBJECT
public:
    using MessageSink = std::function<void(const QString& title, const QString& text, QWidget* parent)>;

    // Goes to the test's sink, else to the window's message box, else to the log.
    static void showMessage(const QString& title, const QString& text, QWidget* parent);
    // Widget helpers, defined on the window's side (app/commonwidgets.cpp).
    static void setButtonStyle(QPushButton* button, QSize size);
    static void setBackground(QWidget* widget, int red, int green, int blue);
    static QString getMidString(const QString& source, const QString& startMark, const QString& endMark);
    static QString getWebPage(const QString& url);
    static QPixmap getWebPixmap(const QString& url);
    // The address when it is a web address (http or https with a host), else an empty
    // text: what the site calls a link is shown, written and fetched only then.
    static QString webAddress(const QString& url);
    static bool initFolderRights();

    // Settings (start-up step) and the stored form of passwords.
    static void initConfig();
    static QByteArray encodePasswd(const QString& passwd);
    static QString decodePasswd(const QByteArray& stored);

    // Local database.
    static bool initDatabase();
    static bool openDatabaseIn(const QString& baseFolder);
    static bool openDatabaseAt(const QString& folder);
    static void purgeResults();
    static void clearTable(const QString& table);

    // Ends the process at once with the given status; nothing is torn down.
    [[noreturn]] static void endProcess(int status);

    // Seams: where message boxes go, and where a fatal start-up ends. Tests and the
    // headless program replace them; an empty function restores the default.
    static void setMessageSink(MessageSink sink);
    // How a message is shown when no sink is set: the window's library installs its box.
    static void setMessagePresenter(MessageSink presenter);
    static void setProcessEnd(std::function<void(int)> end);

private:
    CommonMiaolu() = delete;
};
