# Helpers that every test folder uses, so that each test registers with CTest the same way.
#
# A test is named ROOM_SUBJECT: ROOM is its folder under tests/ with "_" for "/" (libs/unrar/crypt:
# libs_unrar_crypt), SUBJECT its source file's name without "Test" in lower case with "_" between
# words (DecryptionTest.cpp: decryption). The program behind it is NAME_test.

# check_test_name(NAME): stops the configuration when NAME does not begin with its folder's room.
function(check_test_name name)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" room "${folder}")
    string(FIND "${name}" "${room}_" at)
    if(NOT at EQUAL 0)
        message(FATAL_ERROR "The test ${name} in tests/${folder} must be named ${room}_<subject> "
            "(CONTRIBUTING.md, Tests).")
    endif()
endfunction()

# install_gtest(NAME SOURCES... LIBS ...): a GoogleTest program for code without widgets.
function(install_gtest name)
    check_test_name(${name})
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name}_test ${T_SOURCES})
    target_link_libraries(${name}_test PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name}_test)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${T_ENV}")
endfunction()

# Qt Test's own watchdog: a test function that hangs (a modal loop nobody closes) fails by its
# name after a minute, well before CTest's timeout of the whole program would end it unnamed.
set(QTEST_FUNCTION_TIMEOUT_ENV "QTEST_FUNCTION_TIMEOUT=60000")

# install_qtest(NAME SOURCES... LIBS ...): a Qt Test program, run offscreen.
function(install_qtest name)
    check_test_name(${name})
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name}_test ${T_SOURCES})
    target_link_libraries(${name}_test PRIVATE ${T_LIBS} Qt6::Test Qt6::Widgets)
    add_test(NAME ${name} COMMAND ${name}_test)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime;SDL_AUDIODRIVER=dummy;${QTEST_FUNCTION_TIMEOUT_ENV};${T_ENV}")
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
    check_test_name(${name})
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
