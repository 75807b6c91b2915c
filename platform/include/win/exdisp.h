// Windows API: the shell's window collection (ShellWindows) and the browser's Quit. The collection holds
// one item per running process of the user whose image is "iexplore.exe", in process-id order, taken when
// it is created; Quit asks that process to end (SIGTERM). Folder windows do not exist here.
#pragma once

#include "error.h"
#include "ole.h"
#include "types.h"

extern const CLSID CLSID_ShellWindows;
extern const IID IID_IShellWindows;
extern const IID IID_IWebBrowser2;

// The automation base of the shell's objects; only IUnknown's operations are used.
struct IDispatch : IUnknown {};

struct IWebBrowser2 : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE Quit() = 0;
};

struct IShellWindows : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Count(long* count) = 0;
  // index: a VT_I4 from 0; S_FALSE and a null item outside the collection.
  virtual HRESULT STDMETHODCALLTYPE Item(VARIANT index, IDispatch** folder) = 0;
};
