#include "core/settings/settings.h"
#include "core/run/phrases.h"
#include "gui/pages/phraseeditor.h"
#include "gui/pages/phrasepanel.h"
#include "tests/support/testenv.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

namespace {
// The entry the box shows as default. It is not the phrase drawPhrase puts into an empty list,
// which has one more character, "在线等哦".
const QString kShownDefault = QStringLiteral("在线等");
// What the editor opens with when there are no phrases. Confirmed unchanged, it becomes two
// phrases, split at the star.
const QString kEditorSample = QStringLiteral("在线等*通过后会立即下单");

// Returns the first child of type T whose text matches exactly, or null, so a changed label shows
// up as a null pointer at the caller.
template <class T>
T* withText(QWidget* parent, const QString& text)
{
    const auto children = parent->findChildren<T*>();
    for (T* child : children) {
        if (child->text() == text)
            return child;
    }
    return nullptr;
}

// Reads the box as the user sees it, including a default entry that is not part of g_phrases.
QStringList comboItems(const PhrasePanel& panel)
{
    const auto* combo = panel.findChild<QComboBox*>();
    QStringList items;
    for (int n = 0; n < combo->count(); ++n)
        items << combo->itemText(n);
    return items;
}

// The variant is invalid when the key is absent, which tells "never stored" from a stored list.
QVariant storedWords(const QString& file)
{
    QSettings settings(file, QSettings::IniFormat);
    return settings.value(QStringLiteral("daoru/word"));
}

QByteArray fileBytes(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
}

class TestPhrases : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<PhraseBook> book;

    // A start of the window: the settings read afresh, the phrases of that start.
    void restart(QStringList before = {})
    {
        settings = std::make_unique<Settings>(env->settingsFile());
        book = std::make_unique<PhraseBook>(std::move(before));
    }

    // The settings object is written out when it is destroyed at the end of this method, so a
    // panel constructed afterwards finds the list.
    void storeWords(const QStringList& words)
    {
        QSettings settings(env->settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("daoru/word"), words);
    }

    // Presses the panel's import button and returns the editor it opened.
    PhraseEditor* openEditor(PhrasePanel& panel)
    {
        // Several editors can be open under one panel, so the ones already there are noted and the
        // new one is whichever is not among them. This relies on the click returning while the
        // editor is open.
        const auto before = panel.findChildren<PhraseEditor*>();
        QPushButton* import = withText<QPushButton>(&panel, QStringLiteral("导入"));
        if (!import)
            return nullptr;
        import->click();
        for (PhraseEditor* editor : panel.findChildren<PhraseEditor*>()) {
            if (!before.contains(editor))
                return editor;
        }
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>(true);
        restart();
    }
    void cleanup()
    {
        book.reset();
        settings.reset();
        env.reset();
    }

