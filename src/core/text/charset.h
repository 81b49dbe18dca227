#pragma once
// Text from the site decoded as the site declares it: a byte-order mark, else the charset
// of the Content-Type header, else the HTML's <meta>, else UTF-8. Real sites still send GBK.
#include <QByteArray>
#include <QString>

namespace Charset {
// The charset a Content-Type header names ("text/html; charset=gbk" gives "gbk"), or empty.
QByteArray ofContentType(const QByteArray& contentType);
// The body as text. A charset Qt can't decode falls back to the next source; undecodable
// bytes become U+FFFD. A leading byte-order mark is dropped.
QString decode(const QByteArray& body, const QByteArray& contentType);
// The charset the answer declares: the Content-Type header's, else the HTML's <meta>; empty
// when it declares none.
QByteArray declared(const QByteArray& body, const QByteArray& contentType);
// Whether decode() found a charset it could use and the bytes fit it.
bool decodesCleanly(const QByteArray& body, const QByteArray& contentType);
}
