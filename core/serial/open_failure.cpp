/*
 * Turns the status of a failed device open into text for the operator, in code page 936 bytes.
 * OpenFailureText answers three statuses with a fixed text of one line. For the rest it fills an
 * OpenFailure and passes it to OpenFailureMessage, which sets a common first line above the cause
 * that CauseLine words. Most constants are fragments that stand around the device path, so the
 * spaces at their ends belong to the sentence.
 */
#include "serial/open_failure.h"

#include <string_view>
#include <system_error>

#include "platform/codepage.h"
#include "platform/system_error.h"

namespace {

// 串口打开失败
constexpr std::string_view kOpenFailed = "\xB4\xAE\xBF\xDA\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC";
// 指定的设备不是一个有效的通讯端口
constexpr std::string_view kNotACommPort =
    "\xd6\xb8\xb6\xa8\xb5\xc4\xc9\xe8\xb1\xb8\xb2\xbb\xca\xc7\xd2\xbb\xb8\xf6\xd3\xd0\xd0\xa7\xb5"
    "\xc4\xcd\xa8\xd1\xb6\xb6\xcb\xbf\xda";
// 设置串口通讯缓冲区失败
constexpr std::string_view kQueuesRefused =
    "\xc9\xe8\xd6\xc3\xb4\xae\xbf\xda\xcd\xa8\xd1\xb6\xbb\xba\xb3\xe5\xc7\xf8\xca\xa7\xb0\xdc";
// 创建事件失败
constexpr std::string_view kEventFailed = "\xb4\xb4\xbd\xa8\xca\xc2\xbc\xfe\xca\xa7\xb0\xdc";
// 没有权限打开 <path>：请把用户加入 dialout 组（sudo usermod -aG dialout $USER），重新登录后生效.
constexpr std::string_view kNoPermissionBefore =
    "\xC3\xBB\xD3\xD0\xC8\xA8\xCF\xDE\xB4\xF2\xBF\xAA ";
// $USER stays as written, for the operator's shell to expand. Adjacent literals join, so the byte
// pair C9 FA split across the last two arrives whole.
constexpr std::string_view kNoPermissionAfter =
    "\xA3\xBA\xC7\xEB\xB0\xD1\xD3\xC3\xBB\xA7\xBC\xD3\xC8\xEB dialout \xD7\xE9\xA3\xA8"
    "sudo usermod -aG dialout $USER\xA3\xA9\xA3\xAC\xD6\xD8\xD0\xC2\xB5\xC7\xC2\xBC\xBA\xF3\xC9"
    "\xFA\xD0\xA7.";
// <path> 已被其他程序占用
constexpr std::string_view kHeldAfter =
    " \xD2\xD1\xB1\xBB\xC6\xE4\xCB\xFB\xB3\xCC\xD0\xF2\xD5\xBC\xD3\xC3";
constexpr std::string_view kColon = "\xA3\xBA";                               // ：
constexpr std::string_view kPidBefore = "\xA3\xA8\xBD\xF8\xB3\xCC\xBA\xC5 ";  // （进程号
constexpr std::string_view kPidAfter = "\xA3\xA9";                            // ）
constexpr std::string_view kListSeparator = "\xA1\xA2";                       // 、
// 设备 <path> 不存在，可能在刷新端口列表后已拔出.
constexpr std::string_view kNoDeviceBefore = "\xC9\xE8\xB1\xB8 ";
// Carries its own full stop, so CauseLine returns the line without adding one.
constexpr std::string_view kNoDeviceAfter =
    " \xB2\xBB\xB4\xE6\xD4\xDA\xA3\xAC\xBF\xC9\xC4\xDC\xD4\xDA\xCB\xA2\xD0\xC2\xB6\xCB\xBF\xDA\xC1"
    "\xD0\xB1\xED\xBA\xF3\xD2\xD1\xB0\xCE\xB3\xF6.";
// <path> 不是串口设备.
constexpr std::string_view kNotSerialAfter = " \xB2\xBB\xCA\xC7\xB4\xAE\xBF\xDA\xC9\xE8\xB1\xB8.";
// 打开 <path> 时出错：<system's words> (errno N).
constexpr std::string_view kOtherBefore = "\xB4\xF2\xBF\xAA ";
constexpr std::string_view kOtherAfter = " \xCA\xB1\xB3\xF6\xB4\xED\xA3\xBA";

// Two unnamed holders with pids 12 and 34 give "?（进程号 12）、?（进程号 34）"; the separator goes in front
// of each entry but the first.
std::string HolderList(const std::vector<PortHolder>& holders) {
  std::string list;
  for (const PortHolder& holder : holders) {
    if (!list.empty()) list += kListSeparator;
    // The name is converted because the rest of the line is code page 936 bytes, and two encodings
    // in one text would garble it.
    list += holder.program.empty() ? std::string("?") : Utf8ToCp936(holder.program);
    list += kPidBefore;
    list += std::to_string(holder.pid);
    list += kPidAfter;
  }
  return list;
}

// Every branch must end in an ASCII full stop: three get it from their last fragment, while the
// held and default branches append it.
std::string CauseLine(const OpenFailure& failure) {
  // A path is shown up to a NUL byte, which could not have named a device anyway.
  const std::string path = failure.devicePath.substr(0, failure.devicePath.find('\0'));
  std::string line;
  switch (failure.status) {
    case SerialStatus::kNoPermission:
      line.append(kNoPermissionBefore).append(path).append(kNoPermissionAfter);
      return line;
    case SerialStatus::kHeld:
      line.append(path).append(kHeldAfter);
      // With no holder found, the colon is left out too, so the line ends right after the words
      // that the port is in use.
      if (!failure.holders.empty()) line.append(kColon).append(HolderList(failure.holders));
      return line + ".";
    case SerialStatus::kNoSuchDevice:
      line.append(kNoDeviceBefore).append(path).append(kNoDeviceAfter);
      return line;
    case SerialStatus::kNotSerialDevice:
      return line.append(path).append(kNotSerialAfter);
    // Takes each status without words of its own, and so relies on the error number to tell the
    // cause.
    default:
      line.append(kOtherBefore).append(path).append(kOtherAfter);
      // The number is an errno value, which is why it is paired with the generic category.
      return line + SystemErrorText({failure.error, std::generic_category()}) + ".";
  }
}

}  // namespace

std::string OpenFailureMessage(const OpenFailure& failure) {
  std::string message(kOpenFailed);
  message += '\n';
  message += CauseLine(failure);
  return message;
}

std::string OpenFailureText(SerialStatus status, const std::string& devicePath, int error) {
  switch (status) {
    case SerialStatus::kNotCharDevice:
      return std::string(kNotACommPort);
    case SerialStatus::kQueuesRefused:
      return std::string(kQueuesRefused);
    case SerialStatus::kStopSignalFailed:
      return std::string(kEventFailed);
    default: {
      OpenFailure failure{status, devicePath, error, {}};
      // The lookup runs after the open has failed, so a holder that has closed the device
      // meanwhile is not found and the list may be empty.
      if (status == SerialStatus::kHeld) failure.holders = FindPortHolders(devicePath);
      return OpenFailureMessage(failure);
    }
  }
}
