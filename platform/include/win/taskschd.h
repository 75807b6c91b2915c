// Windows API: the Task Scheduler 2.0 interfaces the system calls. Tasks are kept in the prefix under
// C:\Windows\System32\Tasks (one file per task, a folder per task folder); they are stored, never run.
// The interfaces carry only the operations the system uses; the dispatch layer is left out.
#pragma once

#include "error.h"
#include "ole.h"
#include "types.h"

extern const CLSID CLSID_TaskScheduler;
extern const IID IID_ITaskService;
extern const IID IID_IExecAction;

#define ERROR_SERVICE_NOT_ACTIVE 1062L
#define ERROR_ONLY_IF_CONNECTED 1251L

typedef enum _TASK_ACTION_TYPE { TASK_ACTION_EXEC = 0 } TASK_ACTION_TYPE;
typedef enum _TASK_TRIGGER_TYPE2 { TASK_TRIGGER_LOGON = 9 } TASK_TRIGGER_TYPE2;
typedef enum _TASK_RUNLEVEL { TASK_RUNLEVEL_LUA = 0, TASK_RUNLEVEL_HIGHEST = 1 } TASK_RUNLEVEL_TYPE;
typedef enum _TASK_LOGON_TYPE {
  TASK_LOGON_NONE = 0,
  TASK_LOGON_PASSWORD = 1,
  TASK_LOGON_S4U = 2,
  TASK_LOGON_INTERACTIVE_TOKEN = 3
} TASK_LOGON_TYPE;
typedef enum _TASK_CREATION {
  TASK_VALIDATE_ONLY = 0x1,
  TASK_CREATE = 0x2,
  TASK_UPDATE = 0x4,
  TASK_CREATE_OR_UPDATE = 0x6
} TASK_CREATION;

struct IAction : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Type(TASK_ACTION_TYPE* type) = 0;
};

struct IExecAction : IAction {
  virtual HRESULT STDMETHODCALLTYPE get_Path(BSTR* path) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Path(BSTR path) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Arguments(BSTR* arguments) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Arguments(BSTR arguments) = 0;
};

// Items are numbered from 1, as on the platform.
struct IActionCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IAction** action) = 0;
  virtual HRESULT STDMETHODCALLTYPE Create(TASK_ACTION_TYPE type, IAction** action) = 0;
};

struct ITrigger : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Type(TASK_TRIGGER_TYPE2* type) = 0;
};

struct ITriggerCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, ITrigger** trigger) = 0;
  virtual HRESULT STDMETHODCALLTYPE Create(TASK_TRIGGER_TYPE2 type, ITrigger** trigger) = 0;
};

struct IPrincipal : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_RunLevel(TASK_RUNLEVEL_TYPE* runLevel) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RunLevel(TASK_RUNLEVEL_TYPE runLevel) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LogonType(TASK_LOGON_TYPE* logonType) = 0;
};

struct ITaskDefinition : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Actions(IActionCollection** actions) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Triggers(ITriggerCollection** triggers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Principal(IPrincipal** principal) = 0;
};

struct IRegisteredTask : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Path(BSTR* path) = 0;
  // A copy of the stored definition: changes reach the store only through RegisterTaskDefinition.
  virtual HRESULT STDMETHODCALLTYPE get_Definition(ITaskDefinition** definition) = 0;
};

// A missing folder or task gives HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); creating a folder that exists
// HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS). Paths are relative to the folder or start with "\".
struct ITaskFolder : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Path(BSTR* path) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFolder(BSTR path, ITaskFolder** folder) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFolder(BSTR subFolderName, VARIANT sddl, ITaskFolder** folder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTask(BSTR path, IRegisteredTask** task) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteTask(BSTR name, LONG flags) = 0;
  // flags TASK_CREATE, TASK_UPDATE or both; a definition needs an exec action with a path
  // (E_INVALIDARG). userId and password must be empty VARIANTs for TASK_LOGON_INTERACTIVE_TOKEN.
  virtual HRESULT STDMETHODCALLTYPE RegisterTaskDefinition(BSTR path, ITaskDefinition* definition, LONG flags,
                                                           VARIANT userId, VARIANT password,
                                                           TASK_LOGON_TYPE logonType, VARIANT sddl,
                                                           IRegisteredTask** task) = 0;
};

// Connect takes only the local machine (empty VARIANTs); while the service is unavailable it gives
// HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE). Every other call needs a connected service.
struct ITaskService : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Connect(VARIANT serverName, VARIANT user, VARIANT domain,
                                            VARIANT password) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Connected(VARIANT_BOOL* connected) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFolder(BSTR path, ITaskFolder** folder) = 0;
  virtual HRESULT STDMETHODCALLTYPE NewTask(DWORD flags, ITaskDefinition** definition) = 0;
};
