#pragma once
// Built-in values the settings file normally overrides.
namespace Defaults {
inline constexpr char kSupportQq[] = "88886666";
inline constexpr char kTitle[] = "麦丘自动试用软件V2.8";
// The list pages below the site's root, placeholders for direction, category and sort kind;
// used when the settings give the site's root and no list address of their own.
inline constexpr char kListPath[] = "list-1.html?type=1&order=%1&cate=%2&sort=%3&pg=1";
inline constexpr char kChatUrl[] = "http://wpa.qq.com/msgrd?v=3&uin=%1&site=qq&menu=yes";
inline constexpr char kSmtpHelpUrl[] = "http://www.miaolu.com/help/smtp.html";
inline constexpr char kHomeUrl[] = "http://www.miaolu.com/";
inline constexpr char kDefaultPhrase[] = "在线等哦";
// Words of a refusal that is about the account (a quota for the day, a ban), and of one that
// asks the run to slow down; "*" between them. None of them occurs in an item's refusal.
inline constexpr char kAccountRefusalWords[] = "今天*今日*明天*次数*上限*账号已被*封号";
inline constexpr char kSlowDownWords[] = "频繁*稍后*太快";
// Mail addresses the reward dialog accepts, by ending (compared without case).
inline constexpr char kMailSuffixQq[] = "@qq.com";
inline constexpr char kMailSuffix163[] = "@163.com";
inline constexpr char kMailSuffix126[] = "@126.com";
}
