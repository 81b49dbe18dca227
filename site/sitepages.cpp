/*
 * Builds the demo site's HTML pages, stylesheet, script and thumbnails as finished bytes, keeping
 * no state between calls. A full page is strung together from head(), topBar(), mostly header(),
 * its own content and footer(), in that order, because head() closes the head element, topBar()
 * opens the body and footer() closes it. Filler text and picture colours come from a hash of an
 * id, so the same input gives the same output. Parts of the markup are read by a program that
 * looks for fixed stretches of text, so wording, order and attributes there are a format and not
 * just looks.
 */
#include "site/sitepages.h"
#include "site/sitecatalogue.h"
#include "site/sitehttp.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QStringEncoder>

namespace SitePages {

namespace {
using Item = TrialSite::Item;

QString esc(const QString& text)
{
    // Covers the ampersand, the angle brackets and the double quote, so the result fits in text
    // and in double-quoted attributes; a single quote stays as it is.
    return text.toHtmlEscaped();
}

// 32-bit FNV-1a over the UTF-8 bytes, wrapping on overflow. Unlike qHash() on a string it has no
// seed that changes from run to run, so an item keeps its text, numbers and colours.
quint32 fnv(const QString& text)
{
    quint32 h = 2166136261u;
    for (char c : text.toUtf8()) {
        // The cast keeps bytes from 0x80 up from being sign-extended, which would change the hash
        // where char is signed.
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h;
}

// The result is already escaped for HTML and goes into an attribute as it is; passing it through
// esc() would escape its ampersands twice. Markers are filled from the lowest up, so the calls
// follow the marker numbers and not the parameter order: listHref(3, 2, 1, 4) gives order 1, cate
// 3, sort 2, pg 4. Category 0 leaves cate empty, which stands for all items.
QString listHref(int category, int sortKind, int direction, int page)
{
    return QStringLiteral("/list-1.html?type=1&amp;order=%1&amp;cate=%2&amp;sort=%3&amp;pg=%4")
        .arg(direction)
        .arg(category == 0 ? QString() : QString::number(category))
        .arg(sortKind)
        .arg(page);
}

QString onlineText(const Item& item)
{
    // Hours run from 00 to 23, as the format has no AM/PM mark; seconds are dropped. An invalid
    // time gives an empty string.
    return item.online.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

// The title is escaped here, so callers pass plain text, while extra is markup and goes in
// untouched just before the head closes. Both are filled in by one call, so a title containing
// something like "%2" is not mistaken for a marker.
QString head(const QString& title, const QString& extra = QString())
{
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">\n"
               "<title>%1 - 妙鹿试用 免费试用平台</title>\n"
               "<meta name=\"keywords\" content=\"免费试用,试用中心,新品试用,妙鹿\">\n"
               "<meta name=\"description\" content=\"妙鹿试用：每天上千件新品免费试用，申请即有机会获得。\">\n"
               "<link rel=\"stylesheet\" type=\"text/css\" href=\"/css/site.css\">\n"
               "<script type=\"text/javascript\" src=\"/js/site.js\"></script>\n%2</head>\n")
        .arg(esc(title), extra);
}

// Opens the body element that footer() closes, so it has to come directly after head(). Without a
// viewer it offers login and registration instead of the nickname and the logout link.
QString topBar(const std::optional<TrialSite::Account>& viewer)
{
    QString bar = QStringLiteral("<body>\n<div class=\"topbar\"><div class=\"wrap\">\n<div class=\"top-left\">");
    if (viewer) {
        bar += QStringLiteral("欢迎您，<span class=\"top-nickname\" title=\"%1\">%2</span>\n"
                              "<a class=\"top-link\" href=\"/logout.html\">退出</a>\n")
                   .arg(esc(viewer->name), esc(viewer->nickname));
    } else {
        bar += QStringLiteral("<span class=\"top-welcome\">欢迎来到妙鹿试用！</span>\n"
                              "<a class=\"top-link\" href=\"/\">请登录</a>\n"
                              "<a class=\"top-link\" href=\"/register.html\">免费注册</a>\n");
    }
    bar += QStringLiteral("</div>\n<div class=\"top-right\">\n"
                          "<a href=\"/help.html\" target=\"_blank\">新手帮助</a>\n"
                          "<a href=\"/rank.html\" target=\"_blank\">试用排行榜</a>\n"
                          "<a href=\"/report.html\" target=\"_blank\">试用报告</a>\n"
                          "</div>\n</div></div>\n");
    return bar;
}

// activeCategory 0 marks the entry for all items, 1 to 10 mark a category, and any other number
// marks nothing. The links lead to the first page in the default order, sort kind 1 and direction
// 1.
QString header(int activeCategory)
{
    QString h = QStringLiteral(
        "<div class=\"header\"><div class=\"wrap\">\n"
        "<a class=\"logo\" href=\"/\" title=\"妙鹿试用\">妙鹿试用</a>\n"
        "<form class=\"search\" action=\"/list-1.html\" method=\"get\">\n"
        "<input type=\"hidden\" name=\"type\" value=\"1\">\n"
        "<input type=\"text\" name=\"kw\" placeholder=\"搜索试用商品\" autocomplete=\"off\">\n"
        "<button type=\"submit\">搜索</button>\n</form>\n</div></div>\n"
        "<div class=\"nav\"><div class=\"wrap\"><ul>\n");
    h += QStringLiteral("<li%1><a href=\"%2\">全部试用</a></li>\n")
             .arg(activeCategory == 0 ? QStringLiteral(" class=\"on\"") : QString(), listHref(0, 1, 1, 1));
    // The upper bound has to match categoryName(), which gives an empty name outside 1 to 10.
    for (int c = 1; c <= 10; ++c)
        h += QStringLiteral("<li%1><a href=\"%2\">%3</a></li>\n")
                 .arg(activeCategory == c ? QStringLiteral(" class=\"on\"") : QString(), listHref(c, 1, 1, 1),
                      SiteCatalogue::categoryName(c));
    h += QStringLiteral("</ul></div></div>\n");
    return h;
}

// Closes the body and html elements, so nothing may follow it. The hover script overwrites the
// class of the navigation links only; the mark of the active category sits on the list element
// around the link and survives. The script tests for Miaolu first, so the page also works when
// site.js didn't load. withLongFooter() looks for the closing body tag written here.
QString footer()
{
    return QStringLiteral(
        "<div class=\"footer\"><div class=\"wrap\">\n"
        "<dl><dt>新手指南</dt><dd><a href=\"/help.html\" target=\"_blank\">如何申请试用</a></dd>"
        "<dd><a href=\"/help.html#rule\" target=\"_blank\">试用规则</a></dd>"
        "<dd><a href=\"/help.html#faq\" target=\"_blank\">常见问题</a></dd></dl>\n"
        "<dl><dt>商家服务</dt><dd><a href=\"/merchant.html\" target=\"_blank\">商家入驻</a></dd>"
        "<dd><a href=\"/merchant.html#fee\" target=\"_blank\">收费标准</a></dd></dl>\n"
        "<dl><dt>关于我们</dt><dd><a href=\"/about.html\" target=\"_blank\">公司简介</a></dd>"
        "<dd><a href=\"/about.html#contact\" target=\"_blank\">联系我们</a></dd></dl>\n"
        "<p class=\"copyright\">Copyright &copy; 妙鹿试用 版权所有 本站为本地演示站点，所有商品与数据均为虚构</p>\n"
        "</div></div>\n"
        "<script type=\"text/javascript\">\n"
        "(function () {\n"
        "  var links = document.querySelectorAll('.nav a');\n"
        "  for (var i = 0; i < links.length; ++i) {\n"
        "    links[i].addEventListener('mouseover', function () { this.className = 'hover'; });\n"
        "    links[i].addEventListener('mouseout', function () { this.className = ''; });\n"
        "  }\n"
        "  if (window.Miaolu && Miaolu.lazyImages) { Miaolu.lazyImages(); }\n"
        "})();\n"
        "</script>\n</body>\n</html>\n");
}

// The stock for paragraphs() and withLongFooter(), which pick by index modulo the length. Adding,
// removing or moving a sentence therefore changes the text and size of pages that use it. The
// bytes are read as UTF-8.
const char* const kSentences[] = {
    "本次试用活动由品牌商家提供，所有试用品均为全新正品，请放心申请。",
    "申请成功的用户请在收到试用品后七天内提交图文并茂的试用报告。",
    "试用报告需包含不少于三张实物照片，并真实描述使用感受。",
    "商家会根据申请人的信用等级与历史报告质量进行综合筛选。",
    "下单时请使用绑定的淘宝账号，按活动页面的价格拍下，确认收货后返还金额。",
    "如有疑问，请联系在线客服，工作时间为每天九点至二十一点。",
    "本品采用环保材料制作，外观简洁大方，适合日常使用。",
    "产品经过严格质检，出厂前逐件检查，保证品质稳定可靠。",
    "包装内含说明书一份，使用前请仔细阅读注意事项。",
    "活动期间每个账号限申请一次，重复申请不会增加中奖机会。",
    "试用名单将在活动结束后三个工作日内公布，请留意站内消息。",
    "未按时提交试用报告的用户，将影响后续试用申请的通过率。",
    "商品颜色以实物为准，因拍摄光线不同可能存在轻微色差。",
    "物流默认发圆通或中通快递，偏远地区可能需要额外几天。",
    "请在申请时填写真实的留言，商家更愿意把机会留给认真的用户。",
    "优质试用报告有机会被推荐到首页，并获得额外积分奖励。",
    "积分可以在积分商城兑换礼品，也可以用于提高申请优先级。",
    "本活动最终解释权归商家所有，如遇不可抗力活动可能提前结束。",
};

// Gives count paragraphs of perParagraph sentences each, chosen by a small generator that starts
// from the hash of id. The same id always gives the same text, and sentences may repeat within it.
QString paragraphs(const QString& id, int count, int perParagraph)
{
    quint32 h = fnv(id);
    QString out;
    for (int p = 0; p < count; ++p) {
        out += QStringLiteral("<p>");
        for (int s = 0; s < perParagraph; ++s) {
            // A linear congruential step that wraps at 32 bits. Its lowest bits repeat after very
            // few steps, the last one simply alternating, so the index is taken from bit 8 upward.
            h = h * 1103515245u + 12345u;
            out += QString::fromUtf8(kSentences[(h >> 8) % std::size(kSentences)]);
        }
        out += QStringLiteral("</p>\n");
    }
    return out;
}

// The first call fills markers 1 to 6 in one pass, and the two calls after it each take the lowest
// marker left: 7 for the category, 8 for the picture size. An empty number of applicants is shown
// as 0 here, whereas itemPage() prints it as it is. The id goes unescaped into addresses and into
// a script call in single quotes, so it has to consist of plain characters.
QString listEntry(const Item& item)
{
    // The stretch the program splits at begins with this image and holds the item link first.
    return QStringLiteral(
               "<li class=\"try-item\" data-cate=\"%7\">\n<div class=\"pic\">\n"
               "<img class=\"tryimg dbd\" src=\"/thumb/%1.png\" width=\"%8\" height=\"%8\" alt=\"%2\" data-id=\"%1\">\n"
               "</div>\n<div class=\"info\">\n"
               "<h3><a href=\"/%1.html\" target=\"_blank\" title=\"%2\">%2</a></h3>\n"
               "<p class=\"meta\"><span class=\"price\">价值 <b>&yen;%3</b></span>\n"
               "<span class=\"copies\">限量 <b>%4</b> 份</span>\n"
               "<span class=\"people\"><b>%5</b> 人申请</span></p>\n"
               "<p class=\"time\">上线时间：%6</p>\n"
               "<div class=\"ops\"><a class=\"btn-apply\" href=\"/%1.html\" target=\"_blank\">免费申请</a>\n"
               "<a class=\"btn-fav\" href=\"javascript:void(0)\" onclick=\"Miaolu.favourite('%1')\">收藏</a></div>\n"
               "</div>\n</li>\n")
        .arg(item.id, esc(item.name), item.value, item.copies,
             item.applicants.isEmpty() ? QStringLiteral("0") : item.applicants, onlineText(item))
        .arg(item.category)
        .arg(TrialSite::kThumbnailSize);
}

// Writes eight links, four sort kinds in two directions, and marks the one in use. They lead back
// to page 1, since a page number means nothing in another order.
QString sortBar(const ListView& view)
{
    // Indexed by kind - 1 and direction - 1: kind 2 with direction 2 is labels[1][1], price from
    // low to high. Direction 1 is the descending order in each row, newest or highest first.
    static const char* const labels[4][2] = {
        {"最新上线", "最早上线"}, {"价格从高到低", "价格从低到高"}, {"份数从多到少", "份数从少到多"}, {"人气从高到低", "人气从低到高"}};
    QString bar = QStringLiteral("<div class=\"sortbar\">排序：\n");
    for (int kind = 1; kind <= 4; ++kind)
        for (int dir = 1; dir <= 2; ++dir)
            bar += QStringLiteral("<a%1 href=\"%2\">%3</a>\n")
                       .arg(kind == view.sortKind && dir == view.direction ? QStringLiteral(" class=\"on\"") : QString(),
                            listHref(view.category, kind, dir, 1), QString::fromUtf8(labels[kind - 1][dir - 1]));
    bar += QStringLiteral("</div>\n");
    return bar;
}

// The caller leaves this out for an empty list, so there is at least one page here. The links back
// and forward are missing on the first and last page, so a reader can tell the end by the absent
// "next" link.
QString bottomPager(const ListView& view)
{
    QString pager = QStringLiteral("<div class=\"pages\">\n");
    if (view.page > 1)
        pager += QStringLiteral("<a class=\"prev\" href=\"%1\">上一页</a>\n")
                     .arg(listHref(view.category, view.sortKind, view.direction, view.page - 1));
    // Shows up to four pages on either side of the current one: page 10 of 12 gives 6 to 12, page
    // 1 of 30 gives 1 to 5.
    const int from = qMax(1, view.page - 4);
    const int to = qMin(view.pageCount, view.page + 4);
    for (int p = from; p <= to; ++p) {
        if (p == view.page)
            pager += QStringLiteral("<em class=\"current\">%1</em>\n").arg(p);
        else
            pager += QStringLiteral("<a href=\"%1\">%2</a>\n")
                         .arg(listHref(view.category, view.sortKind, view.direction, p))
                         .arg(p);
    }
    if (view.page < view.pageCount)
        pager += QStringLiteral("<a class=\"next\" href=\"%1\">下一页</a>\n")
                     .arg(listHref(view.category, view.sortKind, view.direction, view.page + 1));
    pager += QStringLiteral("<em class=\"total\">共%1页 %2件</em>\n</div>\n").arg(view.pageCount).arg(view.total);
    return pager;
}

// The short entry of the hot, related and rank lists; the caller supplies the list element around
// it. It has no tryimg image, the mark with which the stretch in listEntry() begins.
QString smallEntry(const Item& item)
{
    return QStringLiteral("<li><a href=\"/%1.html\" target=\"_blank\">%2</a><i>&yen;%3</i></li>\n")
        .arg(item.id, esc(item.name), item.value);
}
}

// Serves as login form and as member page: with a viewer set, the notice, the form action and the
// captcha code are not used. The hot list, the introduction and the frame are the same in both
// cases.
QByteArray loginPage(const QString& root, const std::optional<TrialSite::Account>& viewer, const QString& notice,
                     const QList<Item>& hot, const QString& formAction, const QString& captchaCode)
{
    // The addresses in this page begin with "/", so the root isn't needed.
    Q_UNUSED(root);
    // The small script sets a cookie in the browser, so a client that runs no scripts doesn't get
    // it from this page.
    QString page = head(viewer ? QStringLiteral("会员中心") : QStringLiteral("会员登录"),
                        QStringLiteral("<script type=\"text/javascript\">\n"
                                       "document.cookie = \"js_seen=1; path=/\";\n"
                                       "</script>\n"));
    page += topBar(viewer);
    page += header(0);
    page += QStringLiteral("<div class=\"main\"><div class=\"wrap\">\n<div class=\"side-box\">\n");
    if (viewer) {
        page += QStringLiteral("<h3>会员中心</h3>\n<div class=\"member\">\n<p>昵称：%1</p>\n"
                               "<p>已绑定淘宝账号：%2</p>\n<p><a href=\"%3\">去申请试用</a></p>\n</div>\n")
                    .arg(esc(viewer->nickname), esc(viewer->taobao), listHref(0, 1, 1, 1));
    } else {
        // Notice, action and captcha are filled in by one call, so text in one of them can't be
        // taken for a marker of another. An empty notice or captcha code leaves out its whole
        // paragraph, not just the text. The code is printed as text beside the picture, so it can
        // be read from the page itself.
        page += QStringLiteral(
                    "<h3>会员登录</h3>\n%1"
                    "<form id=\"loginForm\" class=\"login-form\" method=\"post\" action=\"%2\">\n"
                    "<input type=\"hidden\" name=\"type\" value=\"1\">\n"
                    "<p><label for=\"username\">账号：</label>"
                    "<input type=\"text\" id=\"username\" name=\"username\" maxlength=\"50\"></p>\n"
                    "<p><label for=\"password\">密码：</label>"
                    "<input type=\"password\" id=\"password\" name=\"password\" maxlength=\"50\"></p>\n%3"
                    "<p><label><input type=\"checkbox\" name=\"remember\" value=\"1\">下次自动登录</label>"
                    "<a href=\"/forget.html\">忘记密码？</a></p>\n"
                    "<p><button type=\"submit\" class=\"btn-login\">登 录</button></p>\n</form>\n")
                    .arg(notice.isEmpty() ? QString() : QStringLiteral("<p class=\"notice\">%1</p>\n").arg(esc(notice)),
                         esc(formAction),
                         captchaCode.isEmpty()
                             ? QString()
                             : QStringLiteral("<p class=\"captcha\"><label>验证码：</label><input type=\"text\" name=\"code\">"
                                              "<img src=\"/verify.png\"><span class=\"verify-code\">%1</span></p>\n")
                                   .arg(esc(captchaCode)));
    }
    page += QStringLiteral("</div>\n<div class=\"hot\">\n<h3>热门试用</h3>\n<ul>\n");
    for (const Item& item : hot)
        page += smallEntry(item);
    page += QStringLiteral("</ul>\n</div>\n<div class=\"intro\">\n<h3>试用流程</h3>\n");
    // A fixed key instead of an item id: these thirty sentences are the same on each call.
    page += paragraphs(QStringLiteral("login"), 6, 5);
    page += QStringLiteral("</div>\n</div></div>\n");
    page += footer();
    return page.toUtf8();
}

// Writes one page of a list that the caller has already filtered, sorted and cut to size;
// view.items is printed in the order given. The counts in view are taken as they are and not
// checked against the items.
QByteArray listPage(const QString& root, const std::optional<TrialSite::Account>& viewer, const ListView& view)
{
    Q_UNUSED(root);
    const QString title = view.category == 0 ? QStringLiteral("全部试用") : SiteCatalogue::categoryName(view.category);
    QString page = head(title);
    page += topBar(viewer);
    page += header(view.category);
    page += QStringLiteral("<div class=\"main\"><div class=\"wrap\">\n<div class=\"list-head\">\n<h2 class=\"cate-title\">%1</h2>\n")
                .arg(esc(title));
    // The sort links come before the small pager but contain no span elements, so the pager's pair
    // is still the first one in the list head.
    page += sortBar(view);
    // The program reads the total from the first "<span>i</span>/<span>total</span></" of the page.
    if (view.pageCount > 0)
        page += QStringLiteral("<div class=\"mini-pager\"><span>%1</span>/<span>%2</span></div>\n")
                    .arg(view.page)
                    .arg(view.pageCount);
    page += QStringLiteral("</div>\n");
    // An empty list has neither pager nor list element, only a message; the tips and the footer
    // follow all the same. A reader looking for the page total finds none in that case.
    if (view.pageCount == 0) {
        page += QStringLiteral("<div class=\"empty\">暂无试用商品，请稍后再来看看。</div>\n");
    } else {
        page += QStringLiteral("<ul class=\"try-list\">\n");
        for (const Item& item : view.items)
            page += listEntry(item);
        page += QStringLiteral("</ul>\n");
        page += bottomPager(view);
    }
    page += QStringLiteral("<div class=\"list-tips\">\n<h3>申请须知</h3>\n");
    // Also a fixed key, so the tips are the same for each category and page.
    page += paragraphs(QStringLiteral("list"), 4, 4);
    page += QStringLiteral("</div>\n</div></div>\n");
    page += footer();
    return page.toUtf8();
}

// The full item page: summary, application form, long description, rules, related items and, near
// the end, a script block with the sharing data. Name, numbers and addresses appear in different
// places and forms, so a change to a field may need to be made in more than one of them.
QByteArray itemPage(const QString& root, const std::optional<TrialSite::Account>& viewer, const Item& item,
                    const QList<Item>& related)
{
    // An address set on the item replaces the built one, but only in the sharing block at the end;
    // the picture at the top still uses the thumbnail path of the id. The root must end with a
    // slash, as the rest is appended directly.
    const QString thumb = item.thumbnailAddress.isEmpty() ? root + QStringLiteral("thumb/") + item.id + QStringLiteral(".png")
                                                          : item.thumbnailAddress;
    const QString link = item.linkAddress.isEmpty() ? root + item.id + QStringLiteral(".html") : item.linkAddress;
    // Serves only for the number of followers below, which therefore stays the same for an item
    // however often the page is loaded.
    const quint32 h = fnv(item.id);
    QString page = head(item.name);
    page += topBar(viewer);
    page += header(item.category);
    // The category link leads to the first page of the item's category in the default order, the
    // same address as in the navigation.
    page += QStringLiteral("<div class=\"main\"><div class=\"wrap\">\n"
                           "<div class=\"crumb\"><a href=\"/\">首页</a> &gt; <a href=\"%1\">%2</a> &gt; %3</div>\n")
                .arg(listHref(item.category, 1, 1, 1), SiteCatalogue::categoryName(item.category), esc(item.name));
    page += QStringLiteral("<div class=\"detail\">\n<div class=\"detail-pic\">"
                           "<img src=\"/thumb/%1.png\" width=\"300\" height=\"300\" alt=\"%2\"></div>\n"
                           "<div class=\"summary\">\n<h2 title=\"%2\">%2</h2>\n<ul class=\"props\">\n"
                           "<li>商品价值：<strong>%3</strong> 元</li>\n")
                .arg(item.id, esc(item.name), item.value);
    // Replaces the refund amount with a sentence without a number, so a reader that looks for the
    // amount finds no such stretch. The rest of the page stays as usual.
    if (item.missingMarker)
        page += QStringLiteral("<li>返还金额：以活动说明为准</li>\n");
    else
        page += QStringLiteral("<li>返还金额：<strong>%1</strong> 元</li>\n").arg(item.refund);
    // The first call fills markers 1 to 3, the next two take 4 and 5. The number of followers is
    // the hash modulo 20000, so it lies between 0 and 19999. An empty number of applicants stays
    // empty here.
    page += QStringLiteral("<li>试用份数：<strong class=\"af\">%1</strong> 份</li>\n"
                           "<li>上线时间：%2</li>\n<li>商品编号：%3</li>\n</ul>\n"
                           "<div class=\"stat\">已有 <b>%4</b> 人已关注，<em>%5</em> 人申请</div>\n")
                .arg(item.copies, onlineText(item), item.id)
                .arg(h % 20000)
                .arg(item.applicants);
    // Sent by Miaolu.apply() in script(), which returns false so that the browser doesn't submit
    // the form itself. That function sends each named element under its own name, so renaming an
    // input here changes the request.
    page += QStringLiteral(
                "<form id=\"applyForm\" class=\"apply-form\" onsubmit=\"return Miaolu.apply(this);\">\n"
                "<input type=\"hidden\" name=\"applyType\" value=\"0\">\n"
                "<input type=\"hidden\" name=\"id\" value=\"%1\">\n"
                "<p><label>给商家留言：</label><textarea name=\"leaveMessage\" rows=\"3\"></textarea></p>\n"
                "<p><label>淘宝账号：</label><input type=\"text\" name=\"taobao\"></p>\n"
                "<p><button type=\"submit\" class=\"btn-apply\">免费申请</button></p>\n</form>\n"
                "</div>\n</div>\n")
                .arg(item.id);
    page += QStringLiteral("<div class=\"tabs\"><a class=\"on\" href=\"#desc\">商品详情</a>"
                           "<a href=\"#rule\">试用规则</a><a href=\"#report\">试用报告</a></div>\n"
                           "<div class=\"desc\" id=\"desc\">\n");
    // 22 paragraphs of 6 sentences, 132 in all, make up much of the page's size.
    page += paragraphs(item.id, 22, 6);
    page += QStringLiteral("</div>\n<div class=\"rules\" id=\"rule\">\n<h3>试用规则</h3>\n");
    // The suffix gives another hash, so the rules don't simply repeat the beginning of the
    // description.
    page += paragraphs(item.id + QStringLiteral("-rule"), 4, 4);
    page += QStringLiteral("</div>\n<div class=\"related\">\n<h3>相关试用</h3>\n<ul>\n");
    for (const Item& other : related)
        page += smallEntry(other);
    page += QStringLiteral("</ul>\n</div>\n</div></div>\n");
    // The thumb and link values from the top of the function end up here as bdPic and bdUrl. The
    // name is escaped as HTML although it stands in a script: a double quote becomes an entity and
    // can't end the string early, but whoever reads bdText has to turn the entities back.
    page += QStringLiteral("<script type=\"text/javascript\">\n"
                           "window._bd_share_config = {\n"
                           "  \"common\": {\n"
                           "    \"bdSnsKey\": {},\n"
                           "    \"bdText\": \"%1\",\n"
                           "    \"bdMini\": \"2\",\n"
                           "    \"bdMiniList\": false,\n"
                           "    \"bdPic\": \"%2\",\n"
                           "    \"bdUrl\": \"%3\",\n"
                           "    \"bdStyle\": \"0\",\n"
                           "    \"bdSize\": \"16\"\n"
                           "  },\n"
                           "  \"share\": {}\n"
                           "};\n"
                           "</script>\n")
                .arg(esc(item.name), thumb, link);
    page += footer();
    return page.toUtf8();
}

// The same item data in different markup: no property list, application form or sharing block, so
// stretches that are found in itemPage() are missing here. Values are marked by data-k attributes
// instead. The missingMarker flag and the item's own addresses have no effect on this page.
QByteArray itemPageNewLayout(const QString& root, const std::optional<TrialSite::Account>& viewer, const Item& item)
{
    QString page = head(item.name);
    page += topBar(viewer);
    page += header(item.category);
    // All seven values go in with one call, and marker 1, the id, is used three times. The picture
    // address is built from root, which must end with a slash here too.
    page += QStringLiteral("<main class=\"goods\" data-id=\"%1\">\n"
                           "<figure><img src=\"%2thumb/%1.png\" alt=\"\"></figure>\n"
                           "<section class=\"goods-info\">\n<h1 class=\"goods-name\">%3</h1>\n<dl>\n"
                           "<dt>价值</dt><dd data-k=\"value\">%4</dd>\n"
                           "<dt>返还</dt><dd data-k=\"refund\">%5</dd>\n"
                           "<dt>份数</dt><dd data-k=\"copies\">%6</dd>\n"
                           "<dt>申请</dt><dd data-k=\"applicants\">%7</dd>\n</dl>\n"
                           "<button class=\"apply\" data-id=\"%1\">免费申请</button>\n</section>\n</main>\n")
                .arg(item.id, root, esc(item.name), item.value, item.refund, item.copies, item.applicants);
    page += paragraphs(item.id, 6, 4);
    page += footer();
    return page.toUtf8();
}

// Has two forms, both posting to /verify: with a code the visitor types it in, without one a
// single button stands in for a slider.
QByteArray verifyPage(const QString& code, const QString& notice)
{
    QString page = head(QStringLiteral("安全验证"));
    // Shown as to a visitor who isn't logged in, since the check comes before the login is
    // complete. There is no category navigation either.
    page += topBar(std::nullopt);
    page += QStringLiteral("<div class=\"main\"><div class=\"wrap\">\n<div class=\"verify-box\">\n<h3>安全验证</h3>\n"
                           "<p>为了您的账号安全，请完成下面的验证后继续登录。</p>\n");
    if (!notice.isEmpty())
        page += QStringLiteral("<p class=\"notice\">%1</p>\n").arg(esc(notice));
    page += QStringLiteral("<form id=\"verifyForm\" method=\"post\" action=\"/verify\">\n");
    // The code is also printed as text, so it can be read without looking at the picture. The
    // input takes at most eight characters, so a longer code couldn't be typed.
    if (!code.isEmpty()) {
        page += QStringLiteral("<p><img class=\"verify-picture\" src=\"/verify.png\" width=\"60\" height=\"60\" alt=\"\">"
                               "验证码：<span id=\"verifyCode\" class=\"verify-code\">%1</span></p>\n"
                               "<p><label for=\"code\">请输入验证码：</label>"
                               "<input type=\"text\" id=\"code\" name=\"code\" maxlength=\"8\" autocomplete=\"off\"></p>\n"
                               "<p><button type=\"submit\" id=\"verifyButton\">验 证</button></p>\n")
                    .arg(esc(code));
    } else {
        // A browser sends a button's name and value only when that button submits the form, so
        // pressing it sends slider=done. No dragging is needed, whatever the label says.
        page += QStringLiteral("<p><img class=\"verify-picture\" src=\"/verify.png\" width=\"60\" height=\"60\" alt=\"\"></p>\n"
                               "<p><button type=\"submit\" id=\"verifyButton\" name=\"slider\" value=\"done\">"
                               "按住滑块，拖动到最右边 &gt;&gt;</button></p>\n");
    }
    page += QStringLiteral("</form>\n</div>\n</div></div>\n");
    page += footer();
    return page.toUtf8();
}

// The ranking is the order of the list passed in; nothing is sorted here, and the ordered list
// element supplies the numbers.
QByteArray rankPage(const QString& root, const std::optional<TrialSite::Account>& viewer, const QList<Item>& top)
{
    Q_UNUSED(root);
    QString page = head(QStringLiteral("试用排行榜"));
    page += topBar(viewer);
    page += header(0);
    page += QStringLiteral("<div class=\"main\"><div class=\"wrap\">\n<h2 class=\"cate-title\">人气试用排行榜</h2>\n<ol class=\"rank\">\n");
    for (const Item& item : top)
        page += smallEntry(item);
    page += QStringLiteral("</ol>\n</div></div>\n");
    page += footer();
    return page.toUtf8();
}

// Stands alone, without top bar, navigation or footer, so it needs neither a viewer nor an item.
// Only the status number varies.
QByteArray errorPage(int status)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                          "<title>出错了 - 妙鹿试用</title>\n"
                          "<link rel=\"stylesheet\" type=\"text/css\" href=\"/css/site.css\">\n</head>\n<body>\n"
                          "<div class=\"error-box\">\n<h1>程序出错了</h1>\n"
                          "<p>很抱歉，服务器暂时无法处理您的请求，请稍后再试。</p>\n"
                          "<p class=\"code\">错误代码：%1</p>\n<p><a href=\"/\">返回首页</a></p>\n</div>\n"
                          "</body>\n</html>\n")
        .arg(status)
        .toUtf8();
}

