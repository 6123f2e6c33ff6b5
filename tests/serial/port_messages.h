#pragma once

#include <string>

#include "serial/comm_port.h"

// The component's failure texts, as the operator reads them (code page 936).
// 该串口已经打开了
inline const std::string kAlreadyOpenText =
    "\xb8\xc3\xb4\xae\xbf\xda\xd2\xd1\xbe\xad\xb4\xf2\xbf\xaa\xc1\xcb";
// 串口打开失败
inline const std::string kOpenFailedText = "\xb4\xae\xbf\xda\xb4\xf2\xbf\xaa\xca\xa7\xb0\xdc";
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
