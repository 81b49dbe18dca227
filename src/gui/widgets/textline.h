#pragma once
#include <QString>
#include <QWidget>

// One line of plain text that changes often while a run goes (the item's name, the progress
// line). Unlike a label, a new text never asks the window to lay itself out again: the line
// keeps its height, takes the width it is given and elides what does not fit; the whole
// text is its tool tip.
class TextLine : public QWidget
{
    Q_OBJECT
public:
    explicit TextLine(const QString& text = QString(), QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};
