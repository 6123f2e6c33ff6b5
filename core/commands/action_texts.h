#pragma once

// The log and dialog texts of the configuration actions (code page 936).

// 端口未打开,请确认已安装USB驱动且硬件已插入USB
inline constexpr char kPortNotOpenText[] =
    "\xB6\xCB\xBF\xDA\xCE\xB4\xB4\xF2\xBF\xAA,\xC7\xEB\xC8\xB7\xC8\xCF\xD2\xD1\xB0\xB2\xD7\xB0"
    "USB\xC7\xFD\xB6\xAF\xC7\xD2\xD3\xB2\xBC\xFE\xD2\xD1\xB2\xE5\xC8\xEBUSB";
// 设置完毕
inline constexpr char kSetDoneText[] = "\xC9\xE8\xD6\xC3\xCD\xEA\xB1\xCF";
// MAC不正确 示例：11:22:33:44:55:66
inline constexpr char kBadMacText[] =
    "MAC\xB2\xBB\xD5\xFD\xC8\xB7 \xCA\xBE\xC0\xFD\xA3\xBA"
    "11:22:33:44:55:66";
// 已重启
inline constexpr char kRestartedText[] = "\xD2\xD1\xD6\xD8\xC6\xF4";
// 设置UUID...
inline constexpr char kSettingUuidText[] = "\xC9\xE8\xD6\xC3UUID...";
// 设置MAJOR...
inline constexpr char kSettingMajorText[] = "\xC9\xE8\xD6\xC3MAJOR...";
// major长度不正确
inline constexpr char kBadMajorText[] = "major\xB3\xA4\xB6\xC8\xB2\xBB\xD5\xFD\xC8\xB7";
// minor长度不正确
inline constexpr char kBadMinorText[] = "minor\xB3\xA4\xB6\xC8\xB2\xBB\xD5\xFD\xC8\xB7";
// 设置MINOR...
inline constexpr char kSettingMinorText[] = "\xC9\xE8\xD6\xC3MINOR...";
// 设置完毕,重新模块
inline constexpr char kIbeaconDoneText[] =
    "\xC9\xE8\xD6\xC3\xCD\xEA\xB1\xCF,\xD6\xD8\xD0\xC2\xC4\xA3\xBF\xE9";
// 内容过长,未发送
inline constexpr char kTooLongText[] = "\xC4\xDA\xC8\xDD\xB9\xFD\xB3\xA4,\xCE\xB4\xB7\xA2\xCB\xCD";
// 内容含有换行符,未发送
inline constexpr char kLineBreakText[] =
    "\xC4\xDA\xC8\xDD\xBA\xAC\xD3\xD0\xBB\xBB\xD0\xD0\xB7\xFB,\xCE\xB4\xB7\xA2\xCB\xCD";
// 发送失败
inline constexpr char kSendFailedText[] = "\xB7\xA2\xCB\xCD\xCA\xA7\xB0\xDC";
