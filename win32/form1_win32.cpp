/*
 * Builds a fixed-size window from the tables kForm1Frame and kForm1Controls and links it with a
 * TForm1 object that does the actual work. The constructor makes the frame, fonts, tooltip and
 * controls. CreateForm must follow, because control events are dropped while form_ is empty.
 * Messages go from FrameProc to HandleFrame and, for control notices, on to OnCommand, which picks
 * the form's handler by control name; ControlProc catches the few messages that controls do not
 * report to the frame. The form answers through the methods that read and change controls. Work
 * for the window's thread goes into a locked queue with PostToWindow, and RunTasks empties it.
 */
#include "win32/form1_win32.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <utility>

#include "form/application_rules.h"
#include "form/edit_box_rules.h"
#include "text/cp936.h"
#include "win32/message_dialog.h"

namespace {

constexpr char kFrameClass[] = "TForm1";
constexpr UINT kRunTasks = WM_APP + 1;  // posted when a task waits for the window's thread
constexpr int kFirstControlId = 100;
constexpr int kComboListHeight = 200;  // the drop-down list below cbb_COM's text field
constexpr int kComboItemHeight = 13;
constexpr UINT_PTR kSubclassId = 1;

// A control's ID is its table row plus 100, so row 5 gets 105, and OnCommand subtracts 100 to find
// the row again. Starting at 100 keeps the IDs clear of the dialog manager's own, such as IDCANCEL
// (2), which Esc sends.
int IdOf(std::size_t row) {
  return kFirstControlId + static_cast<int>(row);
}

// The window class and styles of one kind of control.
struct KindStyle {
  const char* windowClass;
  DWORD style;
  DWORD exStyle;
};

// Gives only what differs between kinds; CreateControl adds the child, clipping and visibility
// styles. SS_NOTIFY is what makes a static control report clicks and double-clicks, which
// OnCommand needs for CnAALinkLabel1 and Label3.
KindStyle StyleOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label:
      return {"STATIC", SS_LEFT | SS_NOTIFY, 0};
    case ControlKind::LinkLabel:
      return {"STATIC", SS_LEFT | SS_NOTIFY, 0};
    case ControlKind::Edit:
      return {"EDIT", ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE};
    case ControlKind::Button:
      return {"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0};
    case ControlKind::StatusBar:
      return {STATUSCLASSNAMEA, 0, 0};
    case ControlKind::ComboBox:
      return {"COMBOBOX", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0};
    case ControlKind::GroupBox:
      return {"BUTTON", BS_GROUPBOX, 0};
    case ControlKind::Memo:
      return {"EDIT",
              ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_TABSTOP,
              WS_EX_CLIENTEDGE};
  }
  // Reached only by a value outside the cases above, so a new kind without a style stops the
  // construction.
  throw std::logic_error("no style for a control kind");
}

// The buffer has one extra byte for the terminating null, and the result is cut to the count
// really copied: "COM3" needs 5 bytes and comes back with length 4. The reported length may be
// larger than the text, so it serves only to size the buffer. Empty text or a failed read gives an
// empty string.
std::string WindowText(HWND window) {
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  const int length = GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return text;
}

// The rows of the control table in the order of creation: the Tab cycle first (the dialog
// manager moves the focus in creation order), then the others, GroupBox1 last so that it lies
// under the controls drawn on it.
std::array<std::size_t, std::tuple_size_v<decltype(kForm1Controls)>> CreationOrder() {
  // With five rows, a Tab cycle of rows 3 and 1 and the group box in row 0, the result is 3, 1, 2,
  // 4, 0. The cycle must name a control at most once and must leave out GroupBox1; otherwise next
  // would run past the last slot.
  std::array<std::size_t, std::tuple_size_v<decltype(kForm1Controls)>> order{};
  std::size_t next = 0;
  std::array<bool, std::tuple_size_v<decltype(kForm1Controls)>> placed{};
  for (const char* name : kForm1TabCycle) {
    order[next++] = Form1ControlRow(name);
    placed[order[next - 1]] = true;
  }
  const std::size_t group = Form1ControlRow("GroupBox1");
  for (std::size_t row = 0; row < kForm1Controls.size(); ++row) {
    if (!placed[row] && row != group) order[next++] = row;
  }
  order[next] = group;
  return order;
}

