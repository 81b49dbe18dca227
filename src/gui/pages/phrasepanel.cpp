#include "gui/pages/phrasepanel.h"
#include "core/run/phrases.h"
#include "core/settings/settings.h"
#include "gui/pages/phraseeditor.h"
#include "gui/widgets/widgetlook.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kShownDefault = QStringLiteral("在线等");
}

PhrasePanel::PhrasePanel(Settings& settings, PhraseBook& phrases, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_phrases(phrases)
{
    auto* outer = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("导入话语"), this);
    group->setStyleSheet(QStringLiteral("QGroupBox::title{color:white}"));
    outer->addWidget(group);

    auto* rows = new QVBoxLayout(group);
    auto* wordRow = new QHBoxLayout;
    wordRow->addWidget(new QLabel(QStringLiteral("发送话语:"), group));
    m_phraseCombo = new QComboBox(group);
    // As wide as its phrases (within reason); the list that drops down shows them whole.
    m_phraseCombo->setMinimumWidth(75);
    m_phraseCombo->setMaximumWidth(170);
    m_phraseCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A phrase the user picks is the one the next applications send, until changed.
    connect(m_phraseCombo, &QComboBox::activated, this, [this](int index) { m_phrases.choose(m_phraseCombo->itemText(index)); });
    wordRow->addWidget(m_phraseCombo);
    rows->addLayout(wordRow);

    auto* importRow = new QHBoxLayout;
    auto* importButton = new QPushButton(QStringLiteral("导入"), group);
    WidgetLook::setButtonStyle(importButton, QSize(80, 25));
    connect(importButton, &QPushButton::clicked, this, &PhrasePanel::openEditor);
    importRow->addWidget(importButton);
    importRow->addWidget(new QLabel(QStringLiteral("默认为\"在线等\""), group));
    rows->addLayout(importRow);

    const QStringList words = m_settings.list(SettingKey::Phrases);
    m_phraseCombo->addItems(words);
    // Until the user picks one, applications draw from the list.
    m_phrases.setPhrases(words);
    m_phraseCombo->addItem(kShownDefault);
}

void PhrasePanel::openEditor()
{
    auto* editor = new PhraseEditor(m_phrases.phrases(), this);
    // The editor keeps nothing once closed; without this every press would leave one behind.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &PhraseEditor::phrasesSaved, this, &PhrasePanel::setPhrases);
    editor->setWindowTitle(QStringLiteral("导入的内容"));
    editor->show();
}

void PhrasePanel::setPhrases(QStringList wordlist)
{
    if (wordlist.isEmpty())
        return;
    m_phraseCombo->clear();
    m_phraseCombo->addItems(wordlist);
    m_phraseCombo->view()->setMinimumWidth(m_phraseCombo->view()->sizeHintForColumn(0) + 20);
    // A new list is a new choice: applications draw from it again.
    m_phrases.setPhrases(wordlist);
    m_settings.set(SettingKey::Phrases, wordlist, this);
}
