#pragma once
// The one export macro of the desktop-platform layer. Its libraries are built with hidden
// visibility; only the classes and functions marked with this macro form their binary interface.

#define FRAMEWORK_API __attribute__((visibility("default")))
