// Automation: outside programs (build/bin/uictl) reach the windows of a process through its socket in run/.
// Window-level requests (windows, send, post, tray, tray-click, balloons, png) are served by the layer;
// control-level requests go to the handler the UI kit registers, called on the owner thread of the window.
//
// Control-level verbs (request[0]) and their replies; <name> is a control's skin name:
//   find <name>           -> "x y w h visible enabled" (client coordinates, 0/1 flags)
//   text <name>           -> the control's text
//   state <name>          -> "visible=1 enabled=1 selected=0 checked=0"
//   click <name>          -> "" (a click on the control)
//   select <name> [index] -> "" (selects the option, or the list item at index)
//   type <name> <text>    -> "" (replaces the text of an edit)
//   menu <command-name>   -> "" (chooses the command of the open menu)
//   button <text|id>      -> "" (presses a button of the open message box or dialog)
//   list <name>           -> one line per child item text
// The handler returns false with a one-line reason in reply when the request fails (e.g. no such control).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../win/window.h"

namespace layer {

using AutomationHandler =
    std::function<bool(HWND hwnd, const std::vector<std::string>& request, std::string& reply)>;

// Installs the process's control-level handler (replaces any earlier one; an empty function removes it).
void SetAutomationHandler(AutomationHandler handler);

// A request of the process rather than of a window (request[0] is the verb), served on the socket's thread.
using ProcessVerb = std::function<bool(const std::vector<std::string>& request, std::string& reply)>;
// Adds or replaces the verb; other areas of the layer register theirs (e.g. "usb" of the devices area).
void AddProcessVerb(const std::string& verb, ProcessVerb handler);

// Admits a program's own message, whose parameters are scalars, from other processes (post and send). Messages
// from outside are otherwise delivered only when the layer knows they take scalars, whatever their parameters.
void AdmitRemoteMessage(UINT msg);

// Called by the handler: runs action on the window's thread once the reply is on its way, so that a request
// whose effect opens a modal loop (a click that shows a message box) answers at once. Requests that arrive
// later are served after the action has run.
void DeferAfterReply(std::function<void()> action);

// The client side (uictl). Window-level requests of the socket, with their reply lines (fields tab-separated,
// tabs and line ends inside a field escaped as \t and \n):
//   windows                     -> "hwnd pid class caption visible" per top-level window
//   tray                        -> "hwnd uid callback tip" per icon
//   balloons                    -> "hwnd uid title text" per open balloon
//   tray-click <hwnd> <uid> <m> -> "" (posts the icon's callback message with lParam m)
//   iswindow|visible <hwnd>     -> "1" or "0"
//   show <hwnd> <cmd>, foreground <hwnd>
//   post <hwnd> <msg> <wparam> <lparam>            -> ""
//   send <hwnd> <msg> <wparam> <lparam> <timeout>  -> the result (timeout -1: none)
//   png <hwnd> <linux path>     -> "" (the window repainted, then written as PNG)
//   ui <hwnd> <verb> <args...>  -> the handler's reply (control-level verbs above)
//   usb arrival|removal <path>  -> "" (a USB device-interface event, as the device monitor delivers it)
// Processes of the prefix that serve a socket (some may be gone).
std::vector<DWORD> AutomationPeers();
// One request; false with a one-line reason in reply when the peer is gone, is silent for timeoutMs, or refuses.
bool AutomationRequest(DWORD pid, const std::vector<std::string>& request, std::string& reply, int timeoutMs);
// The fields of one reply line (escapes undone).
std::vector<std::string> AutomationFields(const std::string& line);

}  // namespace layer
