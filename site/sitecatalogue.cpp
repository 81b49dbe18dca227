/*
 * Builds a list of trial items that a seed reproduces, and holds the demo accounts and the
 * text-to-number helpers that go with it. generate() runs one random generator through the draw
 * helpers in turn, so a draw added or removed changes what is drawn after it. The first items take
 * their texts from a fixed table; later ones combine word pools with weighted draws of prices and
 * counts. Numbers stay text in the items, so odd spellings survive until valueNumber() or
 * countNumber() reads them.
 */
#include "site/sitecatalogue.h"

#include <QRandomGenerator>
#include <QSet>

namespace SiteCatalogue {

namespace {
// Prices and counts are text because their spelling matters: ".50" and "10000" must reach the item
// as written.
struct Landmark {
    int category;
    const char* name;
    const char* value;
    const char* refund;
    const char* copies;
    const char* applicants;
    bool missingMarker;
};

// Edge values the program's filters turn on: copies 19/20/21 and 1000/1001, applicants
// 999/1000/1001 and none, values 0.00, 10000 and a leading dot, keywords 手机 and 配件.
const Landmark kLandmarks[] = {
    {2, "iPhone手机壳", "128.00", "128.00", "20", "1000", false},
    {2, "USB数据线", "0.00", "0.00", "19", "1001", false},
    {8, "Nike运动袜", ".50", ".50", "1000", "", false},
    {3, "LED护眼台灯", "10000", "10000", "1001", "999", false},
    {2, "手机配件套装", "59.90", "59.90", "21", "0", false},
    {4, "玻尿酸保湿面霜", "89.00", "89.00", "5", "326", true},
    {1, "纯棉短袖T恤", "49.00", "49.00", "30", "1520", false},
    {5, "婴儿湿巾80抽", "12.50", "12.50", "50", "2210", false},
    {6, "不锈钢置物架", "159.00", "100.00", "8", "734", false},
    {7, "云南鲜花饼礼盒", "39.90", "39.90", "100", "4810", false},
    {9, "Kindle保护套", "79.00", "79.00", "10", "95", false},
    {10, "北欧风乳胶枕", "68.00", "0.00", "15", "1", false},
};

// Row category - 1 belongs to a category, in the order of kCategoryNames; reordering one table
// alone would put nouns under the wrong category.
const char* const kNouns[10][10] = {
    {"纯棉T恤", "牛仔裤", "帆布鞋", "双肩包", "羊毛围巾", "休闲衬衫", "运动鞋", "真皮钱包", "连衣裙", "棒球帽"},
    {"手机壳", "手机支架", "蓝牙耳机", "充电宝", "数据线", "钢化膜", "手机配件礼包", "无线充电器", "智能手环", "移动硬盘"},
    {"电饭煲", "电热水壶", "吹风机", "空气净化器", "豆浆机", "电动牙刷", "加湿器", "榨汁机", "电风扇", "扫地机器人"},
    {"保湿面霜", "口红", "洗面奶", "防晒霜", "面膜", "香水小样", "银手链", "发夹套装", "眼霜", "卸妆水"},
    {"婴儿湿巾", "纸尿裤", "奶瓶", "儿童牙刷", "宝宝辅食碗", "安抚奶嘴", "婴儿润肤乳", "儿童积木", "爬行垫", "宝宝围兜"},
    {"置物架", "收纳箱", "挂钩套装", "水龙头", "墙纸", "工具箱", "密封条", "LED灯泡", "门吸", "晾衣架"},
    {"鲜花饼", "牛肉干", "坚果礼盒", "红枣", "普洱茶", "蜂蜜", "腊肠", "芒果干", "手工饼干", "黑芝麻糊"},
    {"运动袜", "瑜伽垫", "跳绳", "登山杖", "速干T恤", "护膝", "运动水壶", "帐篷", "骑行手套", "泳镜"},
    {"笔记本", "钢笔", "拼图", "桌游卡牌", "保护套", "书签套装", "水彩颜料", "绘本", "吉他拨片", "台历"},
    {"乳胶枕", "毛巾", "香薰蜡烛", "拖鞋", "保温杯", "床单四件套", "衣架", "抽纸", "洗衣凝珠", "餐具套装"},
};

// Repeated blanks set the odds: 4 of 20 entries give no prefix, and 4 of 8 in kSuffixes give no
// suffix.
const char* const kPrefixes[] = {"", "", "", "", "新款", "加厚", "迷你", "便携式", "iPhone", "USB", "Nike",
                                 "LED", "Anker", "xiaomi", "HUAWEI", "MUJI", "简约", "韩版", "进口", "家用"};
const char* const kSuffixes[] = {"", "", "", "", "2件装", "礼盒装", "升级版", "Pro"};

const char* const kCategoryNames[] = {"服装鞋包", "手机数码", "家用电器", "美妆饰品", "母婴用品",
                                      "百货建材", "美食特产", "运动户外", "文化娱乐", "日用家居"};

// N comes from the array type, so a pool can grow without a count to maintain; bounded() excludes
// its upper end, which keeps the index below N.
template <typename T, size_t N>
const T& pick(QRandomGenerator& rng, const T (&pool)[N])
{
    return pool[rng.bounded(int(N))];
}

QString cents(QRandomGenerator& rng)
{
    static const char* const endings[] = {"00", "90", "50", "80", "99", "00"};
    return QString::fromLatin1(pick(rng, endings));
}

QString drawValue(QRandomGenerator& rng)
{
    // Shares of 100: 65 with cents (1.00 to 999.99), 10 whole without a point, 5 at 0.00, 5 with a
    // leading dot (.10 to .99), 15 from 1000.00 to 5999.00.
    const int mode = rng.bounded(100);
    if (mode < 65)
        return QString::number(rng.bounded(1, 1000)) + QLatin1Char('.') + cents(rng);
    if (mode < 75)
        return QString::number(rng.bounded(1, 1000));
    if (mode < 80)
        return QStringLiteral("0.00");
    if (mode < 85)
        return QLatin1Char('.') + QString::number(rng.bounded(10, 100));
    return QString::number(rng.bounded(1000, 6000)) + QStringLiteral(".00");
}

QString drawRefund(QRandomGenerator& rng, const QString& value)
{
    const int mode = rng.bounded(100);
    if (mode < 70)
        return value;
    if (mode < 90)
        return QStringLiteral("0.00");
    // Half the value, with two decimals however the value was spelled: "59.90" gives "29.95",
    // ".50" gives "0.25".
    return QString::number(valueNumber(value) / 2, 'f', 2);
}

QString drawCopies(QRandomGenerator& rng)
{
    static const int specials[] = {19, 20, 21, 999, 1000, 1001, 100, 200, 500};
    if (rng.bounded(100) < 35)
        return QString::number(pick(rng, specials));
    return QString::number(rng.bounded(1, 51));
}

QString drawApplicants(QRandomGenerator& rng)
{
    static const char* const specials[] = {"999", "1000", "1001", ""};
    // An empty count comes from two branches: 5 in 100 directly, and a quarter of the next 15,
    // together 8.75 in 100.
    const int mode = rng.bounded(100);
    if (mode < 5)
        return QString();
    if (mode < 20)
        return QString::fromLatin1(pick(rng, specials));
    return QString::number(rng.bounded(0, 10000));
}
}

QList<TrialSite::Account> demoAccounts()
{
    // The last account's texts hold characters that mean something in an encoded form, such as & =
    // + and %, so they survive a form post only when properly escaped.
    return {
        {QStringLiteral("demo"), QStringLiteral("demo123"), QStringLiteral("试用达人"), QStringLiteral("tb_demo")},
        {QStringLiteral("妙鹿小鹿"), QStringLiteral("lu2024"), QStringLiteral("小鹿"), QStringLiteral("淘宝小鹿")},
        {QStringLiteral("symbols"), QStringLiteral("k&y=1+1%25 ok"), QStringLiteral("符号侠"),
         QStringLiteral("tb+sym&x=1")},
    };
}

QList<TrialSite::Item> generate(quint64 seed, int count)
{
    // Both halves of the seed go in, so its upper 32 bits count too.
    const quint32 seedWords[] = {quint32(seed), quint32(seed >> 32), 0x6d6c7531u};
    QRandomGenerator rng(seedWords);
    // A fixed date instead of the clock keeps online times independent of the day of the run.
    const QDateTime base(QDate(2024, 6, 1), QTime(10, 0), Qt::UTC);
    QSet<int> ids;
    QList<TrialSite::Item> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        int id = 0;
        // Ids are unique within 10000..99999. That range holds 90000 of them, so count must not
        // exceed that for this loop to end.
        do {
            id = rng.bounded(10000, 100000);
        } while (ids.contains(id));
        ids.insert(id);

        TrialSite::Item item;
        item.id = QString::number(id);
        item.online = base.addSecs(-60 * qint64(rng.bounded(0, 60 * 24 * 90)));
        // Id and online time are already drawn, so those two follow the seed even for landmarks. A
        // count below 12 yields just the first rows.
        if (i < int(std::size(kLandmarks))) {
            const Landmark& l = kLandmarks[i];
            item.category = l.category;
            item.name = QString::fromUtf8(l.name);
            item.value = QString::fromLatin1(l.value);
            item.refund = QString::fromLatin1(l.refund);
            item.copies = QString::fromLatin1(l.copies);
            item.applicants = QString::fromLatin1(l.applicants);
            item.missingMarker = l.missingMarker;
        } else {
            item.category = rng.bounded(1, 11);
            item.name = QString::fromUtf8(pick(rng, kPrefixes)) + QString::fromUtf8(pick(rng, kNouns[item.category - 1]))
                + QString::fromUtf8(pick(rng, kSuffixes));
            item.value = drawValue(rng);
            item.refund = drawRefund(rng, item.value);
            item.copies = drawCopies(rng);
            item.applicants = drawApplicants(rng);
            item.missingMarker = rng.bounded(100) < 3;
        }
        items.append(item);
    }
    return items;
}

QString categoryName(int category)
{
    if (category < 1 || category > 10)
        return QString();
    return QString::fromUtf8(kCategoryNames[category - 1]);
}

double valueNumber(const QString& value)
{
    return value.trimmed().toDouble();
}

qint64 countNumber(const QString& count)
{
    return count.trimmed().toLongLong();
}

}