    void firstStartWithoutKey()
    {
        restart({QStringLiteral("from before")});
        PhrasePanel panel(*settings, *book);
        panel.show();

        QCOMPARE(comboItems(panel), QStringList{kShownDefault});
        QVERIFY(book->phrases().isEmpty());
        QVERIFY(panel.findChild<QComboBox*>()->width() >= 75);   // as wide as its phrases, at least this
        auto* group = panel.findChild<QGroupBox*>();
        QVERIFY(group);
        QCOMPARE(group->title(), QStringLiteral("导入话语"));
        QCOMPARE(group->styleSheet(), QStringLiteral("QGroupBox::title{color:white}"));
        QVERIFY(withText<QLabel>(&panel, QStringLiteral("发送话语:")));
        QVERIFY(withText<QLabel>(&panel, QStringLiteral("默认为\"在线等\"")));
        QPushButton* import = withText<QPushButton>(&panel, QStringLiteral("导入"));
        QVERIFY(import);
        QCOMPARE(import->size(), QSize(80, 25));
        QCOMPARE(import->objectName(), QStringLiteral("okButton"));

        PhraseEditor* editor = openEditor(panel);
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        QVERIFY(!editor->isModal());
        QCOMPARE(editor->windowTitle(), QStringLiteral("导入的内容"));
        QVERIFY(!(editor->windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(editor->palette().color(QPalette::Window), QColor(255, 255, 255));
        QCOMPARE(editor->findChild<QTextEdit*>()->toPlainText(), kEditorSample);
        QVERIFY(withText<QLabel>(editor, QStringLiteral(
            "提醒：多个话语请用*分割开比如  <font color='red' ><B>在线等*通过后会立即下单*谢谢亲,会介绍更多客户给亲的哦</B></font>")));
        for (const char* label : {"确定", "取消"}) {
            QPushButton* button = withText<QPushButton>(editor, QString::fromUtf8(label));
            QVERIFY(button);
            QCOMPARE(button->size(), QSize(70, 25));
        }
        editor->close();
    }

    void confirm_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("sample unchanged") << kEditorSample
                                          << QStringList{QStringLiteral("在线等"), QStringLiteral("通过后会立即下单")};
        QTest::newRow("one phrase") << QStringLiteral("谢谢亲") << QStringList{QStringLiteral("谢谢亲")};
        // Trimming leaves an empty text, and splitting that gives a list of one empty phrase, not
        // an empty list.
        QTest::newRow("blanks only") << QStringLiteral("  \n\t ") << QStringList{QString()};
        QTest::newRow("two stars in a row") << QStringLiteral("a**b")
                                            << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
        QTest::newRow("trailing star") << QStringLiteral("a*b*")
                                       << QStringList{QStringLiteral("a"), QStringLiteral("b"), QString()};
        // Blanks beside a star belong to the phrases: "a * b" becomes "a " and " b".
        QTest::newRow("blanks around star") << QStringLiteral("a * b")
                                            << QStringList{QStringLiteral("a "), QStringLiteral(" b")};
        QTest::newRow("line breaks next to star") << QStringLiteral("a\n*\nb")
                                                  << QStringList{QStringLiteral("a\n"), QStringLiteral("\nb")};
        // Trimming comes before splitting: the text becomes "a b *c", then "a b " and "c", so the
        // blank before the star stays.
        QTest::newRow("only the ends trimmed") << QStringLiteral(" \n a b *c \n")
                                               << QStringList{QStringLiteral("a b "), QStringLiteral("c")};
        QTest::newRow("default written by the user") << QStringLiteral("在线等*好评")
                                                     << QStringList{kShownDefault, QStringLiteral("好评")};
        // Commas, quotes, "=", ";" and a leading "@" have a meaning in the QSettings file
        // notation, so these phrases must come back from the file unchanged.
        QTest::newRow("characters the file notation escapes")
            << QStringLiteral("a, b*\"q\"*x=y;z*@Invalid()*<b>bold</b>")
            << QStringList{QStringLiteral("a, b"), QStringLiteral("\"q\""), QStringLiteral("x=y;z"),
                           QStringLiteral("@Invalid()"), QStringLiteral("<b>bold</b>")};
    }

    void confirm()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);

        PhrasePanel panel(*settings, *book);
        panel.show();
        QPointer<PhraseEditor> editor = openEditor(panel);
        QVERIFY(editor);
        QSignalSpy sent(editor.data(), &PhraseEditor::phrasesSaved);
        editor->findChild<QTextEdit*>()->setPlainText(typed);
        withText<QPushButton>(editor, QStringLiteral("确定"))->click();

