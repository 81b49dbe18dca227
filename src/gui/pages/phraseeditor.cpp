#include "gui/pages/phraseeditor.h"
#include "gui/widgets/widgetlook.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
const QString kEditorSample = QStringLiteral("在线等*通过后会立即下单");
}

PhraseEditor::PhraseEditor(const QStringList& phrases, QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    WidgetLook::setBackground(this, 255, 255, 255);

    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral(
        "提醒：多个话语请用*分割开比如  <font color='red' ><B>在线等*通过后会立即下单*谢谢亲,会介绍更多客户给亲的哦</B></font>"), this);
    hint->setTextFormat(Qt::RichText);
    layout->addWidget(hint);

    m_phraseEdit = new QTextEdit(this);
    layout->addWidget(m_phraseEdit);

    auto* buttons = new QHBoxLayout;
    auto* sure = new QPushButton(QStringLiteral("确定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    WidgetLook::setButtonStyle(sure, QSize(70, 25));
    WidgetLook::setButtonStyle(cancel, QSize(70, 25));
    sure->setDefault(true);
    connect(sure, &QPushButton::clicked, this, &PhraseEditor::save);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    buttons->addStretch();
    buttons->addWidget(sure);
    buttons->addWidget(cancel);
    buttons->addStretch();
    layout->addLayout(buttons);

    // Plain text: a phrase that looks like markup must stay as typed.
    m_phraseEdit->setPlainText(phrases.isEmpty() ? kEditorSample : phrases.join(QLatin1Char('*')));
}

void PhraseEditor::save()
{
    // Only the ends of the whole text are trimmed; blanks next to a "*" belong to the phrases.
    const QStringList words = m_phraseEdit->toPlainText().trimmed().split(QLatin1Char('*'));
    emit phrasesSaved(words);
    close();
}
