# cmake -P stage.cmake with SOURCE, OUT, WORK, MKRELEASE, MODWRITER, DEMORELEASE.
file(REMOVE_RECURSE ${OUT} ${WORK})
file(MAKE_DIRECTORY ${WORK})

# The release's content: the committed files plus the generated track data.
file(COPY ${SOURCE}/content/ DESTINATION ${WORK}/content)
# git keeps no empty folders, so the tracks folder is made here.
file(MAKE_DIRECTORY ${WORK}/content/GlacierRun/tracks)
execute_process(COMMAND ${DEMORELEASE} ${WORK}/content/GlacierRun/tracks COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${MODWRITER} ${WORK}/install.dat COMMAND_ERROR_IS_FATAL ANY)

# The demo's texts come from its install.ini; mkrelease computes the rest from the content.
foreach(key APPZ DIR SCRTXT INFO)
    file(STRINGS ${SOURCE}/install.ini line REGEX "^${key}\\.+=")
    string(REGEX REPLACE "^${key}\\.+=" "" ${key} "${line}")
endforeach()

execute_process(
    COMMAND ${MKRELEASE} pack ${WORK}/content ${OUT} --name ${APPZ} --dir ${DIR}
        --archive-name glacier --volume-size 1500000 --nfo ${SOURCE}/glacier.nfo --music ${WORK}/install.dat
        --info ${INFO} --scroller ${SCRTXT} --reg NONE
    RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
    message(FATAL_ERROR "mkrelease pack of the demo failed (its check is printed above)")
endif()

# The NFO tells the user how many volumes to expect.
file(STRINGS ${OUT}/install.ini total_line REGEX "^TOTALFILES\\.=")
string(REGEX REPLACE "^TOTALFILES\\.=" "" total "${total_line}")
file(READ ${SOURCE}/glacier.nfo nfo)
if(NOT nfo MATCHES "${total} volumes")
    message(WARNING "demo/glacier.nfo does not say \"${total} volumes\": regenerate it (tools/nfoart)")
endif()
