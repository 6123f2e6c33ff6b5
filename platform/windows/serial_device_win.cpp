#include <windows.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "platform/serial_device.h"

// The device is opened for overlapped I/O: every wait of a worker also watches the stop event,
// so Stop() wakes a pending read or write at once. WaitCommEvent is not used (some drivers
// and emulated ports fail it), nor a blocking ReadFile (it never returns after an unplug).

namespace {

// The line of the module: 19200 bit/s, 8N1, binary, no flow control of any kind, DTR and RTS
// off, line errors neither abort transfers nor change bytes. Fields not named here keep what
// the driver reports. A driver that rejects a value still gives an open port, so outcomes are
// not examined.
// The read timeouts of ReadChunk: a chunk ends after 50 ms quiet; with no total, the first
// byte is awaited forever. No write timeouts.
COMMTIMEOUTS ChunkTimeouts() {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = SerialDevice::kChunkGapMs;
  return timeouts;
}

// The read timeouts of ReadAvailable: a read returns at once with what is there, maybe
// nothing. (The mode that also waits for a first byte is not honoured by every driver, nor by
// Wine.)
COMMTIMEOUTS ImmediateTimeouts() {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  return timeouts;
}

// How often ReadAvailable looks for bytes while it waits for the first.
constexpr DWORD kAvailablePollMs = 1;

void SetUpLine(HANDLE device) {
  COMMTIMEOUTS timeouts = ChunkTimeouts();
  SetCommTimeouts(device, &timeouts);

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(device, &dcb)) return;
  dcb.BaudRate = CBR_19200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fTXContinueOnXoff = FALSE;
  dcb.XonLim = 500;
  dcb.XoffLim = 500;
  dcb.XonChar = 17;
  dcb.XoffChar = 19;
  dcb.fErrorChar = FALSE;
  dcb.ErrorChar = 0;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  SetCommState(device, &dcb);
}

// Closes a handle without losing the error code of the call that failed before.
void CloseKeepingError(HANDLE handle) {
  const DWORD saved = GetLastError();
  CloseHandle(handle);
  SetLastError(saved);
}

