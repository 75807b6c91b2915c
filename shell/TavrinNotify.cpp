// Notifications of the main window's controls: title buttons, tabs, the help options and the link rows.
#include "CTavrinWnd.h"
#include "DeploymentSettings.h"
#include "Utils.h"

using namespace DuiLib;

void CTavrinWnd::Notify(TNotifyUI& msg) {
  if (!msg.pSender) return;
  CDuiString name = msg.pSender->GetName();
  if (OnPdfVerifyNotify(msg)) return;
  if (msg.sType == L"windowinit") {
    ResetCheckPage();
  } else if (msg.sType == L"click") {
    if (OnCheckPageClick(msg)) return;
    if (name == L"SysBtnClose") {
      ::ShowWindow(m_hWnd, SW_HIDE);
    } else if (name == L"SysBtnMin") {
      SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == L"UILogo") {
      // The setting names a web page: anything else (a program, a document) is never opened.
      std::wstring home = HomePageSetting();
      if (IsOpenableUrl(home)) ShellExecuteW(nullptr, L"open", home.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    } else if (name == L"linklist_title") {
      OpenLink(msg.pSender);
    } else if (name == L"toolmgr_install" || name == L"toolmgr_uninstall") {
      OnToolButton(msg.pSender, name == L"toolmgr_install");
    } else if (name == L"settings_saving" || name == L"settings_restore") {
      OnSettingsClick(name);
    } else if (name == L"noticelist_url") {
      OpenNotice(msg.pSender);
    }
  } else if (msg.sType == L"selectchanged") {
    OnSelectChanged(msg);
  }
}

void CTavrinWnd::OnSelectChanged(TNotifyUI& msg) {
  static const wchar_t* const kTabs[] = {L"tab_examine", L"tab_toolmgr", L"tab_pdfverify", L"tab_notice",
                                         L"tab_link",    L"tab_setting", L"tab_help"};
  CDuiString name = msg.pSender->GetName();
  if (IsKeyPanelToggle(msg.pSender)) OnKeyDetailToggle(msg.pSender);
  CControlUI* bevel = m_PaintManager.FindControl(L"horizontal_check_env_bevel");
  if (bevel) bevel->SetVisible(true);
  auto* pages = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"switch"));
  for (int page = 0; page < 7; ++page) {
    if (name != kTabs[page]) continue;
    if (!pages) return;
    if (page == 5) LoadSettings();  // unsaved edits of the settings page give way to the stored settings
    pages->SelectItem(page);
    // The bar's visibility counts its page's, so it is read once the page is shown.
    if (page == 2) OnPdfVerifyTabSelected();
    return;
  }
  CControlUI* hour = m_PaintManager.FindControl(L"setting_verupd_hour");
  CControlUI* minute = m_PaintManager.FindControl(L"setting_verupd_minute");
  if ((name == L"radio_app_update" || name == L"radio_app_defupdate") && hour && minute) {
    bool daily = name == L"radio_app_defupdate";
    hour->SetEnabled(daily);
    minute->SetEnabled(daily);
    if (daily) hour->SetFocus();
  }
  auto* helpPages = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"help_options"));
  if (name == L"option_help" && helpPages) helpPages->SelectItem(0);
  if (name == L"option_feedback" && helpPages) helpPages->SelectItem(1);
  OnSettingsSelect(name);
}
