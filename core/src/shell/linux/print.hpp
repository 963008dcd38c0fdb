// print.page {documentName}: prints the web view's page as its print style sheet shows it, through
// GTK's print dialog, whose "Print to File" printer also writes a PDF (named documentName.pdf).
// Answers true once printed, false when the dialog was cancelled, or the reason printing failed.
#pragma once

#include <functional>

#include "shell/linux/native_services.hpp"

namespace norvex {

// The view to print (null before the window exists).
using PrintedView = std::function<WebKitWebView*()>;

// In norvex-automation, NORVEX_TEST_PRINT_PATH=<file> prints to that PDF file without a dialog;
// otherwise, with NORVEX_TEST_NATIVE_LOG set, the call is recorded and answers false.
void register_print(NativeServices& natives, PrintedView view, ParentWindow parent);

}  // namespace norvex
