// The PIN dialog of the SKF provider: a modal dialog from template 101 of the process's executable.
#include <cstring>

#include <mbedtls/platform_util.h>

#include "seal_common.h"
#include "skf_provider.h"

namespace {

constexpr int kPinEdit = 1001;
constexpr int kPinLabel = 1002;
// Resource id loaded from g_signModule; the edit and label ids must name controls of that
// template.
constexpr int kPinDialogTemplate = 101;

// Centres the window on its parent (on the screen when that leaves it off the top or left edge), makes it
// topmost and brings it to the foreground.
void CenterForegroundWindow(HWND parent, HWND hwnd) {
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  int width = rc.right - rc.left, height = rc.bottom - rc.top;
  int x = rc.left, y = rc.top;
  RECT prc{};
  if (parent && GetWindowRect(parent, &prc)) {
    x = prc.left + (prc.right - prc.left - width) / 2;
    y = prc.top + (prc.bottom - prc.top - height) / 2;
  }
  // Falls back to the screen centre when centring on the parent goes past its top or left edge, or
  // when there is no parent and the window sits at the edge. A parent 300 wide at x 0 with a
  // 400-wide dialog gives x -50, so the screen is used. A zero metric counts as 640 by 480.
  if (x < 1 || y < 1) {
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    x = ((cx ? cx : 640) - width) / 2;
    y = ((cy ? cy : 480) - height) / 2;
  }
  SetWindowPos(hwnd, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE);
  HWND foreground = GetForegroundWindow();
  if (foreground != hwnd) {
    DWORD self = GetCurrentThreadId(), other = GetWindowThreadProcessId(foreground, nullptr);
    // Joining the foreground thread's input lets the focus and foreground calls take effect; the
    // threads are detached again after.
    AttachThreadInput(self, other, TRUE);
    SetFocus(hwnd);
    SetWindowPos(hwnd, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE);
    SetForegroundWindow(hwnd);
    SetActiveWindow(hwnd);
    AttachThreadInput(self, other, FALSE);
  } else {
    SetActiveWindow(hwnd);
  }
}

INT_PTR CALLBACK PinDialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  // Before WM_INITDIALOG stores the params this is null, hence the check under WM_COMMAND.
  auto* params = reinterpret_cast<PinDialogParams*>(GetWindowLongPtrW(hDlg, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
      params = reinterpret_cast<PinDialogParams*>(lParam);
      g_pinDialog = hDlg;
      SetWindowTextW(hDlg, L"验证设备PIN");
      SetDlgItemTextW(hDlg, kPinLabel, L"请输入用户设备PIN");
      SetDlgItemTextW(hDlg, IDOK, L"验证");
      SetDlgItemTextW(hDlg, IDCANCEL, L"取消");
      // OK stays disabled until the edit holds at least minLength characters.
      EnableWindow(GetDlgItem(hDlg, IDOK), FALSE);
      SetFocus(GetDlgItem(hDlg, kPinEdit));
      CenterForegroundWindow(GetParent(hDlg), hDlg);
      SendDlgItemMessageW(hDlg, kPinEdit, EM_LIMITTEXT, static_cast<WPARAM>(params->maxLength), 0);
      // FALSE keeps the focus set on the edit above instead of letting the dialog manager choose.
      return FALSE;
    case WM_COMMAND:
      if (!params) return FALSE;
      if (LOWORD(wParam) == kPinEdit && HIWORD(wParam) == EN_CHANGE) {
        EnableWindow(GetDlgItem(hDlg, IDOK),
                     GetWindowTextLengthW(GetDlgItem(hDlg, kPinEdit)) >= params->minLength);
        return TRUE;
      }
      if (LOWORD(wParam) == IDOK) {
        char pin[260] = {};
        GetDlgItemTextA(hDlg, kPinEdit, pin, sizeof pin);
        // Clearing the edit keeps the PIN out of the control whatever verify does.
        SetDlgItemTextW(hDlg, kPinEdit, L"");
        SetFocus(GetDlgItem(hDlg, kPinEdit));
        // verify ends the dialog before it asks the key: one attempt per dialog.
        params->result = static_cast<int>(params->verify(params->node, pin, static_cast<uint32_t>(std::strlen(pin))));
        // The stack copy of the PIN is wiped once verify has used it.
        mbedtls_platform_zeroize(pin, sizeof pin);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        params->result = static_cast<int>(ES_ERR_CANCELLED);
        // Code 2 maps to ES_ERR_CANCELLED in ShowPinDialog.
        EndDialog(hDlg, 2);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // Cleared only while it still names this dialog.
      if (g_pinDialog == hDlg) g_pinDialog = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

uint32_t ShowPinDialog(SkfCertNode* node) {
  PinDialogParams params{0, VerifyDevicePin, node, 0, 6, 12};
  INT_PTR rc = DialogBoxParamW(g_signModule, MAKEINTRESOURCEW(kPinDialogTemplate), GetActiveWindow(), PinDialogProc,
                               reinterpret_cast<LPARAM>(&params));
  // Cleared after the modal loop whichever path ended it.
  g_pinDialog = nullptr;
  // Only return code 1 passes on the stored result; cancel (2) and a dialog that could not be
  // created map to ES_ERR_CANCELLED.
  return rc == 1 ? static_cast<uint32_t>(params.result) : ES_ERR_CANCELLED;
}
