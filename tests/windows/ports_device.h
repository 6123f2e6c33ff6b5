#pragma once

#include <windows.h>
// windows.h first: the device installation header builds on it.
#include <devguid.h>
#include <setupapi.h>

#include <string>

// A present device of the Ports class with a friendly name, as an adapter's driver makes
// one (ROOT\PORTS\nnnn); removed again when the object goes, unless it is to stay.
class PortsDevice {
 public:
  explicit PortsDevice(const std::string& friendlyName, bool stays = false)
      : set_(SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr)), stays_(stays) {
    device_.cbSize = sizeof device_;
    created_ = SetupDiCreateDeviceInfoA(set_, "PORTS", &GUID_DEVCLASS_PORTS, nullptr, nullptr,
                                        DICD_GENERATE_ID, &device_) &&
               SetupDiRegisterDeviceInfo(set_, &device_, 0, nullptr, nullptr, nullptr);
    named_ = created_ &&
             SetupDiSetDeviceRegistryPropertyA(set_, &device_, SPDRP_FRIENDLYNAME,
                                               reinterpret_cast<const BYTE*>(friendlyName.c_str()),
                                               static_cast<DWORD>(friendlyName.size() + 1));
  }
  ~PortsDevice() {
    if (created_ && !stays_) SetupDiRemoveDevice(set_, &device_);
    SetupDiDestroyDeviceInfoList(set_);
  }
  PortsDevice(const PortsDevice&) = delete;
  PortsDevice& operator=(const PortsDevice&) = delete;

  // The device is registered and has its friendly name.
  bool made() const { return named_; }

 private:
  HDEVINFO set_;
  SP_DEVINFO_DATA device_{};
  bool stays_;
  bool created_ = false;
  bool named_ = false;
};
