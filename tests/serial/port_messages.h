#pragma once

#include <string>

#include "serial/comm_port.h"

// The component's failure texts, as the operator reads them (code page 936).
// 该串口已经打开了
inline const std::string kAlreadyOpenText =
    "\xb8\xc3\xb4\xae\xbf\xda\xd2\xd1\xbe\xad\xb4\xf2\xbf\xaa\xc1\xcb";
// 串口打开失败
inline const std::string kOpenFailedText = "\xb4\xae\xbf\xda\xb4\xf2\xbf\xaa\xca\xa7\xb0\xdc";
// The cause lines under it: 设备 <path> 不存在，可能在刷新端口列表后已拔出.
inline const std::string kNoSuchDeviceBefore = "\xC9\xE8\xB1\xB8 ";
inline const std::string kNoSuchDeviceAfter =
    " \xB2\xBB\xB4\xE6\xD4\xDA\xA3\xAC\xBF\xC9\xC4\xDC\xD4\xDA\xCB\xA2\xD0\xC2\xB6\xCB\xBF\xDA\xC1"
    "\xD0\xB1\xED\xBA\xF3\xD2\xD1\xB0\xCE\xB3\xF6.";
// <path> 已被其他程序占用：<program>（进程号 <pid>）.
inline const std::string kHeldAfter =
    " \xD2\xD1\xB1\xBB\xC6\xE4\xCB\xFB\xB3\xCC\xD0\xF2\xD5\xBC\xD3\xC3";
inline const std::string kColon = "\xA3\xBA";
inline const std::string kPidBefore = "\xA3\xA8\xBD\xF8\xB3\xCC\xBA\xC5 ";
inline const std::string kPidAfter = "\xA3\xA9";
// <path> 不是串口设备.
inline const std::string kNotSerialAfter = " \xB2\xBB\xCA\xC7\xB4\xAE\xBF\xDA\xC9\xE8\xB1\xB8.";
// 指定的设备不是一个有效的通讯端口
inline const std::string kNotACommPortText =
    "\xd6\xb8\xb6\xa8\xb5\xc4\xc9\xe8\xb1\xb8\xb2\xbb\xca\xc7\xd2\xbb\xb8\xf6\xd3\xd0\xd0\xa7\xb5"
    "\xc4\xcd\xa8\xd1\xb6\xb6\xcb\xbf\xda";
// 创建事件失败
inline const std::string kEventFailedText = "\xb4\xb4\xbd\xa8\xca\xc2\xbc\xfe\xca\xa7\xb0\xdc";
// 刷新, the refresh entry of the port list
inline const std::string kRefreshEntry = "\xcb\xa2\xd0\xc2";

// The message StartComm fails with, or "" when it succeeds.
inline std::string StartFailure(TCommPort& port) {
  try {
    port.StartComm();
  } catch (const ERS232Error& error) {
    return error.Message();
  }
  return "";
}
