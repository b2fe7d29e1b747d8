# The environments a program is run in beside an empty one (environment.txt):
# REGISTRU_ENVIRONMENT_LINES, its lines, each the variables of one
# end-to-end run; and REGISTRU_ENVIRONMENT_FILE, every variable of them one
# a line, the environment of the checks that run the programs under a tool.
set(environment ${CMAKE_CURRENT_LIST_DIR}/environment.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${environment})
file(STRINGS ${environment} REGISTRU_ENVIRONMENT_LINES REGEX "^[^#]")
string(REPLACE ";" " " variables "${REGISTRU_ENVIRONMENT_LINES}")
string(REPLACE " " "\n" variables "${variables}")
set(REGISTRU_ENVIRONMENT_FILE ${CMAKE_CURRENT_BINARY_DIR}/environment.txt)
file(CONFIGURE OUTPUT ${REGISTRU_ENVIRONMENT_FILE} CONTENT "${variables}\n")
