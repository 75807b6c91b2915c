// Window messages, timers and request types that the parts of the main program (and the updater) share.
#pragma once

#include <windows.h>

// Window messages of the main program.
constexpr UINT WM_DOWNLOAD_PROGRESS = 1026;   // download percent 0-100, only to a progress window
constexpr UINT WM_TRAY_NOTIFY = 3025;         // tray icon callback
constexpr UINT WM_UKEY_CHANGED = 3026;        // USB key arrived (wParam 1) or removed (0)
constexpr UINT WM_NOTICE_POLLED = 3027;       // lParam: reply text of the notice poll
constexpr UINT WM_DRIVER_UPDATES = 3028;      // offer or install pending tool updates
constexpr UINT WM_CHECK_ITEM_RESULT = 3039;   // check item started (wParam 1) or done (0); lParam the result
constexpr UINT WM_REPAIR_ITEM_RESULT = 3040;  // single or key repair started (1) or done (0); lParam the job
constexpr UINT WM_SERVER_DATA = 3041;         // wParam request type, lParam reply text
constexpr UINT WM_TOOL_DOWNLOADED = 3042;     // wParam tool index, lParam 1 ok or 0 failed
constexpr UINT WM_TOOL_SETUP_DONE = 3043;     // an installer or uninstaller finished
constexpr UINT WM_TOOL_INSTALL = 3044;        // download and install the tool of row wParam
constexpr UINT WM_TOOLS_RELOAD = 3045;        // reload the window's tool list from the shared list
constexpr UINT WM_PDF_VERIFY_STEP = 3046;     // voucher-check step: lParam 0 started, 1 passed, -1 failed
constexpr UINT WM_TOOL_UNINSTALL = 3047;      // uninstall the tool of row wParam
constexpr UINT WM_UKEY_STATUS = 3048;         // key certificates read again
constexpr UINT WM_NETWORK_CHECKED = 3049;     // the start-up network check ended: wParam 1 up, 0 down
constexpr UINT WM_PDF_REPORTED = 3050;        // the voucher check's report ended: wParam 1 accepted, 0 not
constexpr UINT WM_UPDATE_REPLY = 3051;        // the daily update check's request ended (its reply is kept)

// Window messages of the updater.
constexpr UINT WM_UPDATER_TRAY = 2037;
constexpr UINT WM_UPDATER_DOWNLOADED = 2038;  // wParam 1 success, 0 failure
constexpr UINT WM_UPDATER_PROGRESS = 2039;    // percent 0-100
constexpr UINT WM_UPDATER_INSTALLED = 2040;   // the install thread ended: wParam its InstallOutcome

// Timers of the main window.
constexpr UINT_PTR TIMER_DATA_LOAD = 400;     // every 100 ms
constexpr UINT_PTR TIMER_HOUSEKEEPING = 404;  // every 10 s
constexpr UINT_PTR TIMER_PDF_RESULT = 405;    // one-shot, 500 ms

// What a request of the request thread is for; also the steps of the start-up data load.
enum ServerRequestType {
  REQUEST_DRIVER_LIST = 1,   // "driver"
  REQUEST_HELP = 2,          // "help"
  REQUEST_USAGE_REPORT = 5,  // "dataRecord"
  REQUEST_NOTICES = 6,       // "selectNotice"
  REQUEST_LINKS = 7,         // "getServiceinfo"
  REQUEST_DNS_INFO = 9,      // "dnsinfo"
  LOAD_STATE_WAIT = 10,      // never a request: the data load waits for a reply or has ended
};
