#pragma once
#include <QDialog>
#include <QUrl>

class QTextBrowser;

// The introduction: the installed document "explain"; its links open outside the program.
class IntroductionDialog : public QDialog
{
    Q_OBJECT
public:
    explicit IntroductionDialog(QWidget* parent = nullptr);
    QTextBrowser* browser() const { return m_browser; }

public Q_SLOTS:
    void openLink(const QUrl& url);

private:
    QTextBrowser* m_browser = nullptr;
};