// Inserts a long help footer before the closing body tag until the page has at least minBytes in
// the charset it will be sent in. The page passed in and the result are both UTF-8; the charset
// serves for measuring only. A page that is already large enough, or has no closing body tag,
// comes back unchanged.
QByteArray withLongFooter(const QByteArray& page, qint64 minBytes, const QByteArray& charset)
{
    // Chinese text takes fewer bytes in gbk than in UTF-8: the size is that of the bytes sent.
    auto sentSize = [&charset](const QByteArray& utf8) -> qint64 {
        // An empty charset means UTF-8, and a name that Qt can't encode is measured as UTF-8 too.
        // The characters used here mostly take three bytes in UTF-8 and two in gbk, so measuring
        // the wrong one would miss the size by far.
        if (charset.isEmpty())
            return utf8.size();
        QStringEncoder encoder(charset.constData());
        return encoder.isValid() ? encoder.encode(QString::fromUtf8(utf8)).operator QByteArray().size() : utf8.size();
    };
    // The last one is taken, so the same text earlier in the page doesn't draw the footer into the
    // middle.
    const qsizetype end = page.lastIndexOf("</body>");
    const qint64 pageSize = sentSize(page);
    if (pageSize >= minBytes || end < 0)
        return page;
    QByteArray footer = QByteArrayLiteral("<div class=\"footer long-footer\"><div class=\"wrap\">\n<h3>帮助中心</h3>\n");
    const QByteArray close = QByteArrayLiteral("</div></div>\n");
    const QByteArray links = QStringLiteral(
                                 "<dl><dt>新手指南</dt><dd><a href=\"/help.html\">如何申请试用</a></dd>"
                                 "<dd><a href=\"/help.html#rule\">试用规则</a></dd>"
                                 "<dd><a href=\"/help.html#faq\">常见问题</a></dd></dl>\n")
                                 .toUtf8();
    // What the footer must reach before its closing tags, which take 13 bytes. For a minimum of
    // 100000 and a page of 40000 that is 59987, so page, footer and closing tags together reach
    // 100000 or pass it by less than one part. If less is missing than the opening already holds,
    // the loop doesn't run, but the footer is still added.
    const qint64 missing = minBytes - pageSize - close.size();
    qint64 footerSize = sentSize(footer);
    for (std::size_t i = 0; footerSize < missing; ++i) {
        // Each sixth part is a block of links, the others are two sentences: for i = 0 numbers 0
        // and 3, for i = 1 numbers 1 and 10. The two are never the same, since their indexes
        // differ by 6 * i + 3, which is odd and so no multiple of the 18 sentences.
        const QByteArray part = i % 6 == 5
            ? links
            : QByteArray("<p>") + kSentences[i % std::size(kSentences)] + kSentences[(i * 7 + 3) % std::size(kSentences)] + "</p>\n";
        footer += part;
        // Sizes are added up part by part, so the growing footer isn't encoded again in each
        // round.
        footerSize += sentSize(part);
    }
    footer += close;
    return page.left(end) + footer + page.mid(end);
}

