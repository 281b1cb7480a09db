# cmake -P stage.cmake with SOURCE, OUT, WORK, BIN, RARWRITER, MODWRITER, DEMORELEASE.
file(REMOVE_RECURSE ${OUT} ${WORK})
file(MAKE_DIRECTORY ${OUT} ${WORK})

# The release's content: the committed files plus the generated track data.
file(COPY ${SOURCE}/content/ DESTINATION ${WORK}/content)
# git keeps no empty folders, so the tracks folder is made here.
file(MAKE_DIRECTORY ${WORK}/content/GlacierRun/tracks)
execute_process(COMMAND ${DEMORELEASE} ${WORK}/content/GlacierRun/tracks COMMAND_ERROR_IS_FATAL ANY)

execute_process(
    COMMAND ${RARWRITER} --format 5 --volume-size 1500000 --out ${OUT}/glacier.rar ${WORK}/content
    OUTPUT_VARIABLE volumes
    COMMAND_ERROR_IS_FATAL ANY)

# The total gauge counts volumes: TOTALFILES must say how many the writer made.
string(STRIP "${volumes}" volumes)
string(REPLACE "\n" ";" volumes "${volumes}")
list(LENGTH volumes volume_count)
file(STRINGS ${SOURCE}/install.ini total_line REGEX "^TOTALFILES\\.=")
string(REGEX REPLACE "^TOTALFILES\\.=" "" total "${total_line}")
if(NOT total STREQUAL volume_count)
    message(FATAL_ERROR "demo/install.ini says TOTALFILES ${total}, but the archive set has ${volume_count} volumes")
endif()
execute_process(COMMAND ${MODWRITER} ${OUT}/install.dat COMMAND_ERROR_IS_FATAL ANY)

file(COPY ${SOURCE}/install.ini ${SOURCE}/glacier.nfo DESTINATION ${OUT})
file(COPY ${BIN}/Install ${BIN}/libQvz.so ${BIN}/libunrar.so DESTINATION ${OUT})
