/*
 * Lays out the window's title and three buttons on a bar of fixed height and turns presses into
 * signals. It never minimises, maximises or closes the window itself: whoever listens does that
 * and reports the new state back through setMaximised.
 */
#include "gui/shell/titlebar.h"
#include "gui/widgets/imagebutton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

TitleBar::TitleBar(QWidget* parent)
    : QWidget(parent)
{
    m_minButton = new ImageButton(this);
    m_minButton->setImageName(QStringLiteral("icon/sysButton/min"));
    m_minButton->setToolTip(QStringLiteral("最小化"));
    m_maxButton = new ImageButton(this);
    // Needs the button made just above, since it sets its first icon and tool tip.
    setMaximised(false);
    connect(m_maxButton, &ImageButton::clicked, this, &TitleBar::maximiseToggled);
    m_closeButton = new ImageButton(this);
    m_closeButton->setImageName(QStringLiteral("icon/sysButton/close"));
    m_closeButton->setToolTip(QStringLiteral("关闭"));
    // Both buttons share this signal and then send their own, in connection order: a press on
    // close gives minimiseRequested first, then closeClicked.
    connect(m_minButton, &ImageButton::clicked, this, &TitleBar::minimiseRequested);
    connect(m_closeButton, &ImageButton::clicked, this, &TitleBar::minimiseRequested);
    connect(m_minButton, &ImageButton::clicked, this, &TitleBar::minimiseClicked);
    connect(m_closeButton, &ImageButton::clicked, this, &TitleBar::closeClicked);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setStyleSheet(QStringLiteral("color:white;"));
    // The title comes from the settings file: shown as it stands, never as markup.
    m_titleLabel->setTextFormat(Qt::PlainText);

    auto* row = new QHBoxLayout;
    row->addWidget(m_titleLabel);
    // Takes up the spare width, which keeps the buttons at the right edge.
    row->addStretch();
    row->addWidget(m_minButton, 0, Qt::AlignTop);
    row->addWidget(m_maxButton, 0, Qt::AlignTop);
    row->addWidget(m_closeButton, 0, Qt::AlignTop);
    row->setSpacing(0);
    row->setContentsMargins(12, 0, 5, 0);

    auto* outer = new QVBoxLayout(this);
    outer->addLayout(row);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);

    setFixedHeight(20);
}

// Other mouse buttons go on to the base class.
void TitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        Q_EMIT maximiseToggled();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

// Changes only the button's look and emits nothing, so calling it on a window state change can't
// start a loop.
void TitleBar::setMaximised(bool maximised)
{
    m_maxButton->setImageName(maximised ? QStringLiteral("icon/sysButton/restore") : QStringLiteral("icon/sysButton/max"));
    m_maxButton->setToolTip(maximised ? QStringLiteral("还原") : QStringLiteral("最大化"));
}

void TitleBar::setTitle(const QString& text)
{
    m_titleLabel->setText(text);
}