// Looks like the error page of an nginx proxy, with its CRLF line ends and its own phrases; for
// 503 and 504 they differ from what reasonPhrase() puts in the status line.
QByteArray gatewayPage(int status, qint64 minBytes)
{
    const QString reason = status == 502 ? QStringLiteral("Bad Gateway")
        : status == 503                  ? QStringLiteral("Service Temporarily Unavailable")
        : status == 504                  ? QStringLiteral("Gateway Time-out")
                                         : QStringLiteral("Error");
    QByteArray page = QStringLiteral("<html>\r\n<head><title>%1 %2</title></head>\r\n<body>\r\n<center><h1>%1 %2</h1></center>\r\n"
                                     "<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n")
                          .arg(status)
                          .arg(reason)
                          .toUtf8();
    // The padding follows the closing html tag in whole lines, so the page may be longer than
    // minBytes by less than one line. With a minimum of 0 nothing is added.
    while (page.size() < minBytes)
        page += "<!-- a padding to disable MSIE and Chrome friendly error page -->\r\n";
    return page;
}

// Fixed text that doesn't repeat the requested address, so there is nothing to escape.
QByteArray notFoundPage()
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                          "<title>页面不存在 - 妙鹿试用</title>\n</head>\n<body>\n"
                          "<div class=\"error-box\">\n<h1>您访问的页面不存在</h1>\n"
                          "<p>商品可能已下架或链接有误。</p>\n<p><a href=\"/\">返回首页</a></p>\n</div>\n"
                          "</body>\n</html>\n")
        .toUtf8();
}

