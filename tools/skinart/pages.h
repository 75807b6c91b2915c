// Images of the voucher page (folder "pdf/") and of the updater's download dialog.
#pragma once

#include <string>

namespace art {

void DrawVoucherPage(const std::string& pdfDir);
void DrawUpdaterDialog(const std::string& dir);

}  // namespace art
