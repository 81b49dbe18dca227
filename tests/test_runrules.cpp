// The run's reading rules: addresses, page count, status text and filters.
#include "core/judges/applyanswer.h"
#include "core/judges/itempage.h"
#include "core/judges/listpage.h"
#include "core/run/trialrun.h"
#include "core/session/websession.h"

#include <QtTest>

// Qt Test runs the private slots as tests. A slot ending in _data is no test itself: it fills the
// table for the slot it is named after, which then runs once per row. QFETCH takes a column by
// name and type, and QTEST compares a value with the named column, so a column renamed or retyped
// in one slot has to change in the other too. The rules are called as static functions, so no
// state passes from row to row.
class TestRunRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fillTemplate_data()
    {
        QTest::addColumn<QString>("tpl");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<int>("category");
        QTest::addColumn<int>("sortKind");
        QTest::addColumn<QString>("filled");
        // %1 takes the direction, %2 the category and %3 the sort kind. pg=1 is no placeholder: it
        // comes out of fillTemplate unchanged, and pageAddress puts the page number there.
        const QString tpl = QStringLiteral("http://h/list-1.html?type=1&order=%1&cate=%2&sort=%3&pg=1");
        // Category 0 means all categories and leaves cate= empty instead of writing a 0; the next
        // row shows 9 written as a number.
        QTest::newRow("all categories") << tpl << "2" << 0 << 3 << "http://h/list-1.html?type=1&order=2&cate=&sort=3&pg=1";
        QTest::newRow("one category") << tpl << "1" << 9 << 1 << "http://h/list-1.html?type=1&order=1&cate=9&sort=1&pg=1";
        // %20, %2C and %3D begin like the placeholders %2 and %3. Replacing every bare %2 with
        // category 5 would turn ids=1%2C2 into ids=15C2, so the character behind the digit has to
        // be looked at.
        QTest::newRow("escapes beside the placeholders")
            << "http://h/list-1.html?kw=a%20b&ids=1%2C2&eq=%3D&order=%1&cate=%2&sort=%3&pg=1" << "1" << 5 << 2
            << "http://h/list-1.html?kw=a%20b&ids=1%2C2&eq=%3D&order=1&cate=5&sort=2&pg=1";
        // %1 is followed by a percent sign and is filled with 2, the %2C behind it stays, and the
        // last %2 becomes 7: 2%2C7. The lower-case escape %3d stays as well, while the %3 right
        // after it becomes 4.
        QTest::newRow("escape right behind a placeholder")
            << "http://h/l?order=%1%2C%2&x=%3d%3" << "2" << 7 << 4 << "http://h/l?order=2%2C7&x=%3d4";
        // A value is never read again as a placeholder.
        QTest::newRow("value that looks like a placeholder") << "http://h/l?a=%1&b=%2&c=%3" << "%2" << 5 << 1
                                                           << "http://h/l?a=%2&b=5&c=1";
        // A lone percent sign and the unused number %4 stay. In %%3 the first sign stays and %3
        // becomes 3, which leaves %3 in the result; it is not read a second time.
        QTest::newRow("other percent signs") << "http://h/l?a=%1&p=100%&q=%4&r=%%3" << "1" << 0 << 3
                                             << "http://h/l?a=1&p=100%&q=%4&r=%3";
    }
    void fillTemplate()
    {
        QFETCH(QString, tpl);
        QFETCH(QString, direction);
        QFETCH(int, category);
        QFETCH(int, sortKind);
        // All values go in with one call. Chained QString::arg calls would take the direction "%2"
        // from the table for a placeholder and put the category there.
        QTEST(ListPage::fillTemplate(tpl, direction, category, sortKind), "filled");
    }

    void pageAddress_data()
    {
        QTest::addColumn<QString>("filled");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("address");
        QTest::newRow("page 2") << "http://h/l?order=1&pg=1" << 2 << "http://h/l?order=1&pg=2";
        // The address is already filled here, so %1F is an escape and no placeholder. Just the
        // number behind pg= changes, from 1 to 12.
        QTest::newRow("escapes stay") << "http://h/l?kw=a%20b&x=%1F&pg=1" << 12 << "http://h/l?kw=a%20b&x=%1F&pg=12";
        // Without pg= there is nowhere to put the number: the address comes back as it was, and
        // nothing is appended.
        QTest::newRow("no page number") << "http://h/l?order=1" << 3 << "http://h/l?order=1";
    }
    void pageAddress()
    {
        QFETCH(QString, filled);
        QFETCH(int, page);
        QTEST(ListPage::pageAddress(filled, page), "address");
    }

    // siteUrl joins root and path with one slash between them, whether or not the root ends in
    // one. An empty path gives the root with its slash.
    void siteUrl_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("address");
        QTest::newRow("root with /") << "http://h:81/" << "123.html" << "http://h:81/123.html";
        QTest::newRow("root without /") << "http://h:81" << "123.html" << "http://h:81/123.html";
        QTest::newRow("folder without /") << "http://h/shop" << "123.html" << "http://h/shop/123.html";
        QTest::newRow("folder with /") << "http://h/shop/" << "Home/Apply" << "http://h/shop/Home/Apply";
        QTest::newRow("application") << "http://h" << "Home/Apply" << "http://h/Home/Apply";
        QTest::newRow("empty path: the root") << "http://h" << "" << "http://h/";
        // The path is appended, not resolved as a reference; resolved, the part before the colon
        // would count as a scheme and the result would leave the site.
        QTest::newRow("colon stays in the path") << "http://h/" << "javascript:alert(1)" << "http://h/javascript:alert(1)";
        // As a URL reference, a path beginning with // names a host. Here the slashes at its front
        // are dropped and evil.example ends up as a folder on h.
        QTest::newRow("no other host") << "http://h/" << "//evil.example/x.html" << "http://h/evil.example/x.html";
    }
    void siteUrl()
    {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QTEST(WebSession::siteUrl(root, path).toString(), "address");
    }

    void decodeEntities_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("as the view shows it") << "A &amp; B <c>" << "A & B <c>";
        // Both spellings of the same name decode to one text, so bare angle brackets must pass
        // through untouched.
        QTest::newRow("as the site sends it") << "A &amp; B &lt;c&gt;" << "A & B <c>";
        QTest::newRow("quotes") << "&quot;q&quot; &#39;x&#39; &apos;y&apos;" << "\"q\" 'x' 'y'";
        QTest::newRow("no-break space") << "Pro&nbsp;Max" << "Pro Max";
        // 20320 is 0x4F60, the first character; 0x597D is the second and 0x21 the exclamation
        // mark. The x of a hex number may be of either case.
        QTest::newRow("decimal and hex") << "&#20320;&#x597D;&#X21;" << QStringLiteral("你好!");
        // 0x1F600 lies above 0xFFFF and takes two UTF-16 units in a QString, so it can't be stored
        // as a single QChar.
        QTest::newRow("beyond the basic plane") << "&#x1F600;" << QString::fromUcs4(U"\U0001F600");
        // &amp;lt; gives &lt; and stops there. A second pass over the result would turn it into an
        // angle bracket.
        QTest::newRow("decoded once") << "&amp;lt; &amp;amp;" << "&lt; &amp;";
        // What is not a complete, known entity comes back letter for letter: a missing semicolon,
        // an unknown name, no digits, wrong digits, or a number too large for 32 bits.
        QTest::newRow("unknown or unfinished stay") << "&copy2 &foo; & x &#; &#xZZ; &#99999999999; &amp" << "&copy2 &foo; & x &#; &#xZZ; &#99999999999; &amp";
        // Well-formed numbers that name no valid character give one U+FFFD each: zero, a
        // surrogate, and two values above 0x10FFFF. The far longer number in the row above stays
        // as text instead.
        QTest::newRow("invalid code points") << "&#0;&#xD800;&#x110000;&#9999999;" << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD");
        QTest::newRow("plain text") << "128.00" << "128.00";
    }
    void decodeEntities()
    {
        QFETCH(QString, text);
        QTEST(ItemPage::decodeEntities(text), "decoded");
    }

    void pageCount_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("limit");
        QTest::addColumn<QString>("limitText");
        QTest::addColumn<int>("count");
        // The number behind the slash is the total, 37; the 7 before it must not be taken for it.
        const QString pager = QStringLiteral("<div class=\"pager\"><span>7</span>/<span>37</span></div>");
        QTest::newRow("pager") << pager << false << "1000" << 37;
        // The limit text is trimmed, and the smaller number wins: 5 of 37 here, 37 when the limit
        // is 1000.
        QTest::newRow("limit 5") << pager << true << " 5 " << 5;
        QTest::newRow("limit above count") << pager << true << "1000" << 37;
        // With the limit switched on, 0 and an empty field both mean no pages; an empty field does
        // not mean "no limit".
        QTest::newRow("limit 0") << pager << true << "0" << 0;
        QTest::newRow("limit empty") << pager << true << "" << 0;
        QTest::newRow("no pager") << "<html>nothing</html>" << false << "" << 0;
        QTest::newRow("total not a number") << "<span>1</span>/<span>x</span></div>" << false << "" << 0;
        // The total is recognised by the closing tags behind it as well: without the </div> these
        // spans are no pager, and the count is 0.
        QTest::newRow("no closing") << "<span>1</span>/<span>37</span>" << false << "" << 0;
        QTest::newRow("empty page") << "" << false << "" << 0;
    }
    void pageCount()
    {
        QFETCH(QString, html);
        QFETCH(bool, limit);
        QFETCH(QString, limitText);
        // Two steps in one check: pagerTotal reads the total from the page, 0 when there is none,
        // and pagesToWalk then applies the user's limit to it.
        QTEST(ListPage::pagesToWalk(ListPage::pagerTotal(html), limit, limitText), "count");
    }

    void replyState_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("state");
        QTest::newRow("accepted") << QByteArray(R"({"Result":true,"Message":"申请成功"})") << "申请成功";
        // A refusal because of an earlier application has a state of its own, told by its message,
        // as Result is false for the next row too, which gives an empty state.
        QTest::newRow("applied before") << QByteArray(R"({"Result":false,"Message":"您已申请过该商品"})") << "已申请";
        QTest::newRow("other refusal") << QByteArray(R"({"Result":false,"Message":"请先登录"})") << "";
        // A reply that is no JSON object, be it a page, nothing or an array, gives the same empty
        // state as an ordinary refusal.
        QTest::newRow("html error page") << QByteArray("<html>500</html>") << "";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("array") << QByteArray(R"([true])") << "";
    }
    void replyState()
    {
        QFETCH(QByteArray, reply);
        QTEST(ApplyAnswer::replyState(reply), "state");
    }

    void filters_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("copies");
        QTest::addColumn<QString>("applicants");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");   // which filter is switched on, with its text
        QTest::addColumn<bool>("kept");
        // Copies must be above the threshold, applicants below it.
        QTest::newRow("copies 20 by 20") << "1.00" << "20" << "5" << "a" << "copies:20" << false;
        QTest::newRow("copies 20 by 19") << "1.00" << "20" << "5" << "a" << "copies:19" << true;
        // 12.50 is no whole number and drops the item even at threshold 0; read as 12 it would
        // have passed.
        QTest::newRow("copies not a number") << "1.00" << "12.50" << "5" << "a" << "copies:0" << false;
        QTest::newRow("applicants 1000 by 1000") << "1.00" << "20" << "1000" << "a" << "people:1000" << false;
        QTest::newRow("applicants 1000 by 1001") << "1.00" << "20" << "1000" << "a" << "people:1001" << true;
        // An empty applicants field counts as below the threshold, even at 1, so a missing number
        // does not drop the item.
        QTest::newRow("applicants empty") << "1.00" << "20" << "" << "a" << "people:1" << true;
        // Price strictly between the bounds 0 and 10000; a value beginning with "." passes.
        QTest::newRow("price 128.00") << "128.00" << "20" << "5" << "a" << "price" << true;
        QTest::newRow("price 0.00") << "0.00" << "20" << "5" << "a" << "price" << false;
        QTest::newRow("price 10000") << "10000" << "20" << "5" << "a" << "price" << false;
        QTest::newRow("price .50") << ".50" << "20" << "5" << "a" << "price" << true;
        // Keywords: case-insensitive, blank parts ignored.
        QTest::newRow("exclude 手机") << "1.00" << "20" << "5" << "iPhone手机壳" << "exclude:手机* *配件" << false;
        // The star separates the keywords: this text gives 手机, a blank part and 配件. One keyword
        // found in the name is enough to drop the item.
        QTest::newRow("exclude 配件") << "1.00" << "20" << "5" << "USB配件" << "exclude:手机* *配件" << false;
        QTest::newRow("exclude Latin any case") << "1.00" << "20" << "5" << "Nike袜" << "exclude:nIKE" << false;
        QTest::newRow("exclude no match") << "1.00" << "20" << "5" << "运动袜" << "exclude:手机* *配件" << true;
        QTest::newRow("exclude only stars") << "1.00" << "20" << "5" << "运动袜" << "exclude:*" << true;
        QTest::newRow("require match") << "1.00" << "20" << "5" << "运动袜" << "require:袜*鞋" << true;
        QTest::newRow("require no match") << "1.00" << "20" << "5" << "手机壳" << "require:袜*鞋" << false;
        // A lone star fills the field but leaves no keyword, so nothing can match and the item is
        // dropped. The blank field in the next row asks for nothing and keeps it.
        QTest::newRow("require only stars") << "1.00" << "20" << "5" << "手机壳" << "require:*" << false;
        QTest::newRow("require empty field") << "1.00" << "20" << "5" << "手机壳" << "require:  " << true;
        // Details must all be there, except the applicants.
        QTest::newRow("details missing") << "" << "20" << "5" << "a" << "none" << false;
    }
    void filters()
    {
        QFETCH(QString, value);
        QFETCH(QString, copies);
        QFETCH(QString, applicants);
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(bool, kept);
        RunChoices choices;
        LiveFilters live;
        const QString kind = filter.section(QLatin1Char(':'), 0, 0);
        // Everything behind the first colon, and empty when there is none, as for "price" and
        // "none".
        const QString text = filter.section(QLatin1Char(':'), 1);
        if (kind == QLatin1String("copies")) { live.keepCopies = true; live.keepCopiesText = text; }
        if (kind == QLatin1String("people")) { live.keepPeople = true; live.keepPeopleText = text; }
        if (kind == QLatin1String("price")) { choices.priceFilter = true; choices.minPrice = 0; choices.maxPrice = 10000; }
        // The keyword filters are split in two: the switch is in RunChoices, the words are in
        // LiveFilters. The copies and applicants filters have both in LiveFilters.
        if (kind == QLatin1String("exclude")) { choices.excludeFilter = true; live.exclude = text; }
        if (kind == QLatin1String("require")) { choices.requireFilter = true; live.require = text; }
        TrialItem item;
        item.name = name;
        // The other details are filled so that the row's own columns decide the outcome; a missing
        // one would drop the item by itself.
        item.thumbnail = item.refund = item.link = QStringLiteral("x");
        item.value = value;
        item.copies = copies;
        item.applicants = applicants;
        // An empty reason means the item is kept.
        QCOMPARE(TrialRun::dropReason(item, choices, live).isEmpty(), kept);
    }

    void switchedOffFiltersIgnoreTheirFields()
    {
        // The name holds the excluded 袜 and lacks the required 鞋, and 0.00 is outside the price
        // bounds used above. Each would drop the item if its filter were on; in a default
        // RunChoices all three are off.
        LiveFilters live;
        live.exclude = QStringLiteral("袜");
        live.require = QStringLiteral("鞋");
        TrialItem item;
        item.name = QStringLiteral("运动袜");
        item.thumbnail = item.refund = item.link = item.copies = QStringLiteral("1");
        item.value = QStringLiteral("0.00");
        QVERIFY(TrialRun::dropReason(item, RunChoices(), live).isEmpty());
    }
};

// Gives the program a main() with a QCoreApplication, so it runs without a display. The .moc file
// below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestRunRules)
#include "test_runrules.moc"