// The phrase is the one headBytes() puts in the status line, so page and head agree: 413 shows
// "413 Payload Too Large". The phrases are plain ASCII, so reading them as Latin-1 loses nothing.
QByteArray badRequestPage(int status)
{
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title></head>\n"
                          "<body><h1>请求无效</h1><p>%1 %2</p></body></html>\n")
        .arg(status)
        .arg(QString::fromLatin1(SiteHttp::reasonPhrase(status)))
        .toUtf8();
}

// Only the body of a redirect: a browser follows the Location header, which has to be set
// separately and unescaped. The address is escaped here because it stands in an attribute.
QByteArray redirectBody(const QString& location)
{
    return QStringLiteral("<html><head><title>Object moved</title></head><body>\n"
                          "<h2>Object moved to <a href=\"%1\">here</a>.</h2>\n</body></html>\n")
        .arg(location.toHtmlEscaped())
        .toUtf8();
}

// The selectors name classes and ids written by the page functions above; renaming one there
// without changing it here loses its style without any error.
QByteArray styleSheet()
{
    return QByteArrayLiteral(
        "body{margin:0;font:12px/1.6 \"Microsoft YaHei\",sans-serif;color:#333;background:#f5f5f5}\n"
        "a{color:#333;text-decoration:none}a:hover{color:#e4393c}\n"
        ".wrap{width:1000px;margin:0 auto}\n"
        ".topbar{background:#eee;height:30px;line-height:30px}.top-left{float:left}.top-right{float:right}\n"
        ".top-nickname{color:#e4393c;font-weight:bold}\n"
        ".header{background:#fff;height:80px}.logo{font-size:28px;color:#e4393c;line-height:80px}\n"
        ".nav{background:#e4393c}.nav li{display:inline-block;padding:0 12px}.nav a{color:#fff;line-height:36px}\n"
        ".try-list li{display:inline-block;width:230px;margin:8px;background:#fff;vertical-align:top}\n"
        ".tryimg{display:block;margin:10px auto}.mini-pager{float:right}\n"
        ".pages a,.pages em{display:inline-block;padding:2px 8px;border:1px solid #ddd;margin:0 2px}\n"
        ".detail{background:#fff;padding:20px;overflow:hidden}.props strong{color:#e4393c}\n"
        ".error-box{width:500px;margin:100px auto;background:#fff;padding:30px;text-align:center}\n"
        ".verify-box{width:420px;margin:40px auto;background:#fff;padding:24px;border:1px solid #ddd}\n"
        ".verify-code{font:bold 22px monospace;letter-spacing:4px;color:#e4393c;margin-left:8px}\n"
        ".verify-picture{vertical-align:middle;margin-right:12px}.notice{color:#e4393c}\n"
        "#verifyButton{padding:6px 24px;background:#e4393c;color:#fff;border:0}\n"
        ".footer{margin-top:20px;background:#fff;padding:20px 0;color:#999}\n");
}

