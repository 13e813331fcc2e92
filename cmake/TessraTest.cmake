find_package(GTest REQUIRED)
include(GoogleTest)

# Each test program is one CTest test that runs all its cases, one after another, in one process
# (the sanitizer build's way, `make test-sanitize`), instead of a CTest test per case in a
# process of its own (the plain build's). Between the two suites every case runs both alone and
# after the others of its program: one that leans on a fresh process, or on what an earlier case
# left, fails in one of them. A whole program counts as one test for --timeout; it has
# TESSRA_WHOLE_TEST_TIMEOUT seconds instead (the game harness took some 15 minutes whole under the
# sanitizers, before it ran in parts: tests/game/harness/CMakeLists.txt).
option(TESSRA_WHOLE_TEST_PROGRAMS "Run each test program whole, as one test" OFF)
set(TESSRA_WHOLE_TEST_EXCLUDE "" CACHE STRING
    "Cases the whole runs leave out: GoogleTest patterns separated by ':'")
set(TESSRA_WHOLE_TEST_TIMEOUT 3600 CACHE STRING "Seconds a whole test program may take")

# tessra_add_test(NAME <binary> LABEL <label> SOURCES <files...> [LIBS <targets...>])
# One GoogleTest binary. In the plain build each test case becomes its own CTest test,
# discovered when ctest runs, so cases of one binary run in parallel as separate processes: a
# case that touches files works in a directory of its own. With TESSRA_WHOLE_TEST_PROGRAMS the
# binary is one test, named as the binary, or, where the calling folder sets
# TESSRA_WHOLE_TEST_PARTS to N, N tests named <binary>.part1ofN and on.
function(tessra_add_test)
    cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/test_environment.cpp)
    target_compile_definitions(${T_NAME} PRIVATE TESSRA_TEST_TMPDIR="${CMAKE_BINARY_DIR}/test-tmp")
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    # The movies and Ogg sounds a test opens are read apart first, by the helper beside it.
    tessra_file_check_beside(${T_NAME})
    # The test files build in batches of eight (a unity build): they share the GoogleTest and
    # project headers, which cost more to compile than most tests do. Names at file scope must
    # then differ between the files of a folder.
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # (A deferred call reads its arguments when it runs: the name is put in here already.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL tessra_unity_tests_only [[${T_NAME}]])")
    # Temporary files go to a folder of this build's own: small, so the archive layer's walk
    # from the root down reads little, and apart from other checkouts' runs.
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp)
    if(TESSRA_WHOLE_TEST_PROGRAMS)
        set(filter)
        if(TESSRA_WHOLE_TEST_EXCLUDE)
            set(filter --gtest_filter=-${TESSRA_WHOLE_TEST_EXCLUDE})
        endif()
        # A long program may run as TESSRA_WHOLE_TEST_PARTS tests side by side (GoogleTest's
        # shards: every case in exactly one part), each part's cases one after another in one
        # process: whole, it would hold one core for most of the suite while the others idle.
        set(parts 1)
        if(TESSRA_WHOLE_TEST_PARTS)
            set(parts ${TESSRA_WHOLE_TEST_PARTS})
        endif()
        math(EXPR last "${parts} - 1")
        foreach(index RANGE ${last})
            set(test ${T_NAME})
            set(environment SDL_VIDEODRIVER=dummy)
            if(parts GREATER 1)
                math(EXPR part "${index} + 1")
                set(test ${T_NAME}.part${part}of${parts})
                list(APPEND environment GTEST_TOTAL_SHARDS=${parts} GTEST_SHARD_INDEX=${index})
            endif()
            add_test(NAME ${test} COMMAND ${T_NAME} ${filter}
                     WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
            set_tests_properties(${test} PROPERTIES LABELS ${T_LABEL}
                                                    ENVIRONMENT "${environment}"
                                                    TIMEOUT ${TESSRA_WHOLE_TEST_TIMEOUT})
        endforeach()
        return()
    endif()
    gtest_discover_tests(${T_NAME}
        DISCOVERY_MODE PRE_TEST
        # Listing the cases starts the program: under the sanitizers on a busy machine that
        # takes longer than the default bound of five seconds.
        DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES LABELS ${T_LABEL}
                   # One value only: the discovered tests take a list here as separate
                   # properties, so the rest of the environment is set by the binary itself
                   # (tests/test_environment.cpp).
                   ENVIRONMENT "SDL_VIDEODRIVER=dummy")
endfunction()

# Only a binary's *_test.cpp files join its batches; the helpers (*_support.cpp, sources from
# other folders) are shared with other binaries and build alone. Deferred to the end of the
# folder, so sources added to the binary after tessra_add_test count too.
function(tessra_unity_tests_only name)
    get_target_property(sources ${name} SOURCES)
    foreach(source ${sources})
        if(NOT source MATCHES "_test\\.cpp$")
            set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
endfunction()

# tessra_add_folder_test(<binary> <label> <libs...>): the test binary of one subsystem, made of
# every *_test.cpp and *_support.cpp file in the calling folder (checked again at each build), so that several
# people can add test files to one subsystem without touching this list.
function(tessra_add_folder_test name label)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
                                        ${CMAKE_CURRENT_SOURCE_DIR}/*_support.cpp)
    if(NOT sources)
        return()
    endif()
    tessra_add_test(NAME ${name} LABEL ${label} SOURCES ${sources} LIBS ${ARGN})
endfunction()

# tessra_test_runtime_folder(<tests...>): the tests that run a program of their own rather than
# a test binary (which makes its own runtime folder: tests/test_environment.cpp) keep the
# one-copy locks of the windows they make in this build's test folder: never in /tmp, among the
# session's or in the user's cache folder, and apart from a game the user is playing.
function(tessra_test_runtime_folder)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT
                 "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/test-tmp")
endfunction()
