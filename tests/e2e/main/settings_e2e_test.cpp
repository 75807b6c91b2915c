// The settings page against the real program: saved, kept across a restart, restored; autostart as the
// scheduled task or, without the task service, as the Run value; a key that refuses writes.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "AppSettings.h"
#include "CTaskSchedule.h"
#include "layer/paths.h"
#include "layer/registry.h"
#include "layer/taskschd.h"
#include "layer/text.h"
#include "prefix_fixture.h"
#include "tavrin_e2e.h"
#include "task_store.h"
#include "windows.h"

using namespace e2e;

namespace {

constexpr char kBox[] = "UIMessageBox";

std::map<std::wstring, DWORD> StoredSettings() {
  std::map<std::wstring, DWORD> values;
  HKEY key = nullptr;
  if (OpenSettingsKey(false, &key) != ERROR_SUCCESS) return values;
  for (const wchar_t* name : {kUpdateAppValue, kUpdateHourValue, kUpdateMinuteValue, kUpdateControlValue,
                              kUpdateNoticeValue, kAutoNotifyValue, kAutoStartValue}) {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS)
      values[name] = value;
  }
  RegCloseKey(key);
  return values;
}

const std::map<std::wstring, DWORD> kDefaults = {{kUpdateAppValue, 1},     {kUpdateHourValue, 0},
                                                 {kUpdateMinuteValue, 0},  {kUpdateControlValue, 1},
                                                 {kUpdateNoticeValue, 0},  {kAutoNotifyValue, 0},
                                                 {kAutoStartValue, 1}};

bool Selected(const char* control) {
  return UictlOut({"state", kMain, control}).find("selected=1") != std::string::npos;
}
bool Enabled(const char* control) {
  return UictlOut({"state", kMain, control}).find("enabled=1") != std::string::npos;
}

// Clicks the control; the click runs after uictl's answer, and a message sent next is handled after it.
void Click(const char* control) {
  ASSERT_EQ(Uictl({"click", kMain, control}), 0) << control;
  ASSERT_EQ(Uictl({"send", kMain, "0", "0", "0"}), 0);
}

// Clicks a button that opens the message box; gives its text and answers it.
std::string Answer(const char* control, const char* button) {
  EXPECT_EQ(Uictl({"click", kMain, control}), 0);
  EXPECT_TRUE(BoxShown(kBox));
  std::string text = UictlOut({"text", kBox, "msgContent"});
  EXPECT_EQ(Uictl({"button", kBox, button}), 0);
  EXPECT_EQ(Uictl({"wait", "gone", kBox}), 0);
  return text;
}

std::wstring TaskPath() {
  std::wstring path;
  if (FAILED(CoInitialize(nullptr))) return path;
  tavrin::test::StoredExecAction(std::wstring(kTaskFolderPath) + L"\\" + kTaskName, &path);
  CoUninitialize();
  return path;
}

std::string RunValue() {
  wchar_t text[300] = {};
  DWORD type = 0, size = sizeof(text) - sizeof(wchar_t);
  HKEY key = nullptr;
  bool ok = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ, &key) == ERROR_SUCCESS &&
            RegQueryValueExW(key, kRunValueName, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size) ==
                ERROR_SUCCESS;
  if (key) RegCloseKey(key);
  return ok ? layer::ToUtf8(text) : "<none>";
}

std::string Program() { return layer::ToUtf8(layer::ToWindowsPath(BinPath("VRNQTavrin"))); }

}  // namespace

TEST(SettingsPage, SavedKeptAcrossARestartAndRestored) {
  Demo demo;
  auto p = demo.StartMain();
  // First start: the migration switched the notices off, the defaults are on the page but for the daily
  // update check that the test prefix stores (no update question at start).
  EXPECT_TRUE(Selected("radio_app_defupdate"));
  EXPECT_TRUE(Enabled("setting_verupd_hour"));
  EXPECT_FALSE(Selected("checkbox_notify_receive"));
  EXPECT_FALSE(Selected("checkbox_notify_remind"));
  EXPECT_TRUE(Selected("checkbox_app_autostart"));
  Click("tab_setting");
  Click("radio_app_defupdate");
  EXPECT_TRUE(Enabled("setting_verupd_hour"));
  ASSERT_EQ(Uictl({"type", kMain, "setting_verupd_hour", "24"}), 0);
  ASSERT_EQ(Uictl({"type", kMain, "setting_verupd_minute", "7x"}), 0);
  Click("radio_ctrl_unupdate");
  Click("checkbox_notify_receive");
  EXPECT_EQ(Answer("settings_saving", "确定"), "系统设置保存成功！");
  const std::map<std::wstring, DWORD> saved = {{kUpdateAppValue, 0},     {kUpdateHourValue, 0},
                                               {kUpdateMinuteValue, 7},  {kUpdateControlValue, 0},
                                               {kUpdateNoticeValue, 1},  {kAutoNotifyValue, 0},
                                               {kAutoStartValue, 1}};
  EXPECT_EQ(StoredSettings(), saved);
  // An edit that is not saved gives way to the stored settings when the tab is selected again.
  Click("radio_app_update");
  Click("tab_examine");
  Click("tab_setting");
  EXPECT_TRUE(Selected("radio_app_defupdate"));
  CloseMain(*p);

  p = demo.StartMain();
  EXPECT_TRUE(Selected("radio_app_defupdate"));
  EXPECT_TRUE(Enabled("setting_verupd_hour"));
  EXPECT_EQ(UictlOut({"text", kMain, "setting_verupd_hour"}), "0");
  EXPECT_EQ(UictlOut({"text", kMain, "setting_verupd_minute"}), "7");
  EXPECT_TRUE(Selected("radio_ctrl_unupdate"));
  EXPECT_TRUE(Selected("checkbox_notify_receive"));
  EXPECT_FALSE(Selected("checkbox_notify_remind"));

  Click("tab_setting");
  EXPECT_EQ(Answer("settings_restore", "否"), "是否恢复默认设置？");
  EXPECT_EQ(StoredSettings(), saved);
  EXPECT_EQ(Answer("settings_restore", "是"), "是否恢复默认设置？");
  EXPECT_EQ(StoredSettings(), kDefaults);
  EXPECT_TRUE(Selected("radio_app_update"));
  EXPECT_FALSE(Enabled("setting_verupd_minute"));
  EXPECT_EQ(UictlOut({"text", kMain, "setting_verupd_minute"}), "0");
  EXPECT_TRUE(Selected("radio_ctrl_update"));
  EXPECT_FALSE(Selected("checkbox_notify_receive"));
  CloseMain(*p);
}

