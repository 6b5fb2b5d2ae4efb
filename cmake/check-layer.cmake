# Fails when a file of one layer includes a header of a folder it may not use. Run at build
# time for every layer library (see CMakeLists.txt), so an include that runs upward breaks
# the build instead of slowly tying the folders into circles.
#   -DLAYER=update -DALLOWED="platform;update" -DSOURCES_FILE=<file listing the sources>
#   -DLAYERS="platform;update;ui;app;tools" -DSTAMP=<file touched on success>
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${SOURCES_FILE}" sources)
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z_]+)/.*" "\\1" folder "${line}")
    if(folder IN_LIST LAYERS AND NOT folder IN_LIST ALLOWED)
      string(APPEND found "\n  ${source}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "the ${LAYER} layer may include only ${ALLOWED}; upward includes:${found}")
endif()
file(TOUCH "${STAMP}")
