#include <QWebEnginePage>
#include <QWebEngineView>

// The browser view of the login handed to a person (gui/pages/handoffwindow), loaded with it.
// page: the session's QWebEnginePage, which stays the session's.
extern "C" Q_DECL_EXPORT QWidget* miaolu_create_engine_view(QObject* page, QWidget* parent)
{
    auto* view = new QWebEngineView(parent);
    if (auto* shown = qobject_cast<QWebEnginePage*>(page))
        view->setPage(shown);
    return view;
}