TEST(SettingsPage, AutostartAsTaskOrRunValue) {
  Demo demo;
  const std::string quoted = "\"" + Program() + "\" -onstart";
  struct Case {
    bool serviceUp;
    const char* clicks;  // "autostart" toggles the check box before saving
    bool on;
  };
  // With the service: the task, no Run value. Off: neither. Without the service: the Run value, and the
  // task made before stays. Off again: both gone (the task cannot be deleted without the service).
  const Case cases[] = {{true, "", true}, {true, "autostart", false}, {false, "autostart", true},
                        {false, "autostart", false}};
  auto p = demo.StartMain();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.serviceUp ? "service up, " : "service down, ") + (c.on ? "on" : "off"));
    layer::SetTaskSchedulerSwitches({.unavailable = !c.serviceUp, .refuseRegistration = false});
    Click("tab_setting");
    if (*c.clicks) Click("checkbox_app_autostart");
    EXPECT_EQ(Selected("checkbox_app_autostart"), c.on);
    EXPECT_EQ(Answer("settings_saving", "确定"), "系统设置保存成功！");
    if (c.serviceUp) {
      EXPECT_EQ(TaskPath(), c.on ? layer::FromUtf8(Program()) : L"");
      EXPECT_EQ(RunValue(), "<none>");
    } else {
      EXPECT_EQ(RunValue(), c.on ? quoted : "<none>");
    }
    Click("tab_examine");
  }
  CloseMain(*p);

  // A refused registration at start-up falls back to the Run value as well.
  layer::SetTaskSchedulerSwitches({.unavailable = false, .refuseRegistration = true});
  ASSERT_EQ(Reg({"add", kSettingsKey, "/v", "AutoStart", "/t", "REG_DWORD", "/d", "1", "/f", "/reg:32"}), 0);
  p = demo.StartMain();
  EXPECT_EQ(RunValue(), quoted);
  EXPECT_EQ(TaskPath(), L"");
  CloseMain(*p);

  // A stored 2 shows the box selected but is no autostart: the task and the Run value go.
  layer::SetTaskSchedulerSwitches({});
  p = demo.StartMain();
  ASSERT_EQ(TaskPath(), layer::FromUtf8(Program()));
  CloseMain(*p);
  ASSERT_EQ(Reg({"add", kSettingsKey, "/v", "AutoStart", "/t", "REG_DWORD", "/d", "2", "/f", "/reg:32"}), 0);
  p = demo.StartMain();
  EXPECT_TRUE(Selected("checkbox_app_autostart"));
  EXPECT_EQ(TaskPath(), L"");
  EXPECT_EQ(RunValue(), "<none>");
  CloseMain(*p);
}

TEST(SettingsPage, KeyRefusingWritesReportsSaveAndRestoreFailures) {
  Demo demo;
  auto p = demo.StartMain();
  ASSERT_EQ(layer::DenyRegistryWrites(HKEY_LOCAL_MACHINE, kToolSettingsKey, kSettingsView, true), ERROR_SUCCESS);
  Click("tab_setting");
  Click("checkbox_notify_remind");
  EXPECT_EQ(Answer("settings_saving", "确定"), "系统设置保存失败！");
  // The question, then the failure in a box of its own.
  ASSERT_EQ(Uictl({"click", kMain, "settings_restore"}), 0);
  ASSERT_EQ(Uictl({"wait", "text", kBox, "msgContent", "是否恢复默认设置？"}), 0);
  ASSERT_EQ(Uictl({"button", kBox, "是"}), 0);
  ASSERT_EQ(Uictl({"wait", "text", kBox, "msgContent", "系统设置保存失败！"}), 0);
  EXPECT_EQ(Uictl({"button", kBox, "确定"}), 0);
  EXPECT_EQ(Uictl({"wait", "gone", kBox}), 0);
  EXPECT_FALSE(Selected("checkbox_notify_remind")) << "the page shows the defaults it could not store";
  EXPECT_TRUE(p->Alive());
  CloseMain(*p);
}
