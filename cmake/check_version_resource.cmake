# cmake -DRC=windres -DEXE=uasync.exe -DVERSION=x.y.z -P check_version_resource.cmake
# Fails unless the executable carries the version resource of this version.
execute_process(COMMAND ${RC} -i ${EXE} -O rc OUTPUT_VARIABLE resources RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${RC} could not read the resources of ${EXE}")
endif()
string(REPLACE "." ", " numbers "${VERSION}")
foreach(expected
    "FILEVERSION ${numbers}, 0"
    "PRODUCTVERSION ${numbers}, 0"
    "VALUE \"ProductName\", \"uasync\""
    "VALUE \"FileDescription\", \"Fills in MDN and handset model of subscribers\""
    "VALUE \"FileVersion\", \"${VERSION}\""
    "VALUE \"ProductVersion\", \"${VERSION}\"")
  string(FIND "${resources}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${EXE} lacks ${expected}; its resources:\n${resources}")
  endif()
endforeach()
message(STATUS "${EXE}: version resource of ${VERSION}")