// Widens and lengthens a label, its top left corner kept, until its whole text fits on one
// line in the font it draws with. The table's sizes were made for one font; with another (a
// Chinese Windows's, or Wine's fallback) the end of a text that does not fit is wrapped below
// the label's bottom, where nobody sees it.
void GrowToText(HWND label, HFONT font, const char* text, int width, int height) {
  const HDC dc = GetDC(label);
  if (dc == nullptr) return;
  const HGDIOBJ before = SelectObject(dc, font);
  RECT extent{0, 0, 0, 0};
  // DT_CALCRECT only measures: it writes the needed size into extent and draws nothing.
  DrawTextA(dc, text, -1, &extent, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  // The earlier font goes back into the device context before its release, so that the context
  // does not keep hold of ours.
  SelectObject(dc, before);
  ReleaseDC(label, dc);
  // The table's size is the minimum. A label 40 wide whose text measures 55 becomes 55 wide; one
  // whose text measures 30 stays at 40.
  const int fitWidth = std::max(width, static_cast<int>(extent.right - extent.left));
  const int fitHeight = std::max(height, static_cast<int>(extent.bottom - extent.top));
  if (fitWidth != width || fitHeight != height) {
    SetWindowPos(label, nullptr, 0, 0, fitWidth, fitHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

}  // namespace

TForm1Win32::TForm1Win32(HINSTANCE instance) : instance_(instance) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = FrameProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  // A class background given as a system colour must be the colour's index plus one.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kFrameClass;
  RegisterClassExA(&windowClass);

  // The dialog frame: caption and close box, no resizing, no minimise or maximise box, no
  // icon in the caption; the client area and its place on the screen from the table.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT frame = {0, 0, kForm1Frame.clientWidth, kForm1Frame.clientHeight};
  // Turns the wanted client area into the outer window size. The left and top edges become
  // negative, so the full width is right minus left, not right alone.
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  // The last argument hands this object to FrameProc, which receives messages before the call
  // returns.
  frame_ = CreateWindowExA(exStyle, kFrameClass, kForm1Frame.caption, style, kForm1Frame.left,
                           kForm1Frame.top, frame.right - frame.left, frame.bottom - frame.top,
                           nullptr, nullptr, instance, this);
  if (frame_ == nullptr) throw std::runtime_error("the window cannot be created");

  // "MS Sans Serif" of the frame's height; characters it lacks come from a font of the code
  // page's character set.
  font_ = CreateFontA(-kForm1Frame.fontPixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                      GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                      DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
  // The same font as font_, but underlined, for link labels.
  linkFont_ = CreateFontA(-kForm1Frame.fontPixelHeight, 0, 0, 0, FW_NORMAL, FALSE, TRUE, FALSE,
                          GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
  SendMessageA(frame_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  tooltip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, frame_,
                             nullptr, instance, nullptr);
  // Comes last because CreateControl uses both fonts and adds hints to the tooltip window.
  CreateControls();
}

TForm1Win32::~TForm1Win32() {
  // The global pointer is cleared only if it refers to this window's form; one set to another form
  // stays as it is.
  if (Form1 == form_.get()) Form1 = nullptr;
  form_.reset();  // closes the port while the window still takes its news
  // After the user has closed the window, frame_ still holds the old handle, so IsWindow decides
  // whether there is anything left to destroy. Destroying the frame takes its child controls with
  // it.
  if (frame_ != nullptr && IsWindow(frame_)) DestroyWindow(frame_);
  // The fonts go after the window, since the controls draw with them as long as they exist.
  DeleteObject(font_);
  DeleteObject(linkFont_);
}

// The controls already exist here, so TForm1 can use them from its constructor on. form_ is
// assigned only when that constructor has returned; control events handled in the meantime find no
// form and are ignored.
void TForm1Win32::CreateForm() {
  form_ = std::make_unique<TForm1>(*this);
}

void TForm1Win32::CreateControls() {
  for (const std::size_t row : CreationOrder()) controls_[row] = CreateControl(row);
}

HWND TForm1Win32::CreateControl(std::size_t row) {
  const ControlRow& entry = kForm1Controls[row];
  const KindStyle kind = StyleOf(entry.kind);
  const ControlRow& group = Form1Control("GroupBox1");
  // Controls of GroupBox1 are children of the frame placed inside the box, so that their
  // events reach the frame as every other control's do.
  const int left = entry.left + (entry.inGroupBox1 ? group.left : 0);
  const int top = entry.top + (entry.inGroupBox1 ? group.top : 0);
  // Windows takes a drop-down combo box's height as text field plus open list, so an entry 21 high
  // is created with 221.
  const int height =
      entry.kind == ControlKind::ComboBox ? entry.height + kComboListHeight : entry.height;
  // WS_CLIPSIBLINGS keeps overlapping controls, such as GroupBox1 and those drawn on it, from
  // painting over each other.
  const DWORD style = WS_CHILD | WS_CLIPSIBLINGS | kind.style | (entry.visible ? WS_VISIBLE : 0);
  // For a child window the menu argument carries the control ID, which comes back in the low word
  // of WM_COMMAND.
  HWND control = CreateWindowExA(
      kind.exStyle, kind.windowClass, entry.text, style, left, top, entry.width, height, frame_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdOf(row))), instance_, nullptr);
  if (control == nullptr) throw std::runtime_error(std::string("cannot create ") + entry.name);
  SendMessageA(control, WM_SETFONT,
               reinterpret_cast<WPARAM>(entry.kind == ControlKind::LinkLabel ? linkFont_ : font_),
               FALSE);
  switch (entry.kind) {
    case ControlKind::Label:
      GrowToText(control, font_, entry.text, entry.width, entry.height);
      break;
    case ControlKind::LinkLabel:
      GrowToText(control, linkFont_, entry.text, entry.width, entry.height);
      break;
    case ControlKind::Edit:
      SendMessageA(control, EM_SETLIMITTEXT, kEditBoxCapacity, 0);  // no 32,767-character cut
      break;
    case ControlKind::Memo:
      SendMessageA(control, EM_SETLIMITTEXT, kEditBoxCapacity, 0);
      // The subclass keeps a plain pointer to this object, so the object must outlive the control.
      // The destructor ensures this by destroying the frame.
      SetWindowSubclass(control, ControlProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
      break;
    case ControlKind::StatusBar:
      // Panel mode with no panels: the simple-mode text that AddLog sets is held, not shown.
      SendMessageA(control, SB_SIMPLE, FALSE, 0);
      break;
    case ControlKind::ComboBox: {
      // Item 0 stands for the rows of the list; the text field's height is not changed.
      SendMessageA(control, CB_SETITEMHEIGHT, 0, kComboItemHeight);
      COMBOBOXINFO info{};
      info.cbSize = sizeof info;
      // The text field is a separate edit window inside the combo box, and its key messages go to
      // that window, not to the frame. It therefore needs its own text limit and its own subclass.
      if (GetComboBoxInfo(control, &info) && info.hwndItem != nullptr) {
        SendMessageA(info.hwndItem, EM_SETLIMITTEXT, kEditBoxCapacity, 0);
        SetWindowSubclass(info.hwndItem, ControlProc, kSubclassId,
                          reinterpret_cast<DWORD_PTR>(this));
      }
      break;
    }
    default:
      break;
  }
  // A control created hidden gets no hint.
  if (entry.hint != nullptr && entry.visible) AddHint(control, entry.hint);
  return control;
}

void TForm1Win32::AddHint(HWND control, const char* hint) {
  TOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  // uId is a window handle rather than a number, and the tooltip watches that window's mouse
  // messages itself, so the message loop need not relay them.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = frame_;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = const_cast<char*>(hint);
  SendMessageA(tooltip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

HWND TForm1Win32::Control(std::string_view name) const {
  return controls_[Form1ControlRow(name)];
}

HWND TForm1Win32::Box(FormBox box) const {
  switch (box) {
    case FormBox::edtname:
      return Control("edtname");
    case FormBox::edtmac:
      return Control("edtmac");
    case FormBox::edtuuid:
      return Control("edtuuid");
    case FormBox::edtMajor:
      return Control("edtMajor");
    case FormBox::edtminor:
      return Control("edtminor");
    case FormBox::edtsign:
      return Control("edtsign");
  }
  throw std::logic_error("no such box");
}

// Showing the window also activates it, which leads to the first focus being set in HandleFrame.
void TForm1Win32::Show() {
  ShowWindow(frame_, SW_SHOWNORMAL);
  UpdateWindow(frame_);
}

int TForm1Win32::Run() {
  MSG message;
  for (;;) {
    // Despite its type, the result has three cases: 0 for WM_QUIT, -1 for an error, and another
    // value for a message. Testing it as true or false would take an error for a message.
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got < 0) return 1;
    DispatchOne(message);
  }
}

bool TForm1Win32::DispatchOne(MSG& message) {
  // IsDialogMessageA gives this ordinary window the Tab and arrow keys of a dialog. When it
  // returns true it has already dispatched the message, which must not be dispatched again.
  // Messages can still arrive after the frame is destroyed, hence the IsWindow test.
  if (IsWindow(frame_) && IsDialogMessageA(frame_, &message)) return true;
  TranslateMessage(&message);
  DispatchMessageA(&message);
  return true;
}

LRESULT CALLBACK TForm1Win32::FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    auto* self = static_cast<TForm1Win32*>(create->lpCreateParams);
    // Stored here because HandleFrame already needs frame_ for messages sent while CreateWindowExA
    // is still running.
    self->frame_ = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TForm1Win32*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  // Some messages come before WM_NCCREATE, when no object is attached to the window yet.
  if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  return self->HandleFrame(message, wParam, lParam);
}

LRESULT TForm1Win32::HandleFrame(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY: {
      const auto* notice = reinterpret_cast<const NMHDR*>(lParam);
      if (form_ && notice->hwndFrom == Control("StatusBar1") && notice->code == NM_DBLCLK) {
        form_->Run([this] { form_->StatusBar1DblClick(); });
      }
      return 0;
    }
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == Control("CnAALinkLabel1")) {
        const auto dc = reinterpret_cast<HDC>(wParam);
        // The text colour and background apply to the letters, and the returned brush fills the
        // rest of the label. It is a system brush, so nobody has to delete it.
        SetTextColor(dc, RGB(0, 0, 255));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wParam) == Control("CnAALinkLabel1")) {
        SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32649)));  // IDC_HAND
        // TRUE ends the processing; default handling would put the arrow back.
        return TRUE;
      }
      break;
    case WM_ACTIVATE:
      // The first activation puts the focus on the first control of the Tab cycle.
      if (LOWORD(wParam) != WA_INACTIVE && !focusSet_) {
        focusSet_ = true;
        SetFocus(Control(kForm1TabCycle.front()));
        // Returns without the default handling, which would move the focus to the frame itself.
        return 0;
      }
      break;
    case kRunTasks:
      RunTasks();
      return 0;
    case WM_CLOSE:
      // The form can refuse to close, and the window then stays open. Otherwise destruction leads
      // to WM_DESTROY, whose quit message makes Run return 0.
      if (!form_ || form_->CloseQuery()) DestroyWindow(frame_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(frame_, message, wParam, lParam);
}

