# cmake -P StripKit.cmake with BIN, KIT, DEBUG, OBJCOPY, FILES: copies each of FILES from BIN to
# KIT stripped, and keeps its debug information in DEBUG/<file>.debug, linked from the copy.
file(MAKE_DIRECTORY ${KIT} ${DEBUG})
string(REPLACE "," ";" FILES "${FILES}")
foreach(f IN LISTS FILES)
    execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${BIN}/${f} ${DEBUG}/${f}.debug COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${OBJCOPY} --strip-unneeded --remove-section=.gnu_debuglink
                            --add-gnu-debuglink=${DEBUG}/${f}.debug ${BIN}/${f} ${KIT}/${f}
                    WORKING_DIRECTORY ${DEBUG} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
