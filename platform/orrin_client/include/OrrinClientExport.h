#pragma once
// The one export macro of the photogrammetry client library. The library is built with hidden
// visibility; only the classes marked with this macro form its binary interface (the interfaces,
// so that their type information is one across modules, and OrrinService).

#define ORRIN_CLIENT_API __attribute__((visibility("default")))
