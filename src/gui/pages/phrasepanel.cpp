#include "gui/pages/phrasepanel.h"
#include "core/base/commonservices.h"
#include "core/settings/settingsfile.h"
#include "core/base/globals.h"
#include "core/settings/settingskeys.h"

#include <QComboBox>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
const QString kShownDefault = QStringLiteral("在线等");
const QString kEditorSample = QStringLiteral("在线等*通过后会立即下单");
}

CSendWord::CSendWord(QWidget* parent) : QWidget(parent)
{
    g_daorun_huayu_list.clear();

    auto* outer = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("导入话语"), this);
    group->setStyleSheet(QStringLiteral("QGroupBox::title{color:white}"));
    outer->addWidget(group);

    auto* rows = new QVBoxLayout(group);
    auto* wordRow = new QHBoxLayout;
    wordRow->addWidget(new QLabel(QStringLiteral("发送话语:"), group));
    m_wordCombo = new QComboBox(group);
    m_wordCombo->setFixedWidth(75);
    wordRow->addWidget(m_wordCombo);
    rows->addLayout(wordRow);

    auto* importRow = new QHBoxLayout;
    auto* importButton = new QPushButton(QStringLiteral("导入"), group);
    CommonMiaolu::setButtonStyle(importButton, QSize(80, 25));
    connect(importButton, &QPushButton::clicked, this, &CSendWord::sltDaoRun);
    importRow->addWidget(importButton);
    importRow->addWidget(new QLabel(QStringLiteral("默认为\"在线等\""), group));
    rows->addLayout(importRow);

    QStringList words;
    {
        const auto settings = openSettingsFile();
        settings->beginGroup(QLatin1String(Keys::PhraseGroup));
        words = settings->value(QLatin1String(Keys::PhraseKey)).toStringList();
    }
    m_wordCombo->addItems(words);
    g_daorun_huayu_list = words;
    // Display only: applications draw from the list, never from the combo box.
    m_wordCombo->addItem(kShownDefault);
}

void CSendWord::sltDaoRun()
{
    auto* editor = new CSendWordDlg(this);
    // The editor keeps nothing once closed; without this every press would leave one behind.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &CSendWordDlg::sigSendWord, this, &CSendWord::sltSendWord);
    editor->setWindowTitle(QStringLiteral("导入的内容"));
    editor->show();
}

void CSendWord::sltSendWord(QStringList wordlist)
{
    if (wordlist.isEmpty())
        return;
    m_wordCombo->clear();
    m_wordCombo->addItems(wordlist);

    const auto settings = openSettingsFile();
    settings->beginGroup(QLatin1String(Keys::PhraseGroup));
    settings->setValue(QLatin1String(Keys::PhraseKey), wordlist);
    settings->endGroup();
    ConfigMiaolu::commitSave(*settings, this);
}

CSendWordDlg::CSendWordDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    CommonMiaolu::setBackground(this, 255, 255, 255);

    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral(
        "提醒：多个话语请用*分割开比如  <font color='red' ><B>在线等*通过后会立即下单*谢谢亲,会介绍更多客户给亲的哦</B></font>"), this);
    hint->setTextFormat(Qt::RichText);
    layout->addWidget(hint);

    m_wordEdit = new QTextEdit(this);
    layout->addWidget(m_wordEdit);

    auto* buttons = new QHBoxLayout;
    auto* sure = new QPushButton(QStringLiteral("确定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    CommonMiaolu::setButtonStyle(sure, QSize(70, 25));
    CommonMiaolu::setButtonStyle(cancel, QSize(70, 25));
    connect(sure, &QPushButton::clicked, this, &CSendWordDlg::sltSureWord);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    buttons->addStretch();
    buttons->addWidget(sure);
    buttons->addWidget(cancel);
    buttons->addStretch();
    layout->addLayout(buttons);

    qDebug() << "g_daorun_huayu_list" << g_daorun_huayu_list;

    // Plain text: a phrase that looks like markup must stay as typed.
    m_wordEdit->setPlainText(g_daorun_huayu_list.isEmpty() ? kEditorSample
                                                           : g_daorun_huayu_list.join(QLatin1Char('*')));
}

void CSendWordDlg::sltSureWord()
{
    // Only the ends of the whole text are trimmed; blanks next to a "*" belong to the phrases.
    const QStringList words = m_wordEdit->toPlainText().trimmed().split(QLatin1Char('*'));
    g_daorun_huayu_list = words;
    emit sigSendWord(words);
    close();
}
