# GoogleTest from Debian's sources, built with this configuration's compiler and flags.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The Windows trees' test code is built for the build's speed, not its own: without optimisation
# and debug information it compiles and links in about half the time, which on a machine of two
# cores is minutes of `make test`. The DLL and whatever ships keep their own options.
set(KELVO_TEST_CODE_OPTIONS -O0 -g0)
if(WIN32)
    foreach(target gtest gtest_main gmock gmock_main)
        target_compile_options(${target} PRIVATE ${KELVO_TEST_CODE_OPTIONS})
    endforeach()
endif()
# Called at the top of each folder of test code.
macro(kelvo_test_directory)
    if(WIN32)
        add_compile_options(${KELVO_TEST_CODE_OPTIONS})
    endif()
endmacro()

option(KELVO_SANITIZE "Build the host configuration with AddressSanitizer and UBSan" OFF)
if(KELVO_SANITIZE AND NOT WIN32)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
    # Test programs link statically so that they import system DLLs only.
    set(KELVO_TEST_LINK_OPTIONS -static -static-libgcc -static-libstdc++)
endif()

# kelvo_add_test(NAME name SOURCES ... LIBS ... [DISPLAY])
# One ctest test per program. DISPLAY marks a program that opens windows or menus and drives them
# with synthesised keyboard input: such programs share one desktop, so they never run at once.
function(kelvo_add_test)
    cmake_parse_arguments(T "DISPLAY" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
    if(WIN32)
        target_link_options(${T_NAME} PRIVATE ${KELVO_TEST_LINK_OPTIONS})
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
    if(T_DISPLAY)
        set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK desktop)
    endif()
endfunction()

# kelvo_add_isolated_test(NAME name WINE_DIR dir): the ctest of the program `name`, a test of
# isolated requests, which needs the server and the tests' shell folder registered. It runs in a
# prefix of its own (WINE_DIR, with its own Xvfb), which tests/server/isolated-prefix.sh makes, so
# that it holds the desktop of that prefix alone and runs beside the suite's other tests: the
# 32-bit tree's as nameOwnPrefix, in a 32-bit prefix with the 32-bit edition; the 64-bit tree's as
# nameWow64, in a WoW64 prefix with both editions and both test folders (Wine 8 starts the 32-bit
# surrogate for every DllSurrogate activation there, whatever the client's bitness, and the suite's
# own prefix holds the 64-bit edition alone). The program's own ctest is disabled.
function(kelvo_add_isolated_test)
    cmake_parse_arguments(T "" "NAME;WINE_DIR" "" ${ARGN})
    file(STRINGS ${CMAKE_SOURCE_DIR}/tests/shellfolder/TestFolder.h folder_clsid_line
        REGEX "TestFolderClassText\\[\\] = L\"")
    string(REGEX MATCH "{[0-9A-F-]+}" folder_clsid "${folder_clsid_line}")
    get_filename_component(wine_dir_name ${T_WINE_DIR} NAME)
    if(KELVO_EDITION STREQUAL win32)
        set(test_name ${T_NAME}OwnPrefix)
        set(kind win32)
        set(views "C:\\windows\\system32" $<TARGET_FILE:KelvoShellContext>
                  $<TARGET_FILE:KelvoTestFolder>)
    elseif(KELVO_WIN32_TREE)
        set(test_name ${T_NAME}Wow64)
        set(kind win64)
        set(views "C:\\windows\\syswow64" ${KELVO_WIN32_TREE}/src/server/KelvoShellContext.dll
                  ${KELVO_WIN32_TREE}/tests/shellfolder/KelvoTestFolder.dll
                  "C:\\windows\\system32" $<TARGET_FILE:KelvoShellContext>
                  $<TARGET_FILE:KelvoTestFolder>)
    else()
        return()
    endif()
    file(MAKE_DIRECTORY ${T_WINE_DIR})
    file(WRITE ${T_WINE_DIR}/arch "${kind}\n")
    # The program runs in that prefix through the script, not in the suite's prefix.
    set_tests_properties(${T_NAME} PROPERTIES DISABLED TRUE)
    add_test(NAME ${test_name}
        COMMAND ${CMAKE_SOURCE_DIR}/tests/server/isolated-prefix.sh
                ${CMAKE_SOURCE_DIR}/scripts/wine-run ${T_WINE_DIR} ${kind} ${folder_clsid}
                $<TARGET_FILE:${T_NAME}> ${views})
    set_tests_properties(${test_name} PROPERTIES TIMEOUT 600 RESOURCE_LOCK ${wine_dir_name})
endfunction()
