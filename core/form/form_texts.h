#pragma once

// The window's own texts (code page 936).

// 配置软件
inline constexpr char kForm1Caption[] = "\xC5\xE4\xD6\xC3\xC8\xED\xBC\xFE";
// The first entry of the port list after every scan; choosing it starts a new scan.
// 刷新
inline constexpr char kRefreshEntry[] = "\xCB\xA2\xD0\xC2";
// Logged when a scan found no serial device at all:
// 检测不到设备，请确认已安装USB驱动并已插入设备
inline constexpr char kNoDeviceLine[] =
    "\xbc\xec\xb2\xe2\xb2\xbb\xb5\xbd\xc9\xe8\xb1\xb8\xa3\xac\xc7\xeb\xc8\xb7\xc8\xcf\xd2\xd1"
    "\xb0\xb2\xd7\xb0\x55\x53\x42\xc7\xfd\xb6\xaf\xb2\xa2\xd2\xd1\xb2\xe5\xc8\xeb\xc9\xe8\xb1\xb8";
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
// 发送失败： followed by the system's reason: a line the port took could not be written, and
// the port is still there
inline constexpr char kSendErrorText[] = "\xB7\xA2\xCB\xCD\xCA\xA7\xB0\xDC\xA3\xBA";
