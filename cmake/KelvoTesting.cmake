# GoogleTest from Debian's sources, built with this configuration's compiler and flags.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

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
