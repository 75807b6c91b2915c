// The settings page of the main window: the settings loaded from the registry, saved from the page or as
// the defaults, put into the page, and autostart applied.
#include <cwchar>
#include <string>

#include "CMsgBox.h"
#include "CTaskSchedule.h"
#include "CTavrinWnd.h"

using namespace DuiLib;

namespace {

// Signed decimal from the start of the text; 0 when it does not begin with a number, or outside [0, max].
int FieldNumber(CControlUI* field, int max) {
  // wcstol reads base 10 only, so "08" gives 8 and "7h" gives 7. "-3" gives -3 and "99" against
  // max 59 gives 99, and the next line turns both into 0. An overflowing text returns LONG_MAX,
  // which is above any max here, so it also ends as 0.
  long value = wcstol(field->GetText(), nullptr, 10);
  return value < 0 || value > max ? 0 : static_cast<int>(value);
}

// Uses the same range rule as FieldNumber, so a stored hour of 24 is shown as "0", and saving the
// page then stores 0.
std::wstring FieldText(int value, int max) { return std::to_wstring(value < 0 || value > max ? 0 : value); }

}  // namespace

// Null when no control has that name or it is not a COptionUI; every caller checks for null before
// use.
COptionUI* CTavrinWnd::SettingsOption(const wchar_t* name) {
  return dynamic_cast<COptionUI*>(m_PaintManager.FindControl(name));
}

// The page is left as it is when the read fails. Every call puts the stored values into the page,
// and with them applies autostart again.
int CTavrinWnd::LoadSettings() {
  if (!ReadSettings(m_settings)) return 0;
  ApplySettings();
  return 1;
}

// Every field starts from the AppSettings defaults except infoFlag, so the usage report is not
// sent twice. With restore set, the defaults are stored; otherwise a control missing from the page
// leaves its default.
int CTavrinWnd::SaveSettings(int restore) {
  int infoFlag = m_settings.infoFlag;
  m_settings = AppSettings{};
  m_settings.infoFlag = infoFlag;
  if (restore == 0) {
    // Selected gives 1; the housekeeping tick runs the daily check at the set time only while this
    // is 0.
    if (COptionUI* o = SettingsOption(L"radio_app_update")) m_settings.updateApp = o->IsSelected() ? 1 : 0;
    CControlUI* hour = m_PaintManager.FindControl(L"setting_verupd_hour");
    CControlUI* minute = m_PaintManager.FindControl(L"setting_verupd_minute");
    if (hour && minute) {
      // An hour of "24" or a minute of "75" is stored as 0.
      m_settings.updateHour = FieldNumber(hour, 23);
      m_settings.updateMinute = FieldNumber(minute, 59);
    }
    if (COptionUI* o = SettingsOption(L"radio_ctrl_update")) m_settings.updateControl = o->IsSelected() ? 1 : 0;
    if (COptionUI* o = SettingsOption(L"checkbox_notify_receive")) m_settings.updateNotice = o->IsSelected() ? 1 : 0;
    if (COptionUI* o = SettingsOption(L"checkbox_notify_remind")) m_settings.autoNotify = o->IsSelected() ? 1 : 0;
    if (COptionUI* o = SettingsOption(L"checkbox_app_autostart")) m_settings.autoStart = o->IsSelected() ? 1 : 0;
  }
  HKEY key = nullptr;
  // On this failure m_settings already holds the new values while the page is not applied again.
  if (OpenSettingsKey(true, &key) != ERROR_SUCCESS) return 0;
  // Holds every setting but infoFlag, which FinishUsageReport writes by itself.
  const struct {
    const wchar_t* name;
    int value;
  } values[] = {{kUpdateAppValue, m_settings.updateApp},         {kUpdateHourValue, m_settings.updateHour},
                {kUpdateMinuteValue, m_settings.updateMinute},   {kUpdateControlValue, m_settings.updateControl},
                {kUpdateNoticeValue, m_settings.updateNotice},   {kAutoNotifyValue, m_settings.autoNotify},
                {kAutoStartValue, m_settings.autoStart}};
  // Values are written in table order; a failing write stops the loop with the earlier ones
  // already stored, and returns 0.
  for (const auto& v : values) {
    DWORD data = static_cast<DWORD>(v.value);
    if (RegSetValueExW(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) !=
        ERROR_SUCCESS) {
      RegCloseKey(key);
      return 0;
    }
  }
  RegCloseKey(key);
  // Shows the stored values back, for example a typed minute of "75" as "0", and sets autostart to
  // match.
  ApplySettings();
  return 1;
}