void TForm1Win32::OnCommand(int id, int code) {
  // Lets through only IDs that belong to a table row, which makes the array access below valid.
  if (!form_ || id < kFirstControlId ||
      id >= kFirstControlId + static_cast<int>(kForm1Controls.size())) {
    return;
  }
  TForm1& form = *form_;
  const std::string_view name = kForm1Controls[static_cast<std::size_t>(id - kFirstControlId)].name;
  const auto run = [&form](void (TForm1::*handler)()) {
    form.Run([&form, handler] { (form.*handler)(); });
  };
  if (code == BN_CLICKED) {  // also STN_CLICKED, the same code
    if (name == "btnOpen") run(&TForm1::btnOpenClick);
    if (name == "btnSetName") run(&TForm1::btnSetNameClick);
    if (name == "btnSetMac") run(&TForm1::btnSetMacClick);
    if (name == "btnreboot") run(&TForm1::btnrebootClick);
    if (name == "btnSetIbeacon") run(&TForm1::btnSetIbeaconClick);
    if (name == "CnAALinkLabel1") {
      // The shell's open action, owned by the window, shown normally; the result is not
      // examined.
      ShellExecuteA(frame_, "open", DriverPageAddress().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    return;
  }
  if (name == "Label3" && code == STN_DBLCLK) run(&TForm1::Label3DblClick);
  if (name != "cbb_COM") return;
  HWND combo = Control("cbb_COM");
  if (code == CBN_SELCHANGE) {
    // At this notice the text field may still show the old entry, so the form gets the chosen
    // index instead of the text.
    const int index = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
    form.Run([&form, index] { form.cbb_COMChoose(index); });
  } else if (code == CBN_EDITCHANGE) {
    const std::string typed = WindowText(combo);
    const bool removedText = erasing_;
    // typed is captured by reference, so the form must call this before OnCommand returns.
    form.Run([&form, &typed, removedText] { form.cbb_COMTextTyped(typed, removedText); });
  }
}

LRESULT CALLBACK TForm1Win32::ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR, DWORD_PTR self) {
  return reinterpret_cast<TForm1Win32*>(self)->HandleControl(window, message, wParam, lParam);
}

// Memo1's double-click, and the keys typed into cbb_COM's text field.
LRESULT TForm1Win32::HandleControl(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == Control("Memo1") && message == WM_LBUTTONDBLCLK) {
    // The memo handles the double-click first, so its own selection change is finished before the
    // form acts.
    const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    if (form_) form_->Run([this] { form_->Memo1DblClick(); });
    return result;
  }
  // The flag must be set before the key is passed on: the text field changes its text inside that
  // call, and the notice reaches OnCommand before it returns.
  if (message == WM_KEYDOWN && window != Control("Memo1")) {
    erasing_ = wParam == VK_BACK || wParam == VK_DELETE;
  } else if (message == WM_CHAR && window != Control("Memo1")) {
    // Backspace also arrives as a character, with the same code 8. Delete sends no character, and
    // VK_DELETE must not be tested here because its number is that of a typed full stop.
    erasing_ = wParam == VK_BACK;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

std::string TForm1Win32::BoxText(FormBox box) {
  return WindowText(Box(box));
}

void TForm1Win32::SetBoxText(FormBox box, const std::string& text) {
  SetWindowTextA(Box(box), text.c_str());
}

void TForm1Win32::AppendLogLine(const std::string& line) {
  HWND memo = Control("Memo1");
  const int end = GetWindowTextLengthA(memo);
  // The line break goes before a new line, not after it, so the log never ends in an empty line
  // through this method: "a" followed by "b" gives "a\r\nb", and the first line gets no break.
  const std::string text = (end > 0 ? "\r\n" : "") + ToCrLfLineBreaks(line);
  // An empty selection at the end makes the next message insert text there. Without it, whatever
  // the user had selected would be replaced.
  SendMessageA(memo, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  SendMessageA(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageA(memo, EM_SCROLLCARET, 0, 0);
}

void TForm1Win32::ClearLog() {
  SetWindowTextA(Control("Memo1"), "");
}

void TForm1Win32::SetStatusText(const std::string& text) {
  SendMessageA(Control("StatusBar1"), SB_SETTEXTA, SB_SIMPLEID,
               reinterpret_cast<LPARAM>(text.c_str()));
}

void TForm1Win32::SetOpenCaption(const std::string& caption) {
  SetWindowTextA(Control("btnOpen"), caption.c_str());
}

void TForm1Win32::EnableButton(FormButton button, bool enabled) {
  // Any value other than btnSetName means btnSetMac.
  EnableWindow(Control(button == FormButton::btnSetName ? "btnSetName" : "btnSetMac"), enabled);
}

void TForm1Win32::PortListClear() {
  HWND combo = Control("cbb_COM");
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  SetWindowTextA(combo, "");
}

void TForm1Win32::PortListAdd(const std::string& entry) {
  // The list is not sorted, so entries keep the order in which they were added, and the first has
  // index 0.
  SendMessageA(Control("cbb_COM"), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
}

void TForm1Win32::PortListSelect(int index) {
  // Selecting from the program sends no selection notice.
  SendMessageA(Control("cbb_COM"), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void TForm1Win32::PortListComplete(int index, const std::string& text, std::size_t typedLength) {
  HWND combo = Control("cbb_COM");
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // Selecting an entry also rewrites the text field, so the wanted text has to be set afterwards.
  SetWindowTextA(combo, text.c_str());
  // The completion is selected, so typing on replaces it.
  SendMessageA(combo, CB_SETEDITSEL, 0, MAKELPARAM(typedLength, -1));
}

void TForm1Win32::ShowMessage(const std::string& title, const std::string& text) {
  ShowMessageDialog(frame_, title, text);
}

void TForm1Win32::ShowErrorBox(const std::string& title, const std::string& text) {
  // A hidden frame is not used as owner, so an error raised before Show still gets a box of its
  // own.
  MessageBoxA(IsWindowVisible(frame_) ? frame_ : nullptr, text.c_str(), title.c_str(),
              MB_OK | MB_ICONERROR);
}

// Blocks the window's thread: no messages or queued tasks run until it returns. The value must not
// be negative, since -1 would turn into an endless wait.
void TForm1Win32::Pause(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
}

// Handles what is waiting and returns once the queue is empty. Handlers run inside this call, so
// the caller must expect the form's state to have changed.
void TForm1Win32::ProcessMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    // PeekMessageA has already taken the quit message out of the queue, so it is posted again;
    // otherwise Run would never see it.
    if (message.message == WM_QUIT) {  // left for the message loop to end on
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    DispatchOne(message);
  }
}

void TForm1Win32::PostToWindow(std::function<void()> task) {
  {
    const std::lock_guard lock(tasksMutex_);
    tasks_.push_back(std::move(task));
  }
  // Posted after the task is queued, so the message cannot arrive ahead of it. If two tasks are
  // queued before the first message is handled, that message runs both and the second finds the
  // queue empty.
  PostMessageA(frame_, kRunTasks, 0, 0);
}

// Runs the tasks queued so far, oldest first, one at a time: a task may process messages and
// so run later ones itself.
void TForm1Win32::RunTasks() {
  for (;;) {
    std::function<void()> task;
    {
      const std::lock_guard lock(tasksMutex_);
      if (tasks_.empty()) return;
      // The task leaves the queue before it runs, so a nested RunTasks cannot run it twice.
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Called with the lock released, because a task may itself call PostToWindow or RunTasks,
    // which take the same lock.
    task();
  }
}
