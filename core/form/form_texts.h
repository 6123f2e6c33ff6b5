#pragma once

// The window's own texts (code page 936).

// 配置软件
inline constexpr char kForm1Caption[] = "\xC5\xE4\xD6\xC3\xC8\xED\xBC\xFE";
// The first entry of the port list after every scan; choosing it starts a new scan.
// 刷新
inline constexpr char kRefreshEntry[] = "\xCB\xA2\xD0\xC2";
// 打开
inline constexpr char kOpenCaption[] = "\xB4\xF2\xBF\xAA";
// 关闭
inline constexpr char kCloseCaption[] = "\xB9\xD8\xB1\xD5";
// 端口打开成功
inline constexpr char kPortOpenedText[] = "\xB6\xCB\xBF\xDA\xB4\xF2\xBF\xAA\xB3\xC9\xB9\xA6";
// 串口连接已断开,端口已关闭
inline constexpr char kPortLostText[] =
    "\xB4\xAE\xBF\xDA\xC1\xAC\xBD\xD3\xD2\xD1\xB6\xCF\xBF\xAA,"
    "\xB6\xCB\xBF\xDA\xD2\xD1\xB9\xD8\xB1\xD5";
// 串口读取出错,端口已关闭： followed by the system's reason
inline constexpr char kPortReadErrorText[] =
    "\xB4\xAE\xBF\xDA\xB6\xC1\xC8\xA1\xB3\xF6\xB4\xED,"
    "\xB6\xCB\xBF\xDA\xD2\xD1\xB9\xD8\xB1\xD5\xA3\xBA";
