# Runs the picture generator into a scratch directory and checks that every file it
# writes equals the committed one under resources/.
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND "${GENERATOR}" "${SCRATCH}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the generator failed: ${rc}")
endif()
file(GLOB made RELATIVE "${SCRATCH}" "${SCRATCH}/*")
if(NOT made)
  message(FATAL_ERROR "the generator wrote nothing")
endif()
foreach(name IN LISTS made)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SCRATCH}/${name}" "${RESOURCES}/${name}"
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "resources/${name} is not what tools/skingen draws: run the generator and commit")
  endif()
endforeach()
