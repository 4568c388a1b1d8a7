#pragma once
// The one export macro of the base library's two shared libraries (CalderHostLink and
// CalderDLL64uvc19). Both are built with hidden visibility; only the classes and functions
// marked with this macro form their binary interface.

#define CALDER_API __attribute__((visibility("default")))
