#pragma once

// The value of an ASCII hex digit, or -1: percent-escapes, settings escapes and JSON "\u".
// A byte above 0x7f (a negative char) widens to a value that is no digit.
constexpr int hexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}
