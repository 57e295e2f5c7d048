# Fails unless every DLL that EXE imports is one of Windows' own: the program must run
# from its single file, without MinGW runtime DLLs next to it. Nor may it import the
# functions of later Windows versions that it uses when they are there (looked up at run
# time): the loader would refuse to start it on Windows 7.
cmake_policy(SET CMP0057 NEW)   # if(... IN_LIST ...)
set(system_dlls advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll shell32.dll
    user32.dll winmm.dll ole32.dll)
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "no imports found in ${EXE}")
endif()
set(foreign "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST system_dlls)
    list(APPEND foreign ${dll})
  endif()
  message(STATUS "imports ${dll}")
endforeach()
if(foreign)
  message(FATAL_ERROR "imports DLLs that are not Windows' own: ${foreign}")
endif()

set(later_functions GetDpiForWindow GetDpiForSystem GetSystemMetricsForDpi
    AdjustWindowRectExForDpi SetThreadDpiAwarenessContext SetProcessDpiAwarenessContext
    EnableNonClientDpiScaling GetDpiForMonitor SetProcessDpiAwareness)
set(imported_later "")
foreach(fn IN LISTS later_functions)
  if(dump MATCHES "[ \t]${fn}[\r\n]")
    list(APPEND imported_later ${fn})
  endif()
endforeach()
if(imported_later)
  message(FATAL_ERROR "imports functions Windows 7 lacks: ${imported_later}")
endif()
