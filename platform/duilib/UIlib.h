// The UI kit, namespace DuiLib: include this one header.
#pragma once

#include "windows.h"
#include "UIDefine.h"
#include "UIString.h"
#include "UIRender.h"
#include "UIControl.h"
#include "UIContainer.h"
#include "UILabel.h"
#include "UIButton.h"
#include "UIEdit.h"
#include "UIProgress.h"
#include "UIList.h"
#include "UIManager.h"
#include "UIDlgBuilder.h"
#include "UIBase.h"
#include "WinImplBase.h"