bool IsSignalled(HANDLE event) {
  return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// What a read or a write that fails because the adapter went away answers: drivers differ (an
// unplugged USB adapter, a port whose device is gone under Wine). Any other code is an error of
// its own, with the device still there.
bool IsHangup(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_HANDLE_EOF:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_FILE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

// What a read or write that failed answers, with the failure's error code kept for the
// caller: kStopped when Stop() came meanwhile (cancelled transfers fail too), kHangup when the
// adapter went away, `otherwise` (kReadError, kWriteError) for any other error.
SerialStatus TransferFailure(HANDLE stop, SerialStatus otherwise) {
  const DWORD error = GetLastError();
  if (IsSignalled(stop)) return SerialStatus::kStopped;
  SetLastError(error);
  return IsHangup(error) ? SerialStatus::kHangup : otherwise;
}

enum class Transfer { kDone, kStopped, kFailed };

// Runs one overlapped ReadFile or WriteFile (`start`) to its end, or cancels it when the stop
// event is raised first. On kDone `count` holds the bytes moved; on kFailed the error code
// is the transfer's.
template <typename Start>
Transfer RunOverlapped(HANDLE device, HANDLE done, HANDLE stop, DWORD& count, Start start) {
  count = 0;
  OVERLAPPED overlapped{};
  overlapped.hEvent = done;
  if (start(&overlapped)) {
    return GetOverlappedResult(device, &overlapped, &count, FALSE) ? Transfer::kDone
                                                                   : Transfer::kFailed;
  }
  if (GetLastError() != ERROR_IO_PENDING) return Transfer::kFailed;
  const HANDLE waitFor[2] = {stop, done};
  if (WaitForMultipleObjects(2, waitFor, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
    // Stopped: the transfer must be over before its OVERLAPPED and buffer go away.
    CancelIo(device);
    GetOverlappedResult(device, &overlapped, &count, TRUE);
    count = 0;
    return Transfer::kStopped;
  }
  return GetOverlappedResult(device, &overlapped, &count, FALSE) ? Transfer::kDone
                                                                 : Transfer::kFailed;
}

}  // namespace

std::string SystemDeviceFolder() {
  return "\\\\.\\";
}

DevicePathParts SplitDevicePath(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return {SystemDeviceFolder(), path};
  return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

bool IsDevicePath(const std::string& text) {
  return text.find_first_of("\\/") != std::string::npos;
}

// A device of the device namespace ("\\.\COM12") exists when its name is defined there; any
// other path when the file system knows it.
bool DeviceExists(const std::string& path) {
  const DevicePathParts parts = SplitDevicePath(path);
  if (parts.folder == SystemDeviceFolder()) {
    char target[1024];
    return !parts.name.empty() && QueryDosDeviceA(parts.name.c_str(), target, sizeof target) != 0;
  }
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SamePortName(const std::string& a, const std::string& b) {
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                        b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

// The open device, the workers' stop event (manual reset, so it stays raised) and one
// completion event each for the receiving and the transmitting worker; null while closed.
struct SerialDevice::Handles {
  HANDLE device = nullptr;
  HANDLE stop = nullptr;
  HANDLE readDone = nullptr;
  HANDLE writeDone = nullptr;
  // The read timeouts last set are ReadAvailable's (else ReadChunk's).
  bool immediateReads = false;

  void CloseEvents() {
    for (HANDLE* event : {&stop, &readDone, &writeDone}) {
      if (*event != nullptr) CloseKeepingError(*event);
      *event = nullptr;
    }
  }
};

SerialDevice::SerialDevice(std::string deviceFolder)
    : deviceFolder_(std::move(deviceFolder)), handles_(std::make_unique<Handles>()) {
  if (!deviceFolder_.empty() && deviceFolder_.back() != '\\') deviceFolder_ += '\\';
}

SerialDevice::~SerialDevice() {
  Close();
}

// Records why Open failed, in the errno terms the failure message uses.
SerialStatus SerialDevice::Fail(SerialStatus status, int error) {
  lastError_ = error;
  return status;
}

SerialStatus SerialDevice::Open(const std::string& portName) {
  if (IsOpen()) {
    SetLastError(ERROR_BUSY);
    return Fail(SerialStatus::kOpenFailed, EBUSY);
  }
  // A port name names one device of the device namespace: nothing, or a path, names none.
  if (portName.empty() || portName.find_first_of(std::string("\\/\0", 3)) != std::string::npos) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return Fail(SerialStatus::kNoSuchDevice, ENOENT);
  }
  const std::string path = deviceFolder_ + portName;
  // No sharing: a port held by another program, or by this one, cannot be opened again.
  const HANDLE device = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_NAME:
        return Fail(SerialStatus::kNoSuchDevice, ENOENT);
      case ERROR_ACCESS_DENIED:  // what a port another program holds answers
      case ERROR_SHARING_VIOLATION:
        return Fail(SerialStatus::kHeld, EBUSY);
      default:
        return Fail(SerialStatus::kOpenFailed, EIO);
    }
  }
  const DWORD type = GetFileType(device);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    // No device answers behind the name (Wine opens a registered port whose device is gone).
    CloseKeepingError(device);
    return Fail(SerialStatus::kNoSuchDevice, ENOENT);
  }
  if (type != FILE_TYPE_CHAR) {
    CloseHandle(device);
    SetLastError(ERROR_INVALID_HANDLE);
    return Fail(SerialStatus::kNotCharDevice, ENOTTY);
  }
  if (!SetupComm(device, kQueueSize, kQueueSize)) {
    CloseKeepingError(device);
    return Fail(SerialStatus::kQueuesRefused, EIO);
  }
  // Whatever reached the driver before the open is never read.
  PurgeComm(device, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  SetUpLine(device);

  handles_->stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  handles_->readDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  handles_->writeDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (handles_->stop == nullptr || handles_->readDone == nullptr ||
      handles_->writeDone == nullptr) {
    handles_->CloseEvents();
    CloseKeepingError(device);
    return Fail(SerialStatus::kStopSignalFailed, EIO);
  }
  handles_->device = device;
  handles_->immediateReads = false;
  return SerialStatus::kOk;
}

bool SerialDevice::IsOpen() const {
  return handles_->device != nullptr;
}

SerialStatus SerialDevice::ReadChunk(char* buffer, std::size_t capacity, std::size_t& got) {
  got = 0;
  Handles& h = *handles_;
  if (h.immediateReads) {
    COMMTIMEOUTS timeouts = ChunkTimeouts();
    SetCommTimeouts(h.device, &timeouts);
    h.immediateReads = false;
  }
  const DWORD room = static_cast<DWORD>(capacity);
  for (;;) {
    if (IsSignalled(h.stop)) return SerialStatus::kStopped;
    DWORD count = 0;
    const Transfer result =
        RunOverlapped(h.device, h.readDone, h.stop, count, [&](OVERLAPPED* overlapped) {
          return ReadFile(h.device, buffer, room, nullptr, overlapped) != 0;
        });
    if (result == Transfer::kStopped) return SerialStatus::kStopped;
    // An unplugged adapter fails the pending read (ERROR_BROKEN_PIPE and the like).
    if (result == Transfer::kFailed) return TransferFailure(h.stop, SerialStatus::kReadError);
    if (count > 0) {
      got = count;
      return SerialStatus::kOk;
    }
    // A read that ended without a byte: wait for the first byte again.
  }
}

SerialStatus SerialDevice::ReadAvailable(char* buffer, std::size_t capacity, std::size_t& got,
                                         int timeoutMs) {
  got = 0;
  Handles& h = *handles_;
  if (!h.immediateReads) {
    COMMTIMEOUTS timeouts = ImmediateTimeouts();
    SetCommTimeouts(h.device, &timeouts);
    h.immediateReads = true;
  }
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(timeoutMs > 0 ? timeoutMs : 0);
  const DWORD room = static_cast<DWORD>(capacity);
  for (;;) {
    if (IsSignalled(h.stop)) return SerialStatus::kStopped;
    const ULONGLONG now = GetTickCount64();
    const DWORD leftMs = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    // A read that returns at once, with nothing when nothing is there (Windows), or that stays
    // pending until a byte comes (Wine): it is given the time left, then cancelled.
    OVERLAPPED overlapped{};
    overlapped.hEvent = h.readDone;
    DWORD count = 0;
    if (!ReadFile(h.device, buffer, room, nullptr, &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING)
        return TransferFailure(h.stop, SerialStatus::kReadError);
      const HANDLE waitFor[2] = {h.stop, h.readDone};
      const DWORD woke = WaitForMultipleObjects(2, waitFor, FALSE, leftMs);
      if (woke != WAIT_OBJECT_0 + 1) {
        CancelIo(h.device);
        // The read is over once this returns; bytes it moved before the cancel still count.
        GetOverlappedResult(h.device, &overlapped, &count, TRUE);
        if (woke == WAIT_OBJECT_0) return SerialStatus::kStopped;
        got = count;
        return SerialStatus::kOk;
      }
    }
    if (!GetOverlappedResult(h.device, &overlapped, &count, FALSE))
      return TransferFailure(h.stop, SerialStatus::kReadError);
    if (count > 0 || GetTickCount64() >= deadline) {
      got = count;  // 0: the time passed first
      return SerialStatus::kOk;
    }
    // Nothing there yet: look again shortly, unless Stop() comes first.
    if (WaitForSingleObject(h.stop, kAvailablePollMs) == WAIT_OBJECT_0) {
      return SerialStatus::kStopped;
    }
  }
}

SerialStatus SerialDevice::WriteAll(const char* data, std::size_t size) {
  const Handles& h = *handles_;
  std::size_t done = 0;
  while (done < size) {
    if (IsSignalled(h.stop)) return SerialStatus::kStopped;
    const DWORD chunk = static_cast<DWORD>(size - done);
    DWORD count = 0;
    const Transfer result =
        RunOverlapped(h.device, h.writeDone, h.stop, count, [&](OVERLAPPED* overlapped) {
          return WriteFile(h.device, data + done, chunk, nullptr, overlapped) != 0;
        });
    if (result == Transfer::kStopped) return SerialStatus::kStopped;
    // An unplugged adapter fails the next write (ERROR_NOT_READY and the like).
    if (result == Transfer::kFailed) return TransferFailure(h.stop, SerialStatus::kWriteError);
    done += count;  // a partial write goes on with the rest
  }
  return SerialStatus::kOk;
}

bool SerialDevice::WaitUntilSent(int timeoutMs) {
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(timeoutMs > 0 ? timeoutMs : 0);
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handles_->device, &errors, &status)) return false;
    if (status.cbOutQue == 0) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(2);
  }
}

void SerialDevice::Stop() {
  if (handles_->stop != nullptr) SetEvent(handles_->stop);
  if (handles_->device != nullptr) PurgeComm(handles_->device, PURGE_TXABORT | PURGE_TXCLEAR);
}

void SerialDevice::Close() {
  if (handles_->device == nullptr) return;
  const DWORD saved = GetLastError();
  PurgeComm(handles_->device, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  CloseHandle(handles_->device);
  handles_->device = nullptr;
  handles_->CloseEvents();
  SetLastError(saved);
}
