#include "gui/pages/phrasepanel.h"
#include "core/base/globals.h"
#include "core/run/phrases.h"
#include "core/settings/settingsfile.h"
#include "core/settings/settingsstore.h"
#include "core/settings/settingskeys.h"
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

PhrasePanel::PhrasePanel(QWidget* parent) : QWidget(parent)
{
    g_phrases.clear();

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
    connect(m_phraseCombo, &QComboBox::activated, this, [this](int index) { choosePhrase(m_phraseCombo->itemText(index)); });
    wordRow->addWidget(m_phraseCombo);
    rows->addLayout(wordRow);

    auto* importRow = new QHBoxLayout;
    auto* importButton = new QPushButton(QStringLiteral("导入"), group);
    WidgetLook::setButtonStyle(importButton, QSize(80, 25));
    connect(importButton, &QPushButton::clicked, this, &PhrasePanel::openEditor);
    importRow->addWidget(importButton);
    importRow->addWidget(new QLabel(QStringLiteral("默认为\"在线等\""), group));
    rows->addLayout(importRow);

    QStringList words;
    {
        const auto settings = openSettingsFile();
        settings->beginGroup(QLatin1String(Keys::PhraseGroup));
        words = settings->value(QLatin1String(Keys::PhraseKey)).toStringList();
    }
    m_phraseCombo->addItems(words);
    g_phrases = words;
    // Until the user picks one, applications draw from the list.
    m_phraseCombo->addItem(kShownDefault);
    choosePhrase(QString());
}

void PhrasePanel::openEditor()
{
    auto* editor = new PhraseEditor(this);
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
    choosePhrase(QString());

    const auto settings = openSettingsFile();
    settings->beginGroup(QLatin1String(Keys::PhraseGroup));
    settings->setValue(QLatin1String(Keys::PhraseKey), wordlist);
    settings->endGroup();
    SettingsFile::commitSave(*settings, this);
}