// Defines what the pages call: favourite() from the list entries, apply() from the item form and
// lazyImages() from the footer. head() loads it before the body, so the names exist when the
// footer's script runs. apply() expects a JSON answer with a Message field and shows a network
// error when the answer can't be parsed. Elements without a name, such as the submit button, are
// not sent.
QByteArray script()
{
    return QByteArrayLiteral(
        "var Miaolu = window.Miaolu || {};\n"
        "Miaolu.favourite = function (id) {\n"
        "  var list = (localStorage.getItem('fav') || '').split(',');\n"
        "  if (list.indexOf(id) < 0) { list.push(id); }\n"
        "  localStorage.setItem('fav', list.join(','));\n"
        "};\n"
        "Miaolu.apply = function (form) {\n"
        "  var xhr = new XMLHttpRequest();\n"
        "  xhr.open('POST', '/Home/Apply');\n"
        "  xhr.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded; charset=UTF-8');\n"
        "  xhr.onload = function () {\n"
        "    try { alert(JSON.parse(xhr.responseText).Message); } catch (e) { alert('网络异常'); }\n"
        "  };\n"
        "  var parts = [];\n"
        "  for (var i = 0; i < form.elements.length; ++i) {\n"
        "    var el = form.elements[i];\n"
        "    if (el.name) { parts.push(encodeURIComponent(el.name) + '=' + encodeURIComponent(el.value)); }\n"
        "  }\n"
        "  xhr.send(parts.join('&'));\n"
        "  return false;\n"
        "};\n"
        "Miaolu.lazyImages = function () {};\n");
}

