#pragma once
// Built-in values the settings file normally overrides.
namespace Defaults {
inline constexpr char kSupportQq[] = "88886666";
inline constexpr char kTitle[] = "麦丘自动试用软件V2.8";
inline constexpr char kLoginUrl[] = "http://www.miaolu.com/";
inline constexpr char kListUrl[] = "http://www.miaolu.com/list-1.html?type=1";
inline constexpr char kChatUrl[] = "http://wpa.qq.com/msgrd?v=3&uin=%1&site=qq&menu=yes";
inline constexpr char kSmtpHelpUrl[] = "http://www.miaolu.com/help/smtp.html";
inline constexpr char kHomeUrl[] = "http://www.miaolu.com/";
inline constexpr char kDefaultPhrase[] = "在线等哦";
// Mail addresses the reward dialog accepts, by ending (compared without case).
inline constexpr char kMailSuffixQq[] = "@qq.com";
inline constexpr char kMailSuffix163[] = "@163.com";
inline constexpr char kMailSuffix126[] = "@126.com";
}
