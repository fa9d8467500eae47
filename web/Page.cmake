# cmake -DMARKUP=panel.html -DSCRIPT=page.js -DPROGRAM=panel_page.js -DOUT=panel.html -P Page.cmake
#
# The page in one file: the markup with the program and the page's script
# in place of @WESK_PROGRAM@ and @WESK_PAGE_SCRIPT@.
file(READ "${MARKUP}" markup)
# SCRIPT may name several files (a CMake list): they go in one after another.
set(WESK_PAGE_SCRIPT "")
foreach(script IN LISTS SCRIPT)
    file(READ "${script}" text)
    string(APPEND WESK_PAGE_SCRIPT "${text}")
endforeach()
file(READ "${PROGRAM}" WESK_PROGRAM)
foreach(part WESK_PAGE_SCRIPT WESK_PROGRAM)
    string(FIND "${${part}}" "</script" inside)
    if(NOT inside EQUAL -1)
        message(FATAL_ERROR "${part} holds </script, which would end its script element early")
    endif()
endforeach()
string(CONFIGURE "${markup}" page @ONLY)
file(WRITE "${OUT}" "${page}")