        QCOMPARE(book->phrases(), expected);
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(0).toStringList(), expected);
        QCOMPARE(comboItems(panel), expected);
        QVERIFY(!editor->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(editor.isNull());

        // The file keeps the list beside the shipped keys, and the next start loads it.
        QCOMPARE(storedWords(env->settingsFile()).toStringList(), expected);
        QVERIFY(fileBytes(env->settingsFile()).contains("[daoru]"));
        QSettings file(env->settingsFile(), QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("show/title")).toString(), QStringLiteral("麦丘自动试用软件V2.8"));

        restart();
        PhrasePanel nextStart(*settings, *book);
        QCOMPARE(book->phrases(), expected);
        QCOMPARE(comboItems(nextStart), expected + QStringList{kShownDefault});
    }

    void reopenShowsJoinedList()
    {
        const QStringList words{QStringLiteral("a "), QString(), QStringLiteral(" b\nc"), QStringLiteral("谢谢")};
        storeWords(words);
        restart();
        PhrasePanel panel(*settings, *book);
        QCOMPARE(book->phrases(), words);
        QCOMPARE(comboItems(panel), words + QStringList{kShownDefault});

        PhraseEditor* editor = openEditor(panel);
        QVERIFY(editor);
        QCOMPARE(editor->findChild<QTextEdit*>()->toPlainText(), QStringLiteral("a ** b\nc*谢谢"));
        withText<QPushButton>(editor, QStringLiteral("确定"))->click();

        QCOMPARE(book->phrases(), words);
        QCOMPARE(comboItems(panel), words);
        QCOMPARE(storedWords(env->settingsFile()).toStringList(), words);
    }

    void cancelChangesNothing_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("取消") << true;
        QTest::newRow("title bar close") << false;
    }

    void cancelChangesNothing()
    {
        QFETCH(bool, byButton);
        storeWords({QStringLiteral("x")});
        const QByteArray before = fileBytes(env->settingsFile());
        restart();
        PhrasePanel panel(*settings, *book);
        PhraseEditor* editor = openEditor(panel);
        QVERIFY(editor);
        QSignalSpy sent(editor, &PhraseEditor::phrasesSaved);
        editor->findChild<QTextEdit*>()->setPlainText(QStringLiteral("new*words"));
        if (byButton)
            withText<QPushButton>(editor, QStringLiteral("取消"))->click();
        else
            editor->close();

        QCOMPARE(sent.count(), 0);
        QCOMPARE(book->phrases(), QStringList{QStringLiteral("x")});
        QCOMPARE(comboItems(panel), (QStringList{QStringLiteral("x"), kShownDefault}));
        QCOMPARE(fileBytes(env->settingsFile()), before);
    }

    void eachPressOpensAnotherEditor()
    {
        PhrasePanel panel(*settings, *book);
        panel.show();
        PhraseEditor* first = openEditor(panel);
        PhraseEditor* second = openEditor(panel);
        QVERIFY(first && second && first != second);
        QVERIFY(first->isVisible());
        QVERIFY(second->isVisible());

        // Each editor confirms on its own; the later confirmation wins.
        first->findChild<QTextEdit*>()->setPlainText(QStringLiteral("one"));
        second->findChild<QTextEdit*>()->setPlainText(QStringLiteral("two"));
        withText<QPushButton>(second, QStringLiteral("确定"))->click();
        withText<QPushButton>(first, QStringLiteral("确定"))->click();
        QCOMPARE(book->phrases(), QStringList{QStringLiteral("one")});
        QCOMPARE(storedWords(env->settingsFile()).toStringList(), QStringList{QStringLiteral("one")});
    }

    void emptyListIsNotShownOrStored()
    {
        PhrasePanel panel(*settings, *book);
        panel.setPhrases(QStringList());
        QCOMPARE(comboItems(panel), QStringList{kShownDefault});
        QVERIFY(!storedWords(env->settingsFile()).isValid());
    }

    void drawPhrase_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QStringList>("after");

        const QStringList several{QStringLiteral("a"), QStringLiteral("b"), QString()};
        QTest::newRow("empty list gets the default") << QStringList() << QStringList{QStringLiteral("在线等哦")};
        // A list with one empty phrase is not an empty list, so no default replaces it and the
        // empty phrase is drawn.
        QTest::newRow("one empty phrase") << QStringList{QString()} << QStringList{QString()};
        QTest::newRow("one phrase") << QStringList{QStringLiteral("谢谢")} << QStringList{QStringLiteral("谢谢")};
        QTest::newRow("several") << several << several;
    }

    void drawPhrase()
    {
        QFETCH(QStringList, list);
        QFETCH(QStringList, after);

        QSet<QString> drawn;
        for (int n = 0; n < 300; ++n) {
            // The "::" is needed, as the plain name would find this test method instead of the
            // function under test.
            const QString phrase = ::drawPhrase(list);
            QVERIFY(after.contains(phrase));
            drawn.insert(phrase);
        }
        // The function changes the list it is given: an empty one holds the default afterwards,
        // the others stay as they were.
        QCOMPARE(list, after);
        // Three phrases missed in 300 fair draws has a chance of about 1e-52.
        QCOMPARE(drawn.size(), QSet<QString>(after.cbegin(), after.cend()).size());
    }

    // A phrase picked in the combo box is what every next application sends, until the user
    // picks again or imports a new list; the box is wide enough for its phrases.
    void chosenPhraseHolds()
    {
        PhrasePanel panel(*settings, *book);
        const QString longPhrase = QStringLiteral("谢谢亲，期待您的好评和试用报告");
        panel.setPhrases({QStringLiteral("谢谢"), longPhrase});
        auto* combo = panel.findChild<QComboBox*>();
        QVERIFY(combo);
        QVERIFY(book->chosen().isEmpty());
        Q_EMIT combo->activated(1);
        QCOMPARE(book->chosen(), longPhrase);
        for (int n = 0; n < 20; ++n)
            QCOMPARE(book->next(), longPhrase);
        QVERIFY(combo->sizeHint().width() > 75);
        panel.setPhrases({QStringLiteral("新的")});
        QVERIFY(book->chosen().isEmpty());
        QCOMPARE(book->next(), QStringLiteral("新的"));
    }
};

// Widgets need a QApplication, which this main function creates. The moc include after it is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestPhrases)
#include "test_phrases.moc"