void CTavrinWnd::ApplySettings() {
  COptionUI* appUpdate = SettingsOption(L"radio_app_update");
  COptionUI* appDefUpdate = SettingsOption(L"radio_app_defupdate");
  if (appUpdate && appDefUpdate) {
    // A negative updateApp selects neither radio, so both keep their state.
    if (m_settings.updateApp > 0) appUpdate->Selected(true, false);
    if (m_settings.updateApp == 0) appDefUpdate->Selected(true, false);
    CControlUI* hour = m_PaintManager.FindControl(L"setting_verupd_hour");
    CControlUI* minute = m_PaintManager.FindControl(L"setting_verupd_minute");
    if (hour && minute) {
      hour->SetText(FieldText(m_settings.updateHour, 23).c_str());
      minute->SetText(FieldText(m_settings.updateMinute, 59).c_str());
      // The time fields are editable only in the daily mode, as OnSelectChanged and
      // OnSettingsSelect also keep it.
      hour->SetEnabled(m_settings.updateApp == 0);
      minute->SetEnabled(m_settings.updateApp == 0);
    }
  }
  COptionUI* ctrlUpdate = SettingsOption(L"radio_ctrl_update");
  COptionUI* ctrlUnupdate = SettingsOption(L"radio_ctrl_unupdate");
  if (ctrlUpdate && ctrlUnupdate) {
    if (m_settings.updateControl > 0) ctrlUpdate->Selected(true, false);
    if (m_settings.updateControl == 0) ctrlUnupdate->Selected(true, false);
  }
  if (COptionUI* o = SettingsOption(L"checkbox_notify_receive")) o->Selected(m_settings.updateNotice > 0, false);
  if (COptionUI* o = SettingsOption(L"checkbox_notify_remind")) o->Selected(m_settings.autoNotify > 0, false);
  COptionUI* autoStart = SettingsOption(L"checkbox_app_autostart");
  // Without the checkbox, no scheduled task or autorun value is touched.
  if (!autoStart) return;
  autoStart->Selected(m_settings.autoStart > 0, false);
  // Runs on every apply, so each load of the settings creates or deletes the task again.
  CTaskSchedule schedule;
  // Only exactly 1 creates the task. SetAutoRunValue gets 0 when the task is made, and 1 when COM
  // or the task cannot be set up.
  if (m_settings.autoStart == 1) {
    if (schedule.InitCom()) {
      if (schedule.CreateTask()) {
        SetAutoRunValue(0);
        OutputDebugStringW(L"CreateTask sucess~~!\r\n");
      } else {
        SetAutoRunValue(1);
        OutputDebugStringW(L"CreateTask failed!\r\n");
      }
    } else {
      SetAutoRunValue(1);
    }
  } else {
    SetAutoRunValue(0);
    // Autostart off clears both routes: the autorun value and the scheduled task.
    schedule.DeleteTask();
  }
}

void CTavrinWnd::OnSettingsClick(const CDuiString& name) {
  if (name == L"settings_saving") {
    if (SaveSettings(0))
      ShowMessageBox(m_hWnd, L"系统设置保存成功！", L"系统设置", MB_ICONINFORMATION);
    else
      ShowSettingsSaveFailed();
  } else if (name == L"settings_restore") {
    if (ShowMessageBox(m_hWnd, L"是否恢复默认设置？", L"系统设置", MB_YESNO | MB_ICONINFORMATION) != IDYES) return;
    int saved = SaveSettings(1);
    // SaveSettings(1) has already reset m_settings to the defaults before it opens the key, so
    // this call makes the page show them even when the save fails.
    ApplySettings();
    // A restore that could not be stored says so, as a failed save does; the page shows the defaults still.
    if (!saved) ShowSettingsSaveFailed();
  }
}

void CTavrinWnd::ShowSettingsSaveFailed() {
  ShowMessageBox(m_hWnd, L"系统设置保存失败！", L"系统设置", MB_ICONERROR);
}

// Called for every select change that is not a main tab.
void CTavrinWnd::OnSettingsSelect(const CDuiString& name) {
  if (name == L"option_settings") {
    // Drops unsaved edits of the page in favour of the registry.
    LoadSettings();
    return;
  }
  CControlUI* hour = m_PaintManager.FindControl(L"setting_verupd_hour");
  CControlUI* minute = m_PaintManager.FindControl(L"setting_verupd_minute");
  if (!hour || !minute) return;
  if (name == L"radio_app_update") {
    hour->SetEnabled(false);
    minute->SetEnabled(false);
  } else if (name == L"radio_app_defupdate") {
    hour->SetEnabled(true);
    minute->SetEnabled(true);
    hour->SetFocus();
  }
}
