/*
 * Shows a printf-style error in an error-icon message box, then returns false so a caller can
 * return it directly.
 */
#include "plugin/ErrorReport.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace plugin {

bool ReportError(const char* format, ...) {
    char message[kErrorMessageCapacity];
    va_list args;
    va_start(args, format);
    // An overlong message is cut off but stays terminated.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    MessageBoxA(GetActiveWindow(), message, kErrorCaption, MB_ICONERROR);
    return false;
}

}  // namespace plugin
