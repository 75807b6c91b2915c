// The environment check: the 22 items in their fixed order, the record that carries each result to the
// main window, and the four worker threads (check all, repair all failed, repair one, repair a key's driver).
#pragma once

#include <windows.h>

#include <string>

enum CheckItemId {
  CHECK_ITEM_KEY_CONNECT,
  CHECK_ITEM_KEY_CERT,
  CHECK_ITEM_KEY_DRIVER_INSTALL,
  CHECK_ITEM_KEY_DRIVER_STATUS,
  CHECK_ITEM_OS_VERSION,
  CHECK_ITEM_IE_VERSION,
  CHECK_ITEM_NETWORK,
  CHECK_ITEM_AUTOPLAY,
  CHECK_ITEM_TIME,
  CHECK_ITEM_DNS,
  CHECK_ITEM_REGISTRY,
  CHECK_ITEM_ROOT_CERT,
  CHECK_ITEM_SECURITY_LEVEL,
  CHECK_ITEM_TRUSTED_SITES,
  CHECK_ITEM_SECURE_PROTOCOLS,
  CHECK_ITEM_MIXED_CONTENT,
  CHECK_ITEM_CROSS_DOMAIN_DATA,
  CHECK_ITEM_CROSS_DOMAIN_FRAMES,
  CHECK_ITEM_SCRIPT_PATCH,
  CHECK_ITEM_COMPAT_VIEW,
  CHECK_ITEM_ACTIVEX,
  CHECK_ITEM_ACTIVEX_FILTER,
  CHECK_ITEM_COUNT  // as an index: the end of a run
};

constexpr int CHECK_STATUS_FAILED = 0;
constexpr int CHECK_STATUS_OK = 1;
constexpr int CHECK_STATUS_WARNING = 2;  // no verdict, or something to update rather than a failure

struct CheckItemResult {
  int index = 0;
  int status = CHECK_STATUS_OK;
  std::wstring text;  // on a done message: "caption(result text)"
};

struct CheckJob {
  HWND hwnd = nullptr;
  CheckItemResult items[CHECK_ITEM_COUNT];
};

struct RepairJob {
  HWND hwnd = nullptr;
  CheckItemResult item;  // its index is the item to repair
  int keyIndex = 0;      // index into g_serverTools, key repair only
};

extern const wchar_t* const g_checkItemNames[CHECK_ITEM_COUNT];
// The window of the last repair thread: owner of the IE rule's box, target of the driver-install posts.
extern HWND g_hRepairWnd;

// The status of an item from its check's result (repair: from its repair's result).
int CheckItemStatus(int item, int result);
int RepairItemStatus(int item, int result);
// Whether an item has a repair of its own (the rows with a repair button).
bool HasItemRepair(int item);

// Thread bodies; each returns 0. The starter passes what the thread then owns: the window handle, or a
// job allocated with new, which the thread deletes when it ends (so the window may end under a run).
DWORD WINAPI CheckAllThread(LPVOID window);
DWORD WINAPI RepairFailedItemsThread(LPVOID job);  // CheckJob*
DWORD WINAPI RepairOneItemThread(LPVOID job);      // RepairJob*
DWORD WINAPI RepairKeyItemThread(LPVOID job);      // RepairJob*
