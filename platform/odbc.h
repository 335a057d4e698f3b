// The ODBC 3 call-level interface. The driver-manager calls themselves are portable
// (unixODBC on Linux, odbc32 on Windows); only Windows' headers need <windows.h>
// first. Plain ANSI entry points only: UNICODE stays undefined.
#pragma once
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
