#pragma once
#include <QString>

class QTextBrowser;
class QWidget;

// A borderless browser that only reports clicked links.
QTextBrowser* makeDocumentBrowser(QWidget* parent);
// The UTF-8 text of an installed document; false when it cannot be opened.
bool readInstalledDocument(const QString& name, QString& html);
