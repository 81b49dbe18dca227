// The stand-in site's request parser and form decoder, fed whatever a client might send.
#include "site/sitehttp.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray buffer(reinterpret_cast<const char*>(data), qsizetype(size));
    // Several requests may sit in one buffer; each parse must take bytes off or stop.
    for (int round = 0; round < 8; ++round) {
        SiteHttp::Request request;
        int errorStatus = 0;
        const qsizetype before = buffer.size();
        const SiteHttp::ParseState state = SiteHttp::parseRequest(buffer, request, errorStatus);
        if (state == SiteHttp::ParseState::Error && (errorStatus < 400 || errorStatus > 499))
            __builtin_trap();
        if (state != SiteHttp::ParseState::Ready)
            break;
        if (buffer.size() >= before)
            __builtin_trap();
        QList<QPair<QString, QString>> fields;
        if (SiteHttp::decodeForm(request.body, fields))
            (void)SiteHttp::formValue(fields, QStringLiteral("id"));
        (void)request.header("Cookie");
        (void)request.keepAlive();
    }
    return 0;
}
