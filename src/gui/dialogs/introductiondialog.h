#pragma once
#include <QDialog>

class Settings;
#include <QUrl>

class QCheckBox;
class QTextBrowser;

// The introduction: the installed document "explain"; its links open outside the program.
class IntroductionDialog : public QDialog
{
    Q_OBJECT
public:
    explicit IntroductionDialog(Settings& settings, QWidget* parent = nullptr);
    QTextBrowser* browser() const { return m_browser; }
    // "下次不再显示" (null when the document is missing).
    QCheckBox* notAgainBox() const { return m_notAgain; }

public Q_SLOTS:
    void openLink(const QUrl& url);

private:
    QTextBrowser* m_browser = nullptr;
    QCheckBox* m_notAgain = nullptr;
};
