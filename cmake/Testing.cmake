# Helpers that every test folder uses, so that each test registers with CTest the same way.

# install_gtest(NAME SOURCES... LIBS ...): a GoogleTest program for code without widgets.
function(install_gtest name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${T_ENV}")
endfunction()

# install_qtest(NAME SOURCES... LIBS ...): a Qt Test program, run offscreen.
function(install_qtest name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test Qt6::Widgets)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime;SDL_AUDIODRIVER=dummy;${T_ENV}")
endfunction()

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/xdg-runtime)
file(CHMOD ${CMAKE_BINARY_DIR}/xdg-runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# install_xvfb_test(NAME TIMEOUT SECONDS [SCREEN WxHxD] ENV ... COMMAND ...): a test as a user
# would, on an X server of its own (1024x768x24 unless SCREEN says otherwise). xvfb-run -a picks "the first free display" without a lock, so two such
# tests started at once can share one server and lose it when the other ends; each test
# therefore starts its search at a display number of its own. -noreset: by default the
# server resets whenever its last client leaves, and a program starting in that moment
# cannot connect.
function(install_xvfb_test name)
    cmake_parse_arguments(T "" "TIMEOUT;SCREEN" "ENV;COMMAND" ${ARGN})
    if(NOT T_SCREEN)
        set(T_SCREEN 1024x768x24)
    endif()
    get_property(used GLOBAL PROPERTY INSTALL_XVFB_TESTS)
    list(LENGTH used index)
    set_property(GLOBAL APPEND PROPERTY INSTALL_XVFB_TESTS ${name})
    math(EXPR display "200 + 20 * ${index}")
    add_test(NAME ${name} COMMAND xvfb-run -a -n ${display} -s "-screen 0 ${T_SCREEN} -noreset" ${T_COMMAND})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime;${T_ENV}")
endfunction()
