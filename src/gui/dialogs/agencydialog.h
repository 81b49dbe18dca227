#pragma once
#include <QDialog>
#include <QUrl>

class QTextBrowser;

// The agency cooperation page: the installed document "daili".
class AgencyDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AgencyDialog(QWidget* parent = nullptr);
    QTextBrowser* browser() const { return m_browser; }

public Q_SLOTS:
    void openLink(const QUrl& url);

private:
    QTextBrowser* m_browser = nullptr;
};