// Draws a striped picture with a disc and a border, its colours and stripe spacing taken from the
// hash of the id. An item thus keeps its picture without any file being stored; two ids may still
// look alike.
QByteArray thumbnailPng(const QString& id)
{
    const quint32 h = fnv(id);
    const int size = TrialSite::kThumbnailSize;
    // Hue spans 0 to 359, saturation 150 to 229 and value 200 to 249, all within the ranges QColor
    // accepts. The different shifts let the three vary largely apart from each other.
    const QColor base = QColor::fromHsv(int(h % 360), 150 + int((h >> 9) % 80), 200 + int((h >> 17) % 50));
    const QRgb fill = base.rgb();
    const QRgb edge = base.darker(160).rgb();
    const QRgb stripe = base.darker(115).rgb();
    // A value of 200 or more times 1.35 always exceeds 255; Qt then lowers the saturation instead,
    // so the disc comes out paler than the ground.
    const QRgb disc = base.lighter(135).rgb();
    // Between 6 and 13. It has to stay above 2, the width of a stripe, or no ground would show
    // between the stripes.
    const int stripeStep = 6 + int((h >> 3) % 8);
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y) {
        // Format_RGB32 stores one QRgb per pixel, so a line can be written directly as an array of
        // them.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const int dx = x - size / 2;
            const int dy = y - size / 2;
            // Later tests override earlier ones: the disc covers the stripes, and the border
            // covers both. A picture 60 pixels wide would get a disc of radius 20 and a border of
            // 2 pixels.
            QRgb c = fill;
            if ((x + y) % stripeStep < 2)
                c = stripe;
            if (dx * dx + dy * dy < (size / 3) * (size / 3))
                c = disc;
            if (x < 2 || y < 2 || x >= size - 2 || y >= size - 2)
                c = edge;
            line[x] = c;
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named, as a buffer has no file name from which Qt could take it.
    image.save(&buffer, "PNG");
    return png;
}

}
