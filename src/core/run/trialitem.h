#pragma once
#include <QString>

// One trial item while it is processed; all fields are texts as the site shows them.
struct ShangPinInfo
{
    QString shangid;        // the item's path without ".html"
    QString url;            // site root + the item's path
    QString state;          // "申请成功", "已申请" or empty
    QString name;
    QString suonuetu;       // thumbnail URL
    QString shangpValue;
    QString fanhuanValue;
    QString shiyongFenshu;
    QString renshu;
    QString shangUrl;
};
