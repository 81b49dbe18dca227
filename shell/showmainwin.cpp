/*
 * Runs the start-up steps in the window's constructor, then lays out a tab area beside a narrow
 * column. Configuration, folder rights and database come in that order before any widget is built,
 * and a database failure leads to a message and endProcess instead.
 */
#include "shell/showmainwin.h"
#include "app/commonmiaolu.h"
#include "app/defaults.h"
#include "app/globals.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>

CShowMainWin::CShowMainWin(QWidget* parent)
    : DropShadowWidget(parent)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    CommonMiaolu::setBackground(this, 73, 165, 236);
    CommonMiaolu::initConfig();
    CommonMiaolu::initFolderRights();
    if (!CommonMiaolu::initDatabase()) {
        qDebug() << "数据文件缺少";
        CommonMiaolu::showMessage(QStringLiteral("提示"),
                                  QStringLiteral("<font color=red size=4><B>程序因计算机权限无法安装，请联系</BR>客服QQ:")
                                      + QString::fromUtf8(Defaults::kSupportQq) + QStringLiteral("解决</B></font>"),
                                  this);
        CommonMiaolu::endProcess(-1);
    }
    // Comes after the database check, so the purge follows a successful initDatabase.
    CommonMiaolu::purgeResults();
    buildWidgets();
}

void CShowMainWin::buildWidgets()
{
    setWindowTitle(ms_title);
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QHBoxLayout;
    auto* tabs = new QTabWidget(this);
    tabs->addTab(new QWidget(tabs), QStringLiteral("妙鹿申请试用页面"));
    auto* right = new QVBoxLayout;
    right->addStretch();
    // Stretch 11 to 2 gives the tabs about 1100 of 1300 pixels, as far as size limits allow.
    body->addWidget(tabs, 11);
    body->addLayout(right, 2);
    outer->addLayout(body);
}
