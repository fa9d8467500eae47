# wesk_check_module(<target>
#     [REFERENCE <dir>]          the pictures the gauge is held to (check --reference)
#     [RECORD_MISSING]           draw the pictures <dir> lacks instead of failing
#     [SEED <n>]                 default: a fresh seed each run, printed
#     [TIMEOUT <seconds>]        the longest one call into the module may take
#     [JUNIT <file.xml>]         default: <target>.check.xml in the current build folder
#     [NAME <test name>]         default: check.<target>
#     [PROGRAM <wesk-panel>]     default: this project's wesk-panel target, else ${WESK_PANEL}
#     [ENVIRONMENT <VAR=value>...]
#     [FIXTURES <fixture>...])
#
# Adds a CTest test that runs the validator, `wesk-panel check`, on the
# gauge module <target> builds: every named check, the gauge's pictures held
# to <dir>, a JUnit report for the CI system to read. The test fails when a
# check fails (exit status 1) or the module cannot be checked (2).
#
# In a designer's own project, with wesk-panel installed or built beside it:
#
#   set(WESK_PANEL /opt/wesk/wesk-panel)
#   include(/path/to/wesk/cmake/CheckModule.cmake)
#   wesk_check_module(My_Gauge REFERENCE ${CMAKE_CURRENT_SOURCE_DIR}/references/My_Gauge)
#
# In a cross build the test runs the program through
# CMAKE_CROSSCOMPILING_EMULATOR (Wine) when it is a target of the project;
# ENVIRONMENT and FIXTURES give the emulator what it needs.
function(wesk_check_module target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "RECORD_MISSING" "REFERENCE;SEED;TIMEOUT;JUNIT;NAME;PROGRAM"
                          "ENVIRONMENT;FIXTURES")
    if(NOT TARGET ${target})
        message(FATAL_ERROR "wesk_check_module(${target}): no such target")
    endif()
    if(arg_PROGRAM)
        set(program ${arg_PROGRAM})
    elseif(TARGET wesk-panel)
        set(program wesk-panel)  # a target: CTest runs it through the emulator of a cross build
    elseif(WESK_PANEL)
        set(program ${WESK_PANEL})
    else()
        message(FATAL_ERROR "wesk_check_module(${target}): give PROGRAM, or set WESK_PANEL to the wesk-panel program")
    endif()
    if(NOT arg_NAME)
        set(arg_NAME check.${target})
    endif()
    if(NOT arg_JUNIT)
        set(arg_JUNIT ${CMAKE_CURRENT_BINARY_DIR}/${target}.check.xml)
    endif()
    set(command ${program} check ./$<TARGET_FILE_NAME:${target}> --junit ${arg_JUNIT})
    if(arg_REFERENCE)
        list(APPEND command --reference ${arg_REFERENCE})
    endif()
    if(arg_RECORD_MISSING)
        list(APPEND command --record-missing)
    endif()
    if(DEFINED arg_SEED)
        list(APPEND command --seed ${arg_SEED})
    endif()
    if(arg_TIMEOUT)
        list(APPEND command --timeout ${arg_TIMEOUT})
    endif()
    add_test(NAME ${arg_NAME} COMMAND ${command} WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>)
    if(arg_ENVIRONMENT)
        set_tests_properties(${arg_NAME} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
    if(arg_FIXTURES)
        set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED "${arg_FIXTURES}")
    endif()
endfunction()
